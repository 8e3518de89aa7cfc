#include "desktop/windows/installer/service/transactions/copy_file_operation.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/service/transactions/file_operation_util.h"

FileCopy::FileCopy(const base::FilePath& source, const base::FilePath& target)
    : source_(source), target_(target) {}

FileCopy::~FileCopy() = default;

bool FileCopy::Execute(Transaction* sub_operations) {
  if (!PrepareFileTarget(target_, sub_operations))
    return false;
  LOG(INFO) << "Copying " << source_ << " to " << target_;
  if (!ClearReadOnly(source_, &source_read_only_cleared_))
    PLOG(WARNING) << "Couldn't clear RO attribute of " << source_;

  if (source_.value().size() >= MAX_PATH || target_.value().size() >= MAX_PATH ||
      source_.ReferencesParent() || target_.ReferencesParent()) {
    LOG(ERROR) << "File copy failed: path too long or with parent references";
    return false;
  }
  if (!::CopyFileW(source_.value().c_str(), target_.value().c_str(), FALSE)) {
    PLOG(ERROR) << "File copy failed ";
    // A copy that ran out of room leaves what it wrote. The target was made free for it above, so
    // that is ours: kept, a retry would take it for the file that was there before and the
    // rollback would put it back.
    if (::GetFileAttributesW(target_.value().c_str()) != INVALID_FILE_ATTRIBUTES &&
        !::DeleteFileW(target_.value().c_str())) {
      PLOG(ERROR) << "Couldn't delete the partial copy " << target_;
    }
    return false;
  }
  bool ignored = false;
  ClearReadOnly(target_, &ignored);
  LOG(INFO) << "File copied successfully";
  done_ = true;
  return true;
}

void FileCopy::Rollback() {
  if (done_)
    base::DeleteFile(target_);
  done_ = false;
  if (source_read_only_cleared_)
    SetReadOnly(source_);
  source_read_only_cleared_ = false;
}
