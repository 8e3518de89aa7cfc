/*
 * Implements the Windows global storage. After their argument checks, Get and Set decide once
 * between registry and file mode (DetectFallbackMode). They then take the named mutex without
 * waiting, through a MutexHold that releases it when the operation returns, and dispatch to the
 * registry or file helper. In registry mode, a Set also writes the file when Init named one that
 * exists. Init copies the file's string entries into the registry through Set, with migrating_
 * raised so those writes do not go back to the file. The mutex handle is opened once and kept in
 * mutex_ for later calls.
 */
#include "desktop/common/autoupdate/updatechecker/globalstorage_win.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "desktop/common/autoupdate/updatechecker/globalstorage_fallback.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/system_utils.h"

namespace {

// An unprefixed name lands in the session's namespace, so only processes of the same session
// contend for it.
constexpr wchar_t kMutexName[] = L"vauc_registry_mutex";
// Joined to the folder Init receives; without a folder there is no file path.
constexpr wchar_t kFallbackFileName[] = L"au_global_storage";

}  // namespace

// Owns the mutex while an operation runs.
class GlobalStorageWin::MutexHold {
 public:
  MutexHold() = default;
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
  // Only what Hold recorded is released, so a busy or failed TakeMutex never releases a mutex this
  // thread does not own.
  ~MutexHold() {
    if (mutex_) ::ReleaseMutex(mutex_);
  }
  // Does not take over the handle; mutex_ in the storage keeps it open.
  void Hold(HANDLE mutex) { mutex_ = mutex; }

 private:
  HANDLE mutex_ = nullptr;
};

// A null installation_ makes DetectFallbackMode ask GetInstallInfo for the running program's
// installation.
GlobalStorageWin::GlobalStorageWin() : installation_(nullptr) {}

GlobalStorageWin::GlobalStorageWin(InstallInfo* installation) : installation_(installation) {}

GlobalStorageWin::~GlobalStorageWin() = default;

void GlobalStorageWin::DetectFallbackMode() {
  // Later calls keep the first answer even if the key's access changes, so a registry write
  // refused afterwards fails rather than moving to the file.
  if (detected_) return;
  detected_ = true;
  InstallInfo* installation = installation_ ? installation_ : GetInstallInfo();
  if (installation->IsCopyOnly()) {
    fallback_mode_ = true;
  } else {
    HKEY key = nullptr;
    // Opened with the rights a Set needs. Only a refused open selects the file; other errors, such
    // as a missing key, keep registry mode.
    const LONG result = ::RegOpenKeyExW(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), 0,
                                        KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key);
    if (result == ERROR_SUCCESS) ::RegCloseKey(key);
    fallback_mode_ = result == ERROR_ACCESS_DENIED;
  }
  if (fallback_mode_) LOG(INFO) << "[AU] GS: Using the fallback storage";
}

void GlobalStorageWin::Init(const base::FilePath& folder) {
  DetectFallbackMode();
  // An empty folder leaves fallback_file_ empty, and file reads and writes then fail because
  // GlobalStorageFallback is not readable.
  fallback_file_ = folder.empty() ? base::FilePath() : folder.Append(kFallbackFileName);
  // Migration is skipped when there is no existing file, in file mode, and after a registry write
  // of this process, so older file values never overwrite newer registry ones.
  if (fallback_file_.empty() || !base::PathExists(fallback_file_) || fallback_mode_ ||
      last_registry_write_succeeded_) {
    return;
  }
  base::Value::Dict values;
  {
    GlobalStorageFallback file(fallback_file_);
    const base::Value* storage = file.GetStorage();
    if (!storage || !storage->is_dict()) return;
    values = storage->GetDict().Clone();
  }
  // migrating_ keeps these Set calls from writing the file back into itself. Only string entries
  // are copied, and each Set takes the mutex on its own, so a busy mutex skips that name.
  migrating_ = true;
  for (const auto& [name, value] : values) {
    if (value.is_string()) Set(name, value.GetString());
  }
  migrating_ = false;
}

