#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBJECT_NAMES_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBJECT_NAMES_H_

#include <string>

#include "base/files/file_path.h"

// The names of the mutex, the events and the mailslot that tie the processes of one installation to
// its install folder. The UI process and the backend both build them here, from the folder in one
// normal form, so that two spellings of one folder ("C:\X", "c:\x\", a short name) can never give
// two installers their own sets of names, and so two installers in one folder.

// The install folder as the names carry it: absolute, with long names (a part that does not exist
// yet is taken as written), without trailing separators (a root keeps its own), upper-cased as the
// file system compares names.
std::wstring NormalizeInstallFolderForNames(const base::FilePath& folder);

// "Global\Varnu/Installer/" + the folder with every '\' turned into '/'.
std::wstring GetInstallerMutexName(const base::FilePath& folder);
// The name to give IpcReceiver and IpcSender: "varnu_installer\" + the folder.
std::wstring GetInstallerMailslotName(const base::FilePath& folder);
// Set by the UI process to cancel the installation.
std::wstring GetInstallationInterruptedEventName(const base::FilePath& folder);
// Set by the UI process once the package is complete.
std::wstring GetPackageReadyEventName(const base::FilePath& folder);
// Created by the backend that needs the folder-permission process: set by that process once the
// folder is open to the user, and by the backend once it no longer needs the access ("Local\").
std::wstring GetGiveInstallPermissionEventName(const base::FilePath& folder);
std::wstring GetGiveInstallPermissionUndoEventName(const base::FilePath& folder);

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBJECT_NAMES_H_
