#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_AVAILABLE_LANGUAGES_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_AVAILABLE_LANGUAGES_H_

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace rc_l10n {

// Resource "TXT" 134: the languages that the executable's string tables offer.
inline constexpr int kLanguageListResourceId = 134;

// The names of the main module's list in their order: one per line, each byte widened to one
// character, white space trimmed; empty lines stay as empty names. Empty (with an error log) when
// the module has no list.
std::vector<std::wstring> GetAvailableLanguages();
std::vector<std::wstring> GetAvailableLanguagesFromModule(HMODULE module);

// True when |name| is plain ASCII, not empty, and equals an entry of GetAvailableLanguages()
// ignoring ASCII case.
bool IsLanguageAvailable(std::wstring_view name);

}  // namespace rc_l10n

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_AVAILABLE_LANGUAGES_H_
