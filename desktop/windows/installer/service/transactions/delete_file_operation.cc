#include "desktop/windows/installer/service/transactions/delete_file_operation.h"

#include <windows.h>

#include <ctime>
#include <string>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/transactions/file_operation_util.h"

namespace {

constexpr ACCESS_MASK kDeletionAccess = FILE_GENERIC_WRITE | DELETE;  // 0x130116

bool IsExecutableOrLibrary(const base::FilePath& path) {
  const std::wstring extension = path.FinalExtension();
  return _wcsicmp(extension.c_str(), L".exe") == 0 || _wcsicmp(extension.c_str(), L".dll") == 0;
}

}  // namespace

FileDeletion::FileDeletion(const base::FilePath& path, bool check_in_use,
                           bool remove_empty_parents)
    : path_(path), check_in_use_(check_in_use), remove_empty_parents_(remove_empty_parents) {}

FileDeletion::~FileDeletion() {
  if (!moved_)
    return;
  LOG(INFO) << "Actual removal of " << temporary_path_;
  if (!base::DeletePathRecursively(temporary_path_) &&
      temporary_path_.value().size() < MAX_PATH &&
      !::MoveFileExW(temporary_path_.value().c_str(), nullptr,
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    PLOG(WARNING) << "Scheduling the removal of " << temporary_path_ << " failed";
  }
  if (!remove_empty_parents_)
    return;
  for (base::FilePath folder = path_.DirName(); folder != folder.DirName();
       folder = folder.DirName()) {
    if (!::RemoveDirectoryW(folder.value().c_str()))
      break;
  }
}

bool FileDeletion::Execute(Transaction* /*sub_operations*/) {
  LOG(INFO) << "Preparing file " << path_ << " for removal";
  if (!base::PathExists(path_)) {
    LOG(INFO) << "File does not exist. Nothing to do";
    return true;
  }
  temporary_path_ = base::FilePath(path_.value() + L"." +
                                   std::to_wstring(static_cast<long long>(std::time(nullptr))) +
                                   L".old");
  if (base::PathExists(temporary_path_)) {
    LOG(ERROR) << "Temporary file with name" << temporary_path_ << "already exists";
    return false;
  }
  if (!HasAccess(path_.value(), SE_FILE_OBJECT, kDeletionAccess)) {
    std::unique_ptr<SavedSecurityInfo> no_restore;
    if (!GrantAccess(path_.value(), SE_FILE_OBJECT, kDeletionAccess, true, &no_restore)) {
      LOG(ERROR) << "Cannot obtain proper permissions on the file";
      return false;
    }
  }
  if (!MoveAside(path_, temporary_path_)) {
    PLOG(ERROR) << "File removal failed";
    return false;
  }
  LOG(INFO) << "File moved successfully to " << temporary_path_;
  // From here on Rollback moves the file back, also when the in-use check fails.
  moved_ = true;

  if (check_in_use_ && IsExecutableOrLibrary(path_)) {
    base::win::ScopedHandle file(::CreateFileW(temporary_path_.value().c_str(), GENERIC_WRITE,
                                               FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) {
      PLOG(ERROR) << "Attempt to open the file for writing failed";
      if (MoveAside(temporary_path_, path_))
        moved_ = false;
      LOG(ERROR) << "File removal failed";
      return false;
    }
  }
  return true;
}

void FileDeletion::Rollback() {
  // Whether or not the move back works, the commit must not delete what was moved aside.
  if (moved_)
    MoveAside(temporary_path_, path_);
  moved_ = false;
}

bool FileDeletion::MoveAside(const base::FilePath& from, const base::FilePath& to) {
  return MovePath(from, to);
}

std::unique_ptr<Operation> MakeFileDeletion(const base::FilePath& path, bool check_in_use,
                                            bool remove_empty_parents) {
  return std::make_unique<FileDeletion>(path, check_in_use, remove_empty_parents);
}