int GlobalStorageWin::Get(const std::string& name, std::string* value) {
  // A null output is refused before anything else. Otherwise the output is cleared first, so every
  // later error, and a missing name, leave it empty.
  if (!value) return kGlobalStorageInvalidArgument;
  value->clear();
  if (name.empty()) return kGlobalStorageInvalidArgument;
  DetectFallbackMode();
  MutexHold hold;
  const int taken = TakeMutex(&hold);
  // Busy and error pass through unchanged, with the output still empty.
  if (taken != kGlobalStorageOk) return taken;
  return fallback_mode_ ? GetFromFile(name, value) : GetFromRegistry(name, value);
}

int GlobalStorageWin::Set(const std::string& name, const std::string& value) {
  if (name.empty()) return kGlobalStorageInvalidArgument;
  DetectFallbackMode();
  MutexHold hold;
  const int taken = TakeMutex(&hold);
  // No registry or file work happens without the mutex.
  if (taken == kGlobalStorageError) {
    LOG(ERROR) << "[AU] GS: Couldn't create an access mutex";
    return taken;
  }
  if (taken == kGlobalStorageBusy) {
    LOG(ERROR) << "[AU] GS: Couldn't get hold on an access mutex";
    return taken;
  }
  // In registry mode with an existing file, the file is written first and its result dropped;
  // migrating_ skips it while Init copies from that same file.
  if (fallback_mode_ ||
      (!migrating_ && !fallback_file_.empty() && base::PathExists(fallback_file_))) {
    const int result = SetInFile(name, value);
    if (fallback_mode_) return result;
  }
  // With the file present in registry mode, the registry's outcome is the result.
  const int result = SetInRegistry(name, value);
  // A deletion counts too; Init reads this flag to skip migration.
  last_registry_write_succeeded_ = result == kGlobalStorageOk;
  return result;
}

int GlobalStorageWin::TakeMutex(MutexHold* hold) {
  // A failed create leaves mutex_ invalid, so the next operation tries again.
  if (!mutex_.is_valid()) {
    // CreateMutexW opens the mutex when it already exists; an object of another kind under the
    // name makes it fail with an error other than access denied.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kMutexName);
    // Created by another user with less access for us: waiting and releasing is all it takes.
    if (!mutex && ::GetLastError() == ERROR_ACCESS_DENIED)
      mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
    mutex_.Set(mutex);
  }
  if (!mutex_.is_valid()) return kGlobalStorageError;
  // A zero timeout never waits: a mutex held elsewhere gives WAIT_TIMEOUT at once.
  switch (::WaitForSingleObject(mutex_.get(), 0)) {
    case WAIT_OBJECT_0:
    // The holder ended without letting go; the mutex is this process's now.
    case WAIT_ABANDONED:
      hold->Hold(mutex_.get());
      return kGlobalStorageOk;
    case WAIT_TIMEOUT:
      return kGlobalStorageBusy;
    default:
      return kGlobalStorageError;
  }
}

int GlobalStorageWin::GetFromFile(const std::string& name, std::string* value) {
  GlobalStorageFallback file(fallback_file_);
  if (!file.readable()) return kGlobalStorageError;
  const base::Value* storage = file.GetStorage();
  // A missing file, or one without a "GS" entry, reads as never stored.
  if (!storage) return kGlobalStorageOk;
  if (!storage->is_dict()) return kGlobalStorageError;
  const std::string* stored = storage->GetDict().FindString(name);
  // Non-string and non-ASCII entries read as empty with Ok, as if never stored.
  if (stored && base::IsStringASCII(*stored)) *value = *stored;
  return kGlobalStorageOk;
}

