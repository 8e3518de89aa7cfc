/*
 * Helpers the file operations share. PrepareFileTarget does its work as operations run through the
 * caller's sub-transaction, so that work is recorded there. MovePath wraps MoveFileExW with a
 * length check and a single error code for a taken destination. ClearReadOnly and SetReadOnly
 * switch the read-only attribute off and back on around work that needs it off.
 */
#include "desktop/windows/installer/service/transactions/file_operation_util.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

bool PrepareFileTarget(const base::FilePath& target, Transaction* sub_operations) {
  const base::FilePath parent = target.DirName();
  // A missing parent means the target cannot exist yet, so creating the folder is the only
  // preparation; the deletion below is reached only when the parent is already there.
  if (!base::DirectoryExists(parent))
    return sub_operations->Execute(MakeFolderCreation(parent));
  if (base::PathExists(target))
    return sub_operations->Execute(MakeFileDeletion(target, false));
  return true;
}

bool MovePath(const base::FilePath& from, const base::FilePath& to, bool replace_existing) {
  // MAX_PATH counts the terminating null, so a path of exactly MAX_PATH characters is refused as
  // well.
  if (from.value().size() >= MAX_PATH || to.value().size() >= MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (::MoveFileExW(from.value().c_str(), to.value().c_str(),
                    (replace_existing ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  // Both "exists" codes become ERROR_ALREADY_EXISTS, so callers test for one code.
  if (::GetLastError() == ERROR_FILE_EXISTS)
    ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

// |cleared| stays false on every failure and when the attribute was not set, so a caller puts back
// only what was actually changed.
bool ClearReadOnly(const base::FilePath& path, bool* cleared) {
  *cleared = false;
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if (!(attributes & FILE_ATTRIBUTE_READONLY))
    return true;
  if (!::SetFileAttributesW(path.value().c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
    return false;
  *cleared = true;
  return true;
}

// Failures are ignored: a missing file or a refused change leaves the attributes as they were.
void SetReadOnly(const base::FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    ::SetFileAttributesW(path.value().c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}
