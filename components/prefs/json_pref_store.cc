#include "components/prefs/json_pref_store.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>

#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/win/scoped_handle.h"

namespace {

constexpr char kSequenceNamePrefix[] = "json_pref_store-";

// The first part of the dotted |key| (such as "profile" of "profile.path") that holds a value other
// than an object in |prefs|; empty when every part before the last is an object or missing.
std::string_view FirstNonObjectParent(const base::Value::Dict& prefs, std::string_view key) {
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', dot + 1)) {
    const base::Value* parent = prefs.FindByDottedPath(key.substr(0, dot));
    if (!parent)
      return std::string_view();
    if (!parent->is_dict())
      return key.substr(0, dot);
  }
  return std::string_view();
}

PersistentPrefStore::PrefReadError ReadErrorFromSystemError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PersistentPrefStore::PREF_READ_ERROR_NO_FILE;
    case ERROR_ACCESS_DENIED:
      return PersistentPrefStore::PREF_READ_ERROR_ACCESS_DENIED;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return PersistentPrefStore::PREF_READ_ERROR_FILE_LOCKED;
    default:
      return PersistentPrefStore::PREF_READ_ERROR_FILE_OTHER;
  }
}

// The whole file, or the read error with the Windows error code that caused it.
PersistentPrefStore::PrefReadError ReadWholeFile(const base::FilePath& path, std::string* contents,
                                                 DWORD* system_error) {
  base::win::ScopedHandle file(
      ::CreateFileW(path.value().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) {
    *system_error = ::GetLastError();
    return ReadErrorFromSystemError(*system_error);
  }
  contents->clear();
  char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) {
      *system_error = ::GetLastError();
      return ReadErrorFromSystemError(*system_error);
    }
    if (read == 0)
      return PersistentPrefStore::PREF_READ_ERROR_NONE;
    contents->append(buffer, read);
  }
}

struct ReadResult {
  PersistentPrefStore::PrefReadError error = PersistentPrefStore::PREF_READ_ERROR_NONE;
  base::Value::Dict prefs;
  // Why the file could not be read.
  std::string problem;

  bool readable() const {
    return error == PersistentPrefStore::PREF_READ_ERROR_NONE ||
           error == PersistentPrefStore::PREF_READ_ERROR_NO_FILE;
  }
};

// The preferences as this process's writes will leave |path|: the data still being written to it,
// or else the file. An empty file holds none: it is what an interrupted write of another program
// may leave, and there is nothing in it to protect.
ReadResult ReadCurrentPrefs(const base::FilePath& path) {
  ReadResult result;
  std::string contents;
  if (std::optional<std::string> in_flight = base::ImportantFileWriter::GetDataInFlight(path)) {
    contents = std::move(*in_flight);
  } else {
    DWORD system_error = ERROR_SUCCESS;
    result.error = ReadWholeFile(path, &contents, &system_error);
    if (result.error == PersistentPrefStore::PREF_READ_ERROR_NO_FILE) return result;
    if (result.error != PersistentPrefStore::PREF_READ_ERROR_NONE) {
      result.problem = "read error " + std::to_string(result.error) + ": " +
                       logging::SystemErrorCodeToString(system_error);
      return result;
    }
    if (contents.empty()) return result;
  }

  base::JSONReader::ValueWithError parsed = base::JSONReader::ReadAndReturnValueWithError(contents);
  if (!parsed.has_value()) {
    result.error = PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE;
    result.problem = "not JSON: " + parsed.error().message;
    return result;
  }
  if (!parsed->is_dict()) {
    result.error = PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE;
    result.problem = "not a JSON object";
    return result;
  }
  result.prefs = std::move(parsed).value().TakeDict();
  return result;
}

}  // namespace

// The process's copy of one preferences file, shared by the stores that have changed it; one per
// path while such stores live.
class JsonPrefStore::SharedFile : public base::RefCountedThreadSafe<SharedFile> {
 public:
  static scoped_refptr<SharedFile> Get(const base::FilePath& path) {
    const std::wstring key = base::FilePathCompareKey(path);
    base::AutoLock lock(RegistryLock());
    scoped_refptr<SharedFile>& file = Registry()[key];
    if (!file) file = base::MakeRefCounted<SharedFile>(key);
    return file;
  }