int GlobalStorageWin::GetFromRegistry(const std::string& name, std::string* value) {
  base::win::RegKey key;
  if (key.Open(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_QUERY_VALUE) !=
      ERROR_SUCCESS) {
    // Any failure to open the company key reads as empty with Ok, not as an error.
    return kGlobalStorageOk;
  }
  DWORD size = 0;
  // A first query with no buffer gives the stored size in bytes.
  LONG result = ::RegQueryValueExA(key.Handle(), name.c_str(), nullptr, nullptr, nullptr, &size);
  // A present but zero-length value reads as empty.
  if (result == ERROR_FILE_NOT_FOUND || (result == ERROR_SUCCESS && size == 0))
    return kGlobalStorageOk;
  if (result != ERROR_SUCCESS) return kGlobalStorageError;
  // One byte beyond the stored size holds the terminator set below, since the stored bytes need
  // not end with one.
  std::vector<char> buffer(static_cast<size_t>(size) + 1);
  result = ::RegQueryValueExA(key.Handle(), name.c_str(), nullptr, nullptr,
                              reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (result != ERROR_SUCCESS) return kGlobalStorageError;
  buffer[size] = '\0';
  // assign stops at the first null, so a terminator that a peer stored inside the size is dropped.
  value->assign(buffer.data());
  return kGlobalStorageOk;
}

int GlobalStorageWin::SetInFile(const std::string& name, const std::string& value) {
  GlobalStorageFallback file(fallback_file_);
  bool written = false;
  if (file.readable()) {
    const base::Value* existing = file.GetStorage();
    // A "GS" entry that is not a dictionary is never overwritten; the write then counts as failed.
    if (!existing || existing->is_dict()) {
      base::Value::Dict storage = existing ? existing->GetDict().Clone() : base::Value::Dict();
      if (value.empty()) {
        storage.Remove(name);
      } else {
        storage.Set(name, value);
      }
      // Success means the file, read back, holds exactly this dictionary.
      written = file.WriteStorage(std::move(storage));
    }
  }
  if (!written) {
    LOG(ERROR) << "[AU] GS: Writing to a fallback storage failed";
    return kGlobalStorageError;
  }
  return kGlobalStorageOk;
}

int GlobalStorageWin::SetInRegistry(const std::string& name, const std::string& value) {
  base::win::RegKey key;
  const std::wstring company_key = GetCompanyRegistryKey();
  // A deletion opens without creating, so deleting from a missing key succeeds and makes no key.
  if (value.empty()) {
    const LONG result = key.Open(HKEY_CURRENT_USER, company_key.c_str(), KEY_WRITE);
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) return kGlobalStorageOk;
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "[AU] GS: Deleting reg value failed with: " << result;
      return kGlobalStorageError;
    }
    ::RegDeleteValueA(key.Handle(), name.c_str());
    // The delete's own result is ignored, so a name already absent still gives Ok.
    return kGlobalStorageOk;
  }
  // Create opens the key when it exists and makes it when it does not.
  LONG result = key.Create(HKEY_CURRENT_USER, company_key.c_str(), KEY_WRITE);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "[AU] GS: Creating reg key failed with: " << result;
    return kGlobalStorageError;
  }
  // The system counts a terminating null that the size leaves out whenever one follows the data;
  // the value is stored as its bytes alone, so what follows them here is no null.
  std::string data = value;
  // E.g. "abc" is passed with size 3 over the bytes a b c 0x01, so the stored value has three
  // characters and no terminator.
  data.push_back('\x01');
  result = ::RegSetValueExA(key.Handle(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(value.size()));
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "[AU] GS: Setting reg value failed with: " << result;
    return kGlobalStorageError;
  }
  return kGlobalStorageOk;
}

GlobalStorageWin* GetGlobalStorage() {
  // The function-local static is made on first call. DetectFallbackMode runs on every call but
  // decides only the first time.
  static GlobalStorageWin storage;
  storage.DetectFallbackMode();
  return &storage;
}
