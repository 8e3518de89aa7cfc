#ifndef DESKTOP_WINDOWS_INSTALLER_FOLDER_PERMISSION_HELPER_H_
#define DESKTOP_WINDOWS_INSTALLER_FOLDER_PERMISSION_HELPER_H_

#include "base/command_line.h"
#include "base/files/file_path.h"

// The folder-permission process: the host started elevated with "set-folder-permission" by a
// backend that may not write to the install folder. It gives the backend's user (named by SID in
// "permissions-for-user") full access to the folder, sets the backend's "GiveInstallPermission"
// event, and unless "permanent-permissions" puts the folder's previous access list back once the
// backend sets the undo event and has ended, or has ended without setting it ("parent-pid" names
// the backend). With "wait-for-package" it first waits for the package (or the end of the
// installation) and hands the same work to the package's own installer. Every failure ends it
// quietly and leaves the folder as it was; the backend sees it end without the event.
void RunFolderPermissionHelper(const base::CommandLine& command_line);

// After an uninstallation: starts "k.bat" of |install_folder| elevated, but only when no account
// that need not be an administrator can change the folder, and only as a batch file that this
// process wrote itself from the one the uninstaller left (which is refused unless it is exactly
// such a batch file for this folder). Nothing is reported.
void RunUninstallBatch(const base::FilePath& install_folder);

#endif  // DESKTOP_WINDOWS_INSTALLER_FOLDER_PERMISSION_HELPER_H_
