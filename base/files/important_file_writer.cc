#include "base/files/important_file_writer.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <random>
#include <utility>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"

namespace base {

namespace {

constexpr wchar_t kTempSuffix[] = L".tmp";
constexpr size_t kTempIdLength = 16;

Lock& RetryDelaysLock() {
  static Lock lock;
  return lock;
}

std::vector<TimeDelta>& RetryDelays() {
  // About three seconds in all: long enough for a scanner or backup tool to let go of the file.
  static std::vector<TimeDelta> delays = {
      TimeDelta::FromMilliseconds(50),  TimeDelta::FromMilliseconds(100),
      TimeDelta::FromMilliseconds(200), TimeDelta::FromMilliseconds(400),
      TimeDelta::FromMilliseconds(800), TimeDelta::FromMilliseconds(1600)};
  return delays;
}

std::vector<TimeDelta> CurrentRetryDelays() {
  AutoLock lock(RetryDelaysLock());
  return RetryDelays();
}

std::wstring RandomTempId() {
  static std::atomic<unsigned int> counter{0};
  thread_local std::mt19937_64 generator{std::random_device{}() ^
                                         (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^
                                         ::GetTickCount64()};
  wchar_t text[kTempIdLength + 1];
  std::swprintf(text, std::size(text), L"%016llx",
                static_cast<unsigned long long>(generator() ^ counter.fetch_add(1)));
  return text;
}

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// "<target name>.<16 hex digits>.tmp", and nothing else that the folder pattern happens to match.
bool IsTempFileNameOf(const std::wstring& name, const std::wstring& target_name) {
  const size_t suffix_length = std::size(kTempSuffix) - 1;
  if (name.size() != target_name.size() + 1 + kTempIdLength + suffix_length) return false;
  if (::CompareStringOrdinal(name.data(), static_cast<int>(target_name.size()), target_name.data(),
                             static_cast<int>(target_name.size()), TRUE) != CSTR_EQUAL ||
      name[target_name.size()] != L'.') {
    return false;
  }
  const size_t id_start = target_name.size() + 1;
  for (size_t i = id_start; i < id_start + kTempIdLength; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return ::CompareStringOrdinal(name.data() + id_start + kTempIdLength,
                                static_cast<int>(suffix_length), kTempSuffix,
                                static_cast<int>(suffix_length), TRUE) == CSTR_EQUAL;
}

// A running write holds its temporary file open without delete sharing until the file has replaced
// the target, so deleting fails for exactly those; what can be deleted was left by a write that was
// killed or crashed. Only plain files go: a link at such a name was put there by someone else, and
// deleting it through the name could take what it leads to, a file outside the folder.
void DeleteStaleTempFiles(const FilePath& path) {
  const std::wstring target_name = path.BaseName().value();
  FileEnumerator files(path.DirName(), false, FileEnumerator::FILES,
                       target_name + L".*" + kTempSuffix);
  for (FilePath file = files.Next(); !file.empty(); file = files.Next()) {
    if (!IsTempFileNameOf(files.GetName(), target_name)) continue;
    switch (win::DeletePlainFile(file)) {
      case win::PlainFileDeletion::kDeleted:
        LOG(INFO) << "Removed " << file << ", left behind by an interrupted write of " << path;
        break;
      case win::PlainFileDeletion::kNotPlain:
        LOG(WARNING) << file << " is no plain file; it is left as it is";
        break;
      case win::PlainFileDeletion::kFailed:
        break;
    }
  }
}

// The rename target as a native path, which both the system's conversion of a DOS path and the
// native call take as it is.
std::wstring NativePath(const FilePath& path) {
  const FilePath absolute = MakeAbsoluteFilePath(path);
  const std::wstring& full = absolute.empty() ? path.value() : absolute.value();
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

bool RenameOpenFile(HANDLE file, const FilePath& target) {
  const std::wstring name = NativePath(target);
  const size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, name.data(), name_bytes);
  return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) !=
         FALSE;
}

enum class WriteStep { kCreate, kWrite, kReplace };

struct WriteFailure {
  WriteStep step;
  DWORD error;
  FilePath temp_path;
};

std::ostream& operator<<(std::ostream& out, const WriteFailure& failure) {
  switch (failure.step) {
    case WriteStep::kCreate: out << "cannot create a temporary file"; break;
    case WriteStep::kWrite: out << "cannot write the temporary file " << failure.temp_path; break;
    case WriteStep::kReplace: out << "cannot replace it by " << failure.temp_path; break;
  }
  return out << ": " << logging::SystemErrorCodeToString(failure.error);
}

// One attempt; logs nothing.
std::optional<WriteFailure> TryWriteFileAtomically(const FilePath& path, std::string_view data) {
  // Opened without any sharing and kept open until it has replaced the target, so that nothing can
  // delete or change it in between.
  FilePath temp_path;
  win::ScopedHandle file;
  for (int attempt = 0; attempt < 50 && !file.is_valid(); ++attempt) {
    temp_path = path.DirName().Append(path.BaseName().value() + L"." + RandomTempId() + kTempSuffix);
    file.Set(::CreateFileW(temp_path.value().c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid() && ::GetLastError() != ERROR_FILE_EXISTS)
      return WriteFailure{WriteStep::kCreate, ::GetLastError(), temp_path};
  }
  if (!file.is_valid()) return WriteFailure{WriteStep::kCreate, ERROR_FILE_EXISTS, temp_path};

  std::optional<WriteFailure> failure;
  std::string_view rest = data;
  while (!rest.empty() && !failure) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), rest.data(), chunk, &written, nullptr) || written == 0) {
      const DWORD error = ::GetLastError();
      failure = WriteFailure{WriteStep::kWrite, error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT,
                             temp_path};
    }
    rest.remove_prefix(written);
  }
  // The data must be on the disk before the name points at it.
  if (!failure && !::FlushFileBuffers(file.get()))
    failure = WriteFailure{WriteStep::kWrite, ::GetLastError(), temp_path};
  if (!failure && !RenameOpenFile(file.get(), path))
    failure = WriteFailure{WriteStep::kReplace, ::GetLastError(), temp_path};
  if (!failure) {
    ::FlushFileBuffers(file.get());
    return std::nullopt;
  }
  FILE_DISPOSITION_INFO dispose = {TRUE};
  const bool disposed =
      ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof(dispose)) != FALSE;
  file.Close();
  if (!disposed) DeleteFile(temp_path);
  return failure;
}

}  // namespace

