#ifndef DESKTOP_WINDOWS_INSTALLER_CORRUPTED_PAYLOAD_MESSAGE_H_
#define DESKTOP_WINDOWS_INSTALLER_CORRUPTED_PAYLOAD_MESSAGE_H_

#include <string>

#include "base/functional/callback.h"

namespace base {
class RunLoop;
}

namespace installer {

// Opens a web address for the user.
using OpenWebSiteCallback = base::RepeatingCallback<void(const std::string& url)>;

// The maker's web site, where a working installer can be downloaded.
std::string GetMakerWebSite();

// The answer to the damaged-installer message: the first button and a link open the maker's web site;
// every answer ends the message's run loop.
void OnCorruptedPayloadMessageBoxClosed(base::RunLoop* run_loop, const OpenWebSiteCallback& open_site,
                                        int result);

// The interactive run's message that the installer is damaged (strings 37066 to 37069 of the host), in
// the system's UI language; returns when the user has answered. False, logged, when the message cannot
// be shown. Needs the UI message loop of the thread.
bool ShowCorruptedPayloadMessage(const OpenWebSiteCallback& open_site);

// Opens |url| with the shell, without a window of its own.
void OpenWebSiteWithShell(const std::string& url);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_CORRUPTED_PAYLOAD_MESSAGE_H_
