#include "components/prefs/json_pref_store.h"

#include <windows.h>

#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/win/scoped_handle.h"

namespace {

constexpr char kSequenceNamePrefix[] = "json_pref_store-";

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

}  // namespace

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

void JsonPrefStore::SetValue(std::string_view key, base::Value value) {
  const base::Value* old_value = prefs_.FindByDottedPath(key);
  if (old_value && *old_value == value)
    return;
  prefs_.SetByDottedPath(key, std::move(value));
  ScheduleWriteIfAllowed();
}

void JsonPrefStore::SetValueSilently(std::string_view key, base::Value value) {
  SetValue(key, std::move(value));
}

void JsonPrefStore::RemoveValue(std::string_view key) {
  if (prefs_.RemoveByDottedPath(key))
    ScheduleWriteIfAllowed();
}

bool JsonPrefStore::ReadOnly() const {
  return !writable_;
}

PersistentPrefStore::PrefReadError JsonPrefStore::GetReadError() const {
  return read_error_;
}

PersistentPrefStore::PrefReadError JsonPrefStore::ReadPrefs() {
  read_ = true;
  writable_ = false;
  prefs_.clear();
  if (path_.empty()) {
    read_error_ = PREF_READ_ERROR_FILE_NOT_SPECIFIED;
    return read_error_;
  }

  std::string contents;
  DWORD system_error = ERROR_SUCCESS;
  read_error_ = ReadWholeFile(path_, &contents, &system_error);
  if (read_error_ == PREF_READ_ERROR_NO_FILE) {
    writable_ = true;
    return read_error_;
  }
  if (read_error_ != PREF_READ_ERROR_NONE) {
    LOG(ERROR) << "Cannot read the preferences " << path_ << " (read error " << read_error_
               << "): " << logging::SystemErrorCodeToString(system_error)
               << "; the file is left as it is";
    return read_error_;
  }

  base::JSONReader::ValueWithError parsed = base::JSONReader::ReadAndReturnValueWithError(contents);
  if (!parsed.has_value()) {
    read_error_ = PREF_READ_ERROR_JSON_PARSE;
    LOG(ERROR) << "The preferences " << path_ << " are not JSON (" << parsed.error().message
               << "); the file is left as it is";
    return read_error_;
  }
  if (!parsed->is_dict()) {
    read_error_ = PREF_READ_ERROR_JSON_TYPE;
    LOG(ERROR) << "The preferences " << path_ << " are not a JSON object; the file is left as it is";
    return read_error_;
  }
  prefs_ = std::move(parsed).value().TakeDict();
  writable_ = true;
  return read_error_;
}

void JsonPrefStore::CommitPendingWrite() {
  if (writable_)
    writer_.DoScheduledWrite();
}

std::optional<std::string> JsonPrefStore::SerializeData() {
  std::string json;
  if (!base::JSONWriter::WriteWithOptions(base::Value(prefs_.Clone()),
                                          base::JSONWriter::OPTIONS_PRETTY_PRINT, &json)) {
    LOG(ERROR) << "The preferences for " << path_ << " cannot be written as JSON";
    return std::nullopt;
  }
  return json;
}

void JsonPrefStore::ScheduleWriteIfAllowed() {
  if (writable_) {
    writer_.ScheduleWrite(this);
    return;
  }
  if (!std::exchange(refused_write_logged_, true)) {
    LOG(WARNING) << "Changes to the preferences " << path_ << " stay in memory: "
                 << (read_ ? "the file could not be read" : "the file was never read");
  }
}
