#include "base/files/important_file_writer.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"

namespace base {

// The data waiting for the commit interval, shared with the delayed write task.
class ImportantFileWriter::PendingData : public RefCountedThreadSafe<PendingData> {
 public:
  PendingData() = default;

  void Set(std::string data) {
    AutoLock lock(lock_);
    data_ = std::move(data);
  }
  std::optional<std::string> Take() {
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
  std::optional<std::string> data_;
  bool delayed_write_posted_ = false;
};

namespace {

void WriteOrLog(const FilePath& path, const std::string& data) {
  if (!ImportantFileWriter::WriteFileAtomically(path, data))
    LOG(ERROR) << "Failed to write " << path;
}

}  // namespace

// static
bool ImportantFileWriter::WriteFileAtomically(const FilePath& path, std::string_view data) {
  FilePath temp_path;
  if (!CreateTemporaryFileInDir(path.DirName(), &temp_path)) {
    PLOG(ERROR) << "Cannot create a temporary file beside " << path;
    return false;
  }
  DWORD error = ERROR_SUCCESS;
  {
    win::ScopedHandle file(::CreateFileW(temp_path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) {
      error = ::GetLastError();
    } else {
      std::string_view rest = data;
      while (!rest.empty() && error == ERROR_SUCCESS) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), rest.data(), chunk, &written, nullptr) || written == 0)
          error = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_WRITE_FAULT;
        rest.remove_prefix(written);
      }
      if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.get()))
        error = ::GetLastError();
    }
  }
  if (error == ERROR_SUCCESS &&
      !::MoveFileExW(temp_path.value().c_str(), path.value().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
    LOG(ERROR) << "Cannot replace " << path << " by " << temp_path << ": "
               << logging::SystemErrorCodeToString(error);
  } else if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "Cannot write the temporary file " << temp_path << ": "
               << logging::SystemErrorCodeToString(error);
  }
  if (error != ERROR_SUCCESS) {
    DeleteFile(temp_path);
    return false;
  }
  return true;
}

ImportantFileWriter::ImportantFileWriter(const FilePath& path,
                                         scoped_refptr<SequencedTaskRunner> task_runner,
                                         TimeDelta commit_interval)
    : path_(path),
      task_runner_(std::move(task_runner)),
      commit_interval_(commit_interval),
      pending_(MakeRefCounted<PendingData>()) {}

ImportantFileWriter::~ImportantFileWriter() {
  DoScheduledWrite();
}

bool ImportantFileWriter::HasPendingWrite() const {
  return pending_->Has();
}

void ImportantFileWriter::WriteNow(std::string data) {
  // Supersedes the scheduled data, which is older.
  pending_->Take();
  PostWrite(std::move(data));
}

void ImportantFileWriter::ScheduleWrite(DataSerializer* serializer) {
  std::optional<std::string> data = serializer->SerializeData();
  if (!data) {
    LOG(WARNING) << "Nothing to write to " << path_;
    return;
  }
  pending_->Set(std::move(*data));
  if (!task_runner_ || !pending_->ClaimDelayedWrite())
    return;
  const bool posted = task_runner_->PostDelayedTask(
      FROM_HERE,
      BindOnce(
          [](const FilePath& path, scoped_refptr<PendingData> pending) {
            pending->ReleaseDelayedWrite();
            if (std::optional<std::string> data = pending->Take())
              WriteOrLog(path, *data);
          },
          path_, pending_),
      commit_interval_);
  // The data stays pending for DoScheduledWrite.
  if (!posted)
    pending_->ReleaseDelayedWrite();
}

void ImportantFileWriter::DoScheduledWrite() {
  if (std::optional<std::string> data = pending_->Take())
    PostWrite(std::move(*data));
}

void ImportantFileWriter::PostWrite(std::string data) {
  if (task_runner_) {
    // Kept here in case the runner refuses the task.
    auto shared = MakeRefCounted<RefCountedData<std::string>>(std::move(data));
    if (task_runner_->PostTask(
            FROM_HERE, BindOnce([](const FilePath& path,
                                   scoped_refptr<RefCountedData<std::string>> data) {
              WriteOrLog(path, data->data);
            },
                                path_, shared))) {
      return;
    }
    LOG(WARNING) << "The write task of " << path_ << " was refused; writing on this thread";
    data = std::move(shared->data);
  }
  WriteOrLog(path_, data);
}

}  // namespace base
