#ifndef COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_
#define COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_

#include <string_view>

#include "base/values.h"
#include "components/prefs/pref_store.h"

// A preference store that can be changed and keeps its values in a file.
class PersistentPrefStore : public PrefStore {
 public:
  // What reading the file gave.
  enum PrefReadError {
    PREF_READ_ERROR_NONE = 0,
    // The file is not JSON.
    PREF_READ_ERROR_JSON_PARSE,
    // The file is JSON but not an object.
    PREF_READ_ERROR_JSON_TYPE,
    PREF_READ_ERROR_ACCESS_DENIED,
    PREF_READ_ERROR_FILE_OTHER,
    // Another process holds the file without sharing it.
    PREF_READ_ERROR_FILE_LOCKED,
    PREF_READ_ERROR_NO_FILE,
    PREF_READ_ERROR_FILE_NOT_SPECIFIED,
  };

  // Changes go through to the file (eventually) unless the store is read-only. A value that the file
  // could not hold (a NaN or infinite number, text that is not UTF-8, nesting deeper than a reader
  // accepts) is refused: logged as an error, false returned and the store left as it was. So is a
  // dotted key ("a.b", the member "b" of the object "a") whose path runs through a value that is not
  // an object: that value is a preference of its own.
  virtual bool SetValue(std::string_view key, base::Value value) = 0;
  // The same; kept apart for stores that tell observers about changes.
  virtual bool SetValueSilently(std::string_view key, base::Value value) = 0;
  virtual void RemoveValue(std::string_view key) = 0;

  // True when changes stay in memory and never reach the file.
  virtual bool ReadOnly() const = 0;
  virtual PrefReadError GetReadError() const = 0;
  // Reads the file synchronously, replacing the values held.
  virtual PrefReadError ReadPrefs() = 0;
  // Starts writing pending changes now rather than after the commit interval.
  virtual void CommitPendingWrite() = 0;

 protected:
  ~PersistentPrefStore() override = default;
};

#endif  // COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_