// The process's writes of one path: their order, the data still under way, and the lock that keeps
// two of them from writing the file at once. One per path while writers or writes refer to it.
class ImportantFileWriter::PathState : public RefCountedThreadSafe<PathState> {
 public:
  static scoped_refptr<PathState> Get(const FilePath& path) {
    const std::wstring key = FilePathCompareKey(path);
    AutoLock lock(RegistryLock());
    scoped_refptr<PathState>& state = Registry()[key];
    if (!state) state = MakeRefCounted<PathState>(key);
    return state;
  }

  static scoped_refptr<PathState> Find(const FilePath& path) {
    const std::wstring key = FilePathCompareKey(path);
    AutoLock lock(RegistryLock());
    auto it = Registry().find(key);
    return it == Registry().end() ? nullptr : it->second;
  }

  // Lets go of |state|; the path is forgotten when nothing else refers to it.
  static void Drop(scoped_refptr<PathState> state) {
    if (!state) return;
    AutoLock lock(RegistryLock());
    const std::wstring key = state->key_;
    state = nullptr;
    auto it = Registry().find(key);
    if (it != Registry().end() && it->second->HasOneRef()) Registry().erase(it);
  }

  explicit PathState(std::wstring key) : key_(std::move(key)) {}

  // Called by whoever is about to hand the data over, in the order the data was made.
  uint64_t NextVersion() {
    AutoLock lock(lock_);
    return ++last_version_;
  }

