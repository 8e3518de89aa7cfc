#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_LANGUAGE_NAMES_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_LANGUAGE_NAMES_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace rc_l10n {

// "no" -> "nb", "pt" -> "pt-PT", "tl" -> "fil" (ASCII case ignored); other names unchanged.
std::wstring NormalizeLanguageName(std::wstring_view name);

// The Windows language id under which the string table of |name| is stored (ASCII case ignored);
// 0 for a name the table does not know, and for the empty name.
LANGID LanguageNameToLangId(std::wstring_view name);

}  // namespace rc_l10n

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_LANGUAGE_NAMES_H_
