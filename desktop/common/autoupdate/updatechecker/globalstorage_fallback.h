#ifndef DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_FALLBACK_H_
#define DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_FALLBACK_H_

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/threading/thread.h"
#include "base/values.h"
#include "components/prefs/json_pref_store.h"

// The global storage's file, open for one operation: the JSON preference store over it, read when
// opened and writing on a thread of its own ("GsTaskThread"). The values live in its dictionary
// "GS"; other entries of the file are kept as they are.
class GlobalStorageFallback {
 public:
  explicit GlobalStorageFallback(const base::FilePath& file);
  GlobalStorageFallback(const GlobalStorageFallback&) = delete;
  GlobalStorageFallback& operator=(const GlobalStorageFallback&) = delete;
  // Stops the thread once the pending write has been done.
  ~GlobalStorageFallback();

  // False when no file is named, or the file exists and cannot be read or holds no JSON object:
  // then it is never written.
  bool readable() const { return readable_; }
  // The "GS" entry as read; null when there is none.
  const base::Value* GetStorage() const;
  // Makes |storage| the "GS" entry, writes the file and closes it; true when the file then holds
  // it.
  bool WriteStorage(base::Value::Dict storage);

 private:
  void Close();

  const base::FilePath file_;
  base::Thread thread_;
  scoped_refptr<JsonPrefStore> store_;
  bool readable_ = false;
};

#endif  // DESKTOP_COMMON_AUTOUPDATE_UPDATECHECKER_GLOBALSTORAGE_FALLBACK_H_