  void Posted(uint64_t version, scoped_refptr<RefCountedData<std::string>> data) {
    AutoLock lock(lock_);
    if (version <= newest_posted_) return;
    newest_posted_ = version;
    newest_posted_data_ = std::move(data);
  }

  std::optional<std::string> DataInFlight() {
    AutoLock lock(lock_);
    if (!newest_posted_data_) return std::nullopt;
    return newest_posted_data_->data;
  }

  void Write(const FilePath& path, uint64_t version, const std::string& data) {
    AutoLock write(write_lock_);
    const std::vector<TimeDelta> delays = CurrentRetryDelays();
    for (size_t attempt = 0;; ++attempt) {
      {
        AutoLock lock(lock_);
        if (landed_ > version) {
          Finished(version);
          return;
        }
      }
      const std::optional<WriteFailure> failure = TryWriteFileAtomically(path, data);
      if (!failure) {
        AutoLock lock(lock_);
        landed_ = std::max(landed_, version);
        Finished(version);
        break;
      }
      AutoLock lock(lock_);
      if (newest_posted_ > version && newest_posted_data_) {
        LOG(WARNING) << "Writing " << path << " failed (" << *failure
                     << "); newer data for it is on its way";
        Finished(version);
        return;
      }
      if (attempt == delays.size()) {
        LOG(ERROR) << "Failed to write " << path << " after " << attempt + 1
                   << " attempts; its new data is lost (" << *failure << ")";
        Finished(version);
        return;
      }
      LOG(WARNING) << "Writing " << path << " failed (" << *failure << "); trying again in "
                   << delays[attempt].InMilliseconds() << " ms";
      AutoUnlock unlock(lock_);
      ::Sleep(static_cast<DWORD>(delays[attempt].InMilliseconds()));
    }
    DeleteStaleTempFiles(path);
  }

 private:
  friend class RefCountedThreadSafe<PathState>;
  ~PathState() = default;

  static Lock& RegistryLock() {
    static Lock lock;
    return lock;
  }
  static std::map<std::wstring, scoped_refptr<PathState>>& Registry() {
    static auto* registry = new std::map<std::wstring, scoped_refptr<PathState>>();
    return *registry;
  }

  // Requires lock_.
  void Finished(uint64_t version) {
    if (newest_posted_ <= version) newest_posted_data_ = nullptr;
  }

  const std::wstring key_;
  // Held while the file is being written.
  Lock write_lock_;
  Lock lock_;
  uint64_t last_version_ = 0;
  uint64_t newest_posted_ = 0;
  scoped_refptr<RefCountedData<std::string>> newest_posted_data_;
  uint64_t landed_ = 0;
};

// The data waiting for the commit interval, shared with the delayed write task.
class ImportantFileWriter::PendingData : public RefCountedThreadSafe<PendingData> {
 public:
  struct Data {
    std::string data;
    uint64_t version;
  };

  PendingData() = default;

  void Set(std::string data, uint64_t version) {
    AutoLock lock(lock_);
    data_ = Data{std::move(data), version};
  }
  std::optional<Data> Take() {
    AutoLock lock(lock_);
    return std::exchange(data_, std::nullopt);
  }
  bool Has() const {
    AutoLock lock(lock_);
    return data_.has_value();
  }
  // True when the caller is the one to post the delayed write.
  bool ClaimDelayedWrite() {
    AutoLock lock(lock_);
    return !std::exchange(delayed_write_posted_, true);
  }
  void ReleaseDelayedWrite() {
    AutoLock lock(lock_);
    delayed_write_posted_ = false;
  }

 private:
  friend class RefCountedThreadSafe<PendingData>;
  ~PendingData() = default;

  mutable Lock lock_;
  std::optional<Data> data_;
  bool delayed_write_posted_ = false;
};

// static
bool ImportantFileWriter::WriteFileAtomically(const FilePath& path, std::string_view data) {
  if (const std::optional<WriteFailure> failure = TryWriteFileAtomically(path, data)) {
    LOG(ERROR) << "Failed to write " << path << ": " << *failure;
    return false;
  }
  DeleteStaleTempFiles(path);
  return true;
}

