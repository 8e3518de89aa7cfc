#ifndef DESKTOP_WINDOWS_INSTALLER_UNINSTALL_CLEANUP_H_
#define DESKTOP_WINDOWS_INSTALLER_UNINSTALL_CLEANUP_H_

#include <string>

#include "base/files/file_path.h"

class InstallInfo;
class ProtectedFolders;

// What an uninstallation removes besides the installation's files: the scheduled autoupdate task
// and, when asked, the user's profile.

// Deletes the leftover tasks without a product name and the autoupdate task of the installation
// |app_id|, when a Task Scheduler can be had (the installation steps' one, see
// installer_step_hooks.h). The calling thread must have initialised COM.
void DeleteAutoupdateTask(const std::string& app_id);

// Whether |folder|, a profile folder or its cache folder, may be deleted with everything below
// it: an existing absolute folder that is neither a drive or share root, nor one of the shell's
// known folders or a folder above one, nor the install folder or a folder above it.
bool IsDeletableProfileFolder(const base::FilePath& folder, const base::FilePath& install_folder,
                              ProtectedFolders* protected_folders);

// Deletes the profile folder of |installation| (the user's own, never the folder that holds the
// profiles of every user) and then its cache folder, each only when IsDeletableProfileFolder.
void DeleteUserProfile(InstallInfo* installation, const base::FilePath& install_folder);

#endif  // DESKTOP_WINDOWS_INSTALLER_UNINSTALL_CLEANUP_H_
