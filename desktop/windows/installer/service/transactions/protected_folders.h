#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_PROTECTED_FOLDERS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_PROTECTED_FOLDERS_H_

#include <windows.h>

#include <vector>

#include "base/files/file_path.h"

// Folders that no clean-up removes, even when they are empty: the shell's known folders (desktops,
// start menus and their program and startup folders, quick launch and the taskbar pins, the
// profiles and the profiles folder, public and application data folders, documents, Windows,
// Program Files, ...), every folder above one of them, and roots of drives and shares. Folders are
// compared as files (volume and file index), so another spelling, a short name or a link that
// leads to one of them is recognised too.
class ProtectedFolders {
 public:
  ProtectedFolders();
  ProtectedFolders(const ProtectedFolders&) = delete;
  ProtectedFolders& operator=(const ProtectedFolders&) = delete;
  ~ProtectedFolders();

  // Also true when |folder| cannot be examined. The known folders are looked up on the first call.
  bool IsProtected(const base::FilePath& folder);

 private:
  void Load();

  bool loaded_ = false;
  std::vector<BY_HANDLE_FILE_INFORMATION> folders_;
};

// Makes ProtectedFolders take |folders| for the shell's known folders instead of asking the system;
// null goes back to the system's. For tests.
void SetShellFoldersForTesting(const std::vector<base::FilePath>* folders);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_PROTECTED_FOLDERS_H_