// static
std::optional<std::string> ImportantFileWriter::GetDataInFlight(const FilePath& path) {
  scoped_refptr<PathState> state = PathState::Find(path);
  if (!state) return std::nullopt;
  std::optional<std::string> data = state->DataInFlight();
  PathState::Drop(std::move(state));
  return data;
}

// static
TimeDelta ImportantFileWriter::GetRetryPeriod() {
  TimeDelta period;
  for (TimeDelta delay : CurrentRetryDelays())
    period += delay;
  return period;
}

// static
void ImportantFileWriter::SetRetryDelaysForTesting(std::vector<TimeDelta> delays) {
  static const std::vector<TimeDelta> defaults = CurrentRetryDelays();
  AutoLock lock(RetryDelaysLock());
  RetryDelays() = delays.empty() ? defaults : std::move(delays);
}

ImportantFileWriter::ImportantFileWriter(const FilePath& path,
                                         scoped_refptr<SequencedTaskRunner> task_runner,
                                         TimeDelta commit_interval)
    : path_(path),
      task_runner_(std::move(task_runner)),
      commit_interval_(commit_interval),
      path_state_(PathState::Get(path)),
      pending_(MakeRefCounted<PendingData>()) {}

ImportantFileWriter::~ImportantFileWriter() {
  DoScheduledWrite();
  PathState::Drop(std::move(path_state_));
}

bool ImportantFileWriter::HasPendingWrite() const {
  return pending_->Has();
}

void ImportantFileWriter::WriteNow(std::string data) {
  // Supersedes the scheduled data, which is older.
  pending_->Take();
  PostWrite(std::move(data), path_state_->NextVersion());
}

void ImportantFileWriter::ScheduleWrite(DataSerializer* serializer) {
  std::optional<std::string> data = serializer->SerializeData();
  if (!data) {
    LOG(WARNING) << "Nothing to write to " << path_;
    return;
  }
  pending_->Set(std::move(*data), path_state_->NextVersion());
  if (!task_runner_ || !pending_->ClaimDelayedWrite())
    return;
  const bool posted = task_runner_->PostDelayedTask(
      FROM_HERE,
      BindOnce(
          [](const FilePath& path, scoped_refptr<PathState> state,
             scoped_refptr<PendingData> pending) {
            pending->ReleaseDelayedWrite();
            if (std::optional<PendingData::Data> data = pending->Take()) {
              state->Posted(data->version,
                            MakeRefCounted<RefCountedData<std::string>>(data->data));
              state->Write(path, data->version, data->data);
            }
            PathState::Drop(std::move(state));
          },
          path_, path_state_, pending_),
      commit_interval_);
  // The data stays pending for DoScheduledWrite.
  if (!posted)
    pending_->ReleaseDelayedWrite();
}

void ImportantFileWriter::DoScheduledWrite() {
  if (std::optional<PendingData::Data> data = pending_->Take())
    PostWrite(std::move(data->data), data->version);
}

void ImportantFileWriter::PostWrite(std::string data, uint64_t version) {
  auto shared = MakeRefCounted<RefCountedData<std::string>>(std::move(data));
  path_state_->Posted(version, shared);
  if (task_runner_) {
    if (task_runner_->PostTask(
            FROM_HERE,
            BindOnce(
                [](const FilePath& path, scoped_refptr<PathState> state, uint64_t version,
                   scoped_refptr<RefCountedData<std::string>> data) {
                  state->Write(path, version, data->data);
                  PathState::Drop(std::move(state));
                },
                path_, path_state_, version, shared))) {
      return;
    }
    LOG(WARNING) << "The write task of " << path_ << " was refused; writing on this thread";
  }
  // In order with the writes still running or queued elsewhere: an older one that runs later is
  // dropped.
  path_state_->Write(path_, version, shared->data);
}

}  // namespace base
