#ifndef DESKTOP_LAUNCHER_UPDATE_PROMPT_H_
#define DESKTOP_LAUNCHER_UPDATE_PROMPT_H_

#include <string>

// The launcher's own strings (its string table).
inline constexpr unsigned kUpdateCaptionString = 38000;
inline constexpr unsigned kBrowserUpdateReadyString = 38001;
inline constexpr unsigned kClientUpdateReadyString = 38002;
inline constexpr unsigned kInstallUpdateNowString = 38003;

// Asks, in the installation's UI language, whether a ready update of the browser or (|for_client|)
// of the autoupdate client may be installed now. True on Yes.
bool AskToInstallUpdate(bool for_client);

// The prompt's text in the chosen UI language.
std::wstring GetUpdatePromptText(bool for_client);

#endif  // DESKTOP_LAUNCHER_UPDATE_PROMPT_H_
