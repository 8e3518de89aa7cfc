/*
 * Builds the update question from localized strings and shows it in a Yes/No message box. The UI
 * language comes from the installation's "language" preference, with "en-US" when that is missing.
 */
#include "desktop/launcher/update_prompt.h"

#include <windows.h>

#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/rc_l10n_handler/language_chooser.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace {

void ChooseUILanguage() {
  std::wstring language;
  if (!GetInstallInfo()->GetWStringPref("language", &language))
    language = L"en-US";
  rc_l10n::GetLanguageChooser()->ChooseLanguage(&language);
}

}  // namespace

std::wstring GetUpdatePromptText(bool for_client) {
  // The language is chosen before any string is read, so every string below comes in it.
  ChooseUILanguage();
  return rc_l10n::GetLocalizedString(for_client ? kClientUpdateReadyString
                                                : kBrowserUpdateReadyString) +
         L"\n" + rc_l10n::GetLocalizedString(kInstallUpdateNowString);
}

bool AskToInstallUpdate(bool for_client) {
  const std::wstring text = GetUpdatePromptText(for_client);
  const std::wstring caption = rc_l10n::GetLocalizedString(kUpdateCaptionString);
  // Any result but IDYES, including a failed call, gives false.
  return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO) == IDYES;
}
