#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_PREFERRED_UI_LANGUAGES_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_PREFERRED_UI_LANGUAGES_H_

#include <string>
#include <vector>

namespace rc_l10n {

// The system's preferred UI language names of the calling thread ("de-DE", ...), most preferred
// first, with the user's and the system's fallbacks merged in. On systems without the MUI
// functions (Windows XP): the user's default UI language. Empty (logged) when nothing can be read.
std::vector<std::wstring> GetPreferredUILanguages();

// Makes GetPreferredUILanguages() answer |languages| until ResetPreferredUILanguagesForTesting().
void SetPreferredUILanguagesForTesting(std::vector<std::wstring> languages);
void ResetPreferredUILanguagesForTesting();

}  // namespace rc_l10n

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_PREFERRED_UI_LANGUAGES_H_
