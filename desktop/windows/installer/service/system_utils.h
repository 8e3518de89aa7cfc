#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SYSTEM_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SYSTEM_UTILS_H_

#include <string>

// Names derived from the branding and small system facts shared by the installer and the launcher.

// The browser's executable name: the branding's "file_name_base" followed by ".exe".
std::string GetBrowserExeName();

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SYSTEM_UTILS_H_
