#ifndef COMPONENTS_PREFS_JSON_PREF_STORE_H_
#define COMPONENTS_PREFS_JSON_PREF_STORE_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/files/important_file_writer.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "components/prefs/persistent_pref_store.h"

namespace base {
class SequencedWorkerPool;
}

// Preferences kept as one JSON object in a file. Reading is synchronous; every change schedules an
// atomic write of the whole object on the file's task runner (ImportantFileWriter), and releasing
// the store commits what is pending.
//
// Stores of one file in one process never undo each other's changes: from its first change on, a
// store changes the one in-process copy of the file that all of them share (taken from the file, or
// from the data still being written to it, when the first store joins), and each write carries that
// copy. A store opened while that copy exists reads it instead of the file. Values the store was
// not asked to change are written back as they were read.
//
// A file that exists but could not be read (unreadable, not JSON, not an object) is never written
// by that store: it starts empty and becomes read-only, so that it cannot replace data it never saw.
// Writes are allowed only after ReadPrefs found the file (an empty one counts as holding no
// preferences) or found none.
class JsonPrefStore : public PersistentPrefStore,
                      public base::ImportantFileWriter::DataSerializer {
 public:
  // The runner of the sequence "json_pref_store-" + |path| of |pool|: stores of one file write in
  // order.
  static scoped_refptr<base::SequencedTaskRunner> GetTaskRunnerForFile(
      const base::FilePath& path, base::SequencedWorkerPool* pool);

  // |file_task_runner| null: writes happen on the thread that commits them.
  JsonPrefStore(const base::FilePath& path,
                scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                base::TimeDelta commit_interval = base::ImportantFileWriter::kDefaultCommitInterval);

  // PrefStore:
  bool GetValue(std::string_view key, const base::Value** result) const override;
  base::Value::Dict GetValues() const override;

  // PersistentPrefStore:
  bool SetValue(std::string_view key, base::Value value) override;
  bool SetValueSilently(std::string_view key, base::Value value) override;
  void RemoveValue(std::string_view key) override;
  bool ReadOnly() const override;
  PrefReadError GetReadError() const override;
  PrefReadError ReadPrefs() override;
  void CommitPendingWrite() override;

  // ImportantFileWriter::DataSerializer:
  std::optional<std::string> SerializeData() override;

  const base::FilePath& path() const { return path_; }
  bool HasPendingWrite() const { return writer_.HasPendingWrite(); }

 private:
  class SharedFile;

  ~JsonPrefStore() override;

  // Makes this store a user of the process's copy of the file, loading the copy when it is the
  // first.
  void JoinSharedFile();
  void LeaveSharedFile();
  void WarnChangesStayInMemory();

  const base::FilePath path_;
  // What this store read and changed.
  base::Value::Dict prefs_;
  base::ImportantFileWriter writer_;
  // Null until the first change.
  scoped_refptr<SharedFile> shared_;
  PrefReadError read_error_ = PREF_READ_ERROR_NONE;
  bool read_ = false;
  bool writable_ = false;
  bool refused_write_logged_ = false;
};

#endif  // COMPONENTS_PREFS_JSON_PREF_STORE_H_
