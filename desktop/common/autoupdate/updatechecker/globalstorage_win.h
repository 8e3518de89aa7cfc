#ifndef DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_WIN_H_
#define DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_WIN_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"
#include "desktop/common/autoupdate/updatechecker/globalstorage.h"

class InstallInfo;

// The global storage on Windows: REG_SZ values under HKEY_CURRENT_USER\ + the company key, or, where
// that key cannot be written (a copy-only installation, a key the user may not change), the
// dictionary "GS" of the file "au_global_storage" in the folder given to Init. Every operation
// takes the session's mutex "vauc_registry_mutex" without waiting: a storage that another process
// holds answers kGlobalStorageBusy at once. Used from one thread at a time.
class GlobalStorageWin : public GlobalStorage {
 public:
  // The running program's installation tells whether it is copy-only.
  GlobalStorageWin();
  // |installation| tells it instead; it must outlive this object.
  explicit GlobalStorageWin(InstallInfo* installation);
  GlobalStorageWin(const GlobalStorageWin&) = delete;
  GlobalStorageWin& operator=(const GlobalStorageWin&) = delete;
  ~GlobalStorageWin() override;

  // Names the folder of the file and, in registry mode, copies the file's values into the registry
  // once, unless a registry write has already succeeded in this process. The file stays, and later
  // writes go to both.
  void Init(const base::FilePath& folder) override;
  int Set(const std::string& name, const std::string& value) override;
  int Get(const std::string& name, std::string* value) override;

  // Decides between registry and file, the first time only.
  void DetectFallbackMode();
  bool fallback_mode() const { return fallback_mode_; }

 private:
  class MutexHold;

  // Takes the mutex into |hold|: kGlobalStorageOk, kGlobalStorageBusy or kGlobalStorageError.
  int TakeMutex(MutexHold* hold);
  int GetFromFile(const std::string& name, std::string* value);
  int GetFromRegistry(const std::string& name, std::string* value);
  int SetInFile(const std::string& name, const std::string& value);
  int SetInRegistry(const std::string& name, const std::string& value);

  InstallInfo* const installation_;
  base::win::ScopedHandle mutex_;
  // Empty until Init names a folder: there is no file without one.
  base::FilePath fallback_file_;
  bool detected_ = false;
  bool fallback_mode_ = false;
  bool last_registry_write_succeeded_ = false;
  bool migrating_ = false;
};

// The process's global storage, created on first use and destroyed at exit.
GlobalStorageWin* GetGlobalStorage();

#endif  // DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_WIN_H_
