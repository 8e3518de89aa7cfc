/*
 * Keeps one interactive installer UI per product in a logon session. Acquire takes a session-local
 * named mutex, then tries to create the lock file for writing with only read sharing and
 * delete-on-close, and stores the current thread id in it. If the create fails, as it does while
 * another installer holds the file open, Acquire reads that holder's thread id instead. The holder
 * writes and flushes under the mutex and the reader reads under it, so a reader never meets a
 * half-written id. Release closes the handle, which deletes the file, and ActivateWindowOfThread
 * lets a later instance raise the holder's window.
 */
#include "desktop/windows/installer/ui/installer_ui_lock.h"

#include "base/logging.h"

namespace {

constexpr wchar_t kLockFileName[] = L"varnu_installer_ui.lck";

// Returning FALSE stops EnumThreadWindows at the first window that is both enabled and visible,
// after storing it through |found|.
BOOL CALLBACK FindActivatableWindow(HWND window, LPARAM found) {
  if (::IsWindowEnabled(window) && ::IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

InstallerUILock::InstallerUILock(const base::FilePath& temp_folder,
                                 const std::wstring& product_name)
    : lock_file_(temp_folder.Append(kLockFileName)), mutex_name_(MutexName(product_name)) {}

InstallerUILock::~InstallerUILock() = default;

std::wstring InstallerUILock::MutexName(const std::wstring& product_name) {
  return L"Local\\" + product_name + L"/Installer/UI_lock";
}

DWORD InstallerUILock::Acquire() {
  LOG(INFO) << "Getting installer UI mutex";
  // No initial ownership is requested, even by the creator; the wait below takes it in every case.
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, mutex_name_.c_str()));
  if (!mutex.is_valid()) {
    LOG(WARNING) << "Failed to create installer UI mutex.";
    return 0;
  }
  // An owner that died leaves the mutex abandoned, which hands it over all the same.
  ::WaitForSingleObject(mutex.get(), INFINITE);

  DWORD result = 0;
  // Read-only sharing makes a second CREATE_ALWAYS fail while this handle is open. Delete-on-close
  // removes the file when file_ is closed.
  file_.Set(::CreateFileW(lock_file_.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (file_.is_valid()) {
    const DWORD thread_id = ::GetCurrentThreadId();
    DWORD written = 0;
    ::WriteFile(file_.get(), &thread_id, sizeof(thread_id), &written, nullptr);
    ::FlushFileBuffers(file_.get());
    VLOG(1) << "Obtained installer UI lock";
    result = thread_id;
  } else {
    VLOG(1) << "Didn't obtain installer UI lock";
    // Opening a file that carries delete-on-close needs FILE_SHARE_DELETE, and the holder's write
    // access needs FILE_SHARE_WRITE.
    base::win::ScopedHandle existing(
        ::CreateFileW(lock_file_.value().c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.is_valid()) {
      LOG(WARNING) << "Existing installer UI lock file is invalid";
    } else {
      DWORD thread_id = 0;
      DWORD read = 0;
      // A read shorter than a DWORD leaves the result at 0.
      if (::ReadFile(existing.get(), &thread_id, sizeof(thread_id), &read, nullptr) &&
          read == sizeof(thread_id)) {
        result = thread_id;
      }
    }
  }
  ::ReleaseMutex(mutex.get());
  return result;
}

// After this the file is gone, and the next Acquire on any instance can create it.
void InstallerUILock::Release() { file_.Close(); }

bool ActivateWindowOfThread(DWORD thread_id) {
  HWND found = nullptr;
  ::EnumThreadWindows(thread_id, &FindActivatableWindow, reinterpret_cast<LPARAM>(&found));
  if (!found) return false;
  ::SetForegroundWindow(found);
  return true;
}
