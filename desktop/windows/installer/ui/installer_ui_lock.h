#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_LOCK_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_LOCK_H_

#include <windows.h>

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

// One interactive installer per product in a logon session. The first installer keeps a lock file
// open (deleted when closed) that holds the id of its UI thread; a later one finds the file and
// learns whose window to bring to the front. A named mutex orders the creation and the reading of
// the file.
class InstallerUILock {
 public:
  // The lock file "varnu_installer_ui.lck" in |temp_folder|; the mutex is named after
  // |product_name|.
  InstallerUILock(const base::FilePath& temp_folder, const std::wstring& product_name);
  InstallerUILock(const InstallerUILock&) = delete;
  InstallerUILock& operator=(const InstallerUILock&) = delete;
  ~InstallerUILock();

  // The UI thread of the installer that holds the lock: this thread when it took the lock now, 0
  // when neither the mutex nor a readable lock file could be had (the run then goes on without the
  // guarantee).
  DWORD Acquire();
  // Closes the lock file, which deletes it.
  void Release();

  const base::FilePath& lock_file() const { return lock_file_; }
  static std::wstring MutexName(const std::wstring& product_name);

 private:
  const base::FilePath lock_file_;
  const std::wstring mutex_name_;
  base::win::ScopedHandle file_;
};

// Brings the first enabled and visible top-level window of |thread_id| to the foreground; false
// when the thread has none.
bool ActivateWindowOfThread(DWORD thread_id);

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_LOCK_H_
