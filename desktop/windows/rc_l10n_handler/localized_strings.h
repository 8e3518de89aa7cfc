#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace rc_l10n {

// String |id| of the main module's string table in exactly |lang_id| (no other language is tried;
// 0 lets the resource loader pick by the calling thread's language), with "$1", "$2", ... filled
// from |replacements| when there are any. Empty, with an error log, when the string is missing.
std::wstring LoadLocalizedString(LANGID lang_id, unsigned id,
                                 const std::vector<std::wstring>& replacements = {});

// The same from the tables of |module| (an executable loaded as a data file, for instance).
std::wstring LoadLocalizedStringFromModule(HMODULE module, LANGID lang_id, unsigned id,
                                           const std::vector<std::wstring>& replacements = {});

// In the language of the LanguageChooser (the thread's language until one is chosen).
std::wstring GetLocalizedString(unsigned id);
std::wstring GetLocalizedStringWithArg(unsigned id, const std::wstring& arg);
std::wstring GetLocalizedStringWithArgs(unsigned id, const std::vector<std::wstring>& args);

// In the language |language_name| (each language's own name in the language list).
std::wstring GetLocalizedStringForLanguage(std::wstring_view language_name, unsigned id);

}  // namespace rc_l10n

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_LOCALIZED_STRINGS_H_