  static scoped_refptr<SharedFile> Find(const base::FilePath& path) {
    const std::wstring key = base::FilePathCompareKey(path);
    base::AutoLock lock(RegistryLock());
    auto it = Registry().find(key);
    return it == Registry().end() ? nullptr : it->second;
  }

  // Lets go of |file|; the copy is dropped when no store uses it any more.
  static void Drop(scoped_refptr<SharedFile> file) {
    if (!file) return;
    base::AutoLock lock(RegistryLock());
    const std::wstring key = file->key_;
    file = nullptr;
    auto it = Registry().find(key);
    if (it != Registry().end() && it->second->HasOneRef()) Registry().erase(it);
  }

  explicit SharedFile(std::wstring key) : key_(std::move(key)) {}

  base::Lock lock;
  // Guarded by |lock|; the copy is valid once loaded.
  bool loaded = false;
  PrefReadError read_error = PREF_READ_ERROR_NONE;
  base::Value::Dict prefs;

 private:
  friend class base::RefCountedThreadSafe<SharedFile>;
  ~SharedFile() = default;

  static base::Lock& RegistryLock() {
    static base::Lock lock;
    return lock;
  }
  static std::map<std::wstring, scoped_refptr<SharedFile>>& Registry() {
    static auto* registry = new std::map<std::wstring, scoped_refptr<SharedFile>>();
    return *registry;
  }

  const std::wstring key_;
};

// static
scoped_refptr<base::SequencedTaskRunner> JsonPrefStore::GetTaskRunnerForFile(
    const base::FilePath& path, base::SequencedWorkerPool* pool) {
  return pool->GetSequencedTaskRunner(kSequenceNamePrefix + path.AsUTF8Unsafe());
}

JsonPrefStore::JsonPrefStore(const base::FilePath& path,
                             scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                             base::TimeDelta commit_interval)
    : path_(path), writer_(path, std::move(file_task_runner), commit_interval) {}

JsonPrefStore::~JsonPrefStore() {
  CommitPendingWrite();
  LeaveSharedFile();
}

bool JsonPrefStore::GetValue(std::string_view key, const base::Value** result) const {
  const base::Value* value = prefs_.FindByDottedPath(key);
  if (!value)
    return false;
  if (result)
    *result = value;
  return true;
}

base::Value::Dict JsonPrefStore::GetValues() const {
  return prefs_.Clone();
}

bool JsonPrefStore::SetValue(std::string_view key, base::Value value) {
  // Once in the file's data, a value that cannot be written would stop every later write.
  const int depth = static_cast<int>(std::count(key.begin(), key.end(), '.')) + 1;
  if (!base::IsStringUTF8(key) || !base::JSONWriter::IsWritable(value, depth)) {
    std::string name = "with a key that is not UTF-8";
    if (base::IsStringUTF8(key)) name.assign(1, '"').append(key).push_back('"');
    LOG(ERROR) << "Refused to set the preference " << name << " of " << path_
               << ": JSON cannot hold its value (a NaN or infinite number, text that is not UTF-8, "
                  "or nesting too deep)";
    return false;
  }
  // A dotted key names a member of nested objects; a value of another kind in its way (the text
  // "profile" when "profile.path" is set) is a preference of its own, never replaced by an object.
  std::string blocked(FirstNonObjectParent(prefs_, key));
  if (blocked.empty() && writable_) {
    JoinSharedFile();
    base::AutoLock lock(shared_->lock);
    blocked = FirstNonObjectParent(shared_->prefs, key);
    const base::Value* current = shared_->prefs.FindByDottedPath(key);
    if (blocked.empty() && (!current || *current != value)) {
      shared_->prefs.SetByDottedPath(key, value.Clone());
      // Serializes the copy now, under its lock: data handed over later is newer.
      writer_.ScheduleWrite(this);
    }
  } else if (blocked.empty()) {
    WarnChangesStayInMemory();
  }
  if (!blocked.empty()) {
    LOG(ERROR) << "Refused to set the preference \"" << key << "\" of " << path_ << ": \""
               << blocked << "\" holds a value that is not an object";
    return false;
  }
  prefs_.SetByDottedPath(key, std::move(value));
  return true;
}

