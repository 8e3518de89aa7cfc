#ifndef DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_H_
#define DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_H_

#include <string>

#include "base/files/file_path.h"

// The results of the global storage's operations, as the autoupdate client defines them.
enum GlobalStorageResult : int {
  kGlobalStorageOk = 0,
  // Another process holds the storage; nothing was read or written.
  kGlobalStorageBusy = 1,
  kGlobalStorageError = -252,
  // An empty name, or no place for the value read.
  kGlobalStorageInvalidArgument = -254,
};

// Named text values that the browser's autoupdate client and the installer share. Names are used as
// they stand (one registry value or one dictionary key each).
class GlobalStorage {
 public:
  // |folder| holds the storage's file where the registry cannot be used.
  virtual void Init(const base::FilePath& /*folder*/) {}
  // An empty |value| deletes |name|.
  virtual int Set(const std::string& name, const std::string& value) = 0;
  // A name never stored gives kGlobalStorageOk and an empty |value|.
  virtual int Get(const std::string& name, std::string* value) = 0;
  virtual ~GlobalStorage() = default;
};

#endif  // DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_H_
