#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SYSTEM_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SYSTEM_UTILS_H_

#include <string>

// Names derived from the branding and the build that the installer and the launcher share.

// The name of a named kernel object (mutex, event) private to the installation in |folder|:
// "Global\" or "Local\", then |name| + "/" + |folder| with every '\' turned into '/'.
std::wstring GetKernelObjectName(const std::wstring& folder, const std::wstring& name, bool global);

// The browser's executable name: the branding's "file_name_base" followed by ".exe".
std::string GetBrowserExeName();

// The name of release stream |stream_id|; an unknown id gives this build's own stream name.
std::string GetInternalStreamName(int stream_id);
std::string GetCurrentInternalStreamName();

// "Software\" + the branding's "company_name".
std::wstring GetCompanyRegistryKey();
// "Software\Microsoft\Windows\CurrentVersion\Uninstall".
std::wstring GetUninstallRegistryKey();

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SYSTEM_UTILS_H_