bool JsonPrefStore::SetValueSilently(std::string_view key, base::Value value) {
  return SetValue(key, std::move(value));
}

void JsonPrefStore::RemoveValue(std::string_view key) {
  const bool removed = prefs_.RemoveByDottedPath(key);
  if (writable_) {
    JoinSharedFile();
    base::AutoLock lock(shared_->lock);
    if (shared_->prefs.RemoveByDottedPath(key))
      writer_.ScheduleWrite(this);
  } else if (removed) {
    WarnChangesStayInMemory();
  }
}

bool JsonPrefStore::ReadOnly() const {
  return !writable_;
}

PersistentPrefStore::PrefReadError JsonPrefStore::GetReadError() const {
  return read_error_;
}

PersistentPrefStore::PrefReadError JsonPrefStore::ReadPrefs() {
  // What is still pending must be under way before this store lets go of the shared copy.
  CommitPendingWrite();
  read_ = true;
  writable_ = false;
  prefs_.clear();
  LeaveSharedFile();
  if (path_.empty()) {
    read_error_ = PREF_READ_ERROR_FILE_NOT_SPECIFIED;
    return read_error_;
  }

  // Stores of this process that changed the file hold its newest content.
  if (scoped_refptr<SharedFile> shared = SharedFile::Find(path_)) {
    {
      base::AutoLock lock(shared->lock);
      if (shared->loaded) {
        prefs_ = shared->prefs.Clone();
        read_error_ = shared->read_error;
        writable_ = true;
      }
    }
    SharedFile::Drop(std::move(shared));
    if (writable_)
      return read_error_;
  }

  ReadResult result = ReadCurrentPrefs(path_);
  if (!result.readable()) {
    LOG(ERROR) << "Cannot read the preferences " << path_ << " (" << result.problem
               << "); the file is left as it is";
  }
  read_error_ = result.error;
  prefs_ = std::move(result.prefs);
  writable_ = result.readable();
  return read_error_;
}

void JsonPrefStore::CommitPendingWrite() {
  writer_.DoScheduledWrite();
}

std::optional<std::string> JsonPrefStore::SerializeData() {
  // Only called from ScheduleWrite, with the shared copy locked.
  if (!shared_)
    return std::nullopt;
  std::string json;
  if (!base::JSONWriter::WriteWithOptions(base::Value(shared_->prefs.Clone()),
                                          base::JSONWriter::OPTIONS_PRETTY_PRINT, &json)) {
    LOG(ERROR) << "The preferences for " << path_ << " cannot be written as JSON";
    return std::nullopt;
  }
  return json;
}

void JsonPrefStore::JoinSharedFile() {
  if (shared_)
    return;
  shared_ = SharedFile::Get(path_);
  base::AutoLock lock(shared_->lock);
  if (shared_->loaded)
    return;
  // Read again: another store of this process, or another program, may have changed the file
  // since this store read it.
  ReadResult result = ReadCurrentPrefs(path_);
  if (result.readable()) {
    shared_->prefs = std::move(result.prefs);
    shared_->read_error = result.error;
  } else {
    // This store did read it; a file held open for a moment must not cost the change.
    LOG(WARNING) << "Cannot read the preferences " << path_ << " again (" << result.problem
                 << "); writing them as this store read them";
    shared_->prefs = prefs_.Clone();
    shared_->read_error = read_error_;
  }
  shared_->loaded = true;
}

void JsonPrefStore::LeaveSharedFile() {
  SharedFile::Drop(std::move(shared_));
}

void JsonPrefStore::WarnChangesStayInMemory() {
  if (!std::exchange(refused_write_logged_, true)) {
    LOG(WARNING) << "Changes to the preferences " << path_ << " stay in memory: "
                 << (read_ ? "the file could not be read" : "the file was never read");
  }
}
