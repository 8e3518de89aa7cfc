/*
 * Shows the damaged-installer message and waits for the user's answer. ShowCorruptedPayloadMessage
 * shows a two-button box, then runs a RunLoop on the Win32 dialog dispatcher.
 * OnCorruptedPayloadMessageBoxClosed is bound to that loop, may open the maker's site and then
 * quits the loop.
 */
#include "desktop/windows/installer/corrupted_payload_message.h"

#include <windows.h>

#include <shellapi.h>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "desktop/windows/installer/ui/custom_message_box.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "desktop/windows/rc_l10n_handler/language_chooser.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// Resource ids of the host's strings. Only the text is resolved here; the caption and button ids
// go to CustomMessageBox::Show as they are.
constexpr unsigned kCaptionString = 37066;
constexpr unsigned kTextString = 37067;
constexpr unsigned kDownloadString = 37068;
constexpr unsigned kCloseString = 37069;

}  // namespace

std::string GetMakerWebSite() {
  return VN_MAKER_WEBSITE;
}

void OnCorruptedPayloadMessageBoxClosed(base::RunLoop* run_loop, const OpenWebSiteCallback& open_site,
                                        int result) {
  if (result == CustomMessageBox::kFirstButton || result == CustomMessageBox::kLinkClicked)
    open_site.Run(GetMakerWebSite());
  run_loop->Quit();
}

bool ShowCorruptedPayloadMessage(const OpenWebSiteCallback& open_site) {
  CustomMessageBox box;
  // Runs on the dialog dispatcher so the box's window messages are pumped; its address is bound
  // into the close callback that quits it.
  base::RunLoop run_loop(Win32DialogDispatcher::GetInstance());
  std::wstring language;
  // The language is chosen before the text is looked up, so GetLocalizedString reads the text
  // after that choice.
  rc_l10n::GetLanguageChooser()->ChooseLanguage(&language);
  const std::wstring text = rc_l10n::GetLocalizedString(kTextString);
  if (!box.Show(nullptr, kCaptionString, text, kDownloadString, kCloseString,
                base::BindRepeating(&OnCorruptedPayloadMessageBoxClosed, &run_loop, open_site))) {
    LOG(ERROR) << "Cannot initialize the message box";
    return false;
  }
  // Blocks until the close callback quits the loop, whichever answer ends the box.
  run_loop.Run();
  return true;
}

void OpenWebSiteWithShell(const std::string& url) {
  ::ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace installer
