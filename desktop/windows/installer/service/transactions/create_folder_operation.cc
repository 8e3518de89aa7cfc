/*
 * Creates a folder along with any missing ancestors. Execute records the nearest ancestor that
 * already existed, and Rollback uses it to remove the created levels from the deepest up. When the
 * folder already exists, nothing is recorded, so Rollback does nothing.
 */
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"

#include <windows.h>

#include "base/files/file_util.h"
#include "base/logging.h"

FolderCreation::FolderCreation(const base::FilePath& path) : path_(path) {}

FolderCreation::~FolderCreation() = default;

bool FolderCreation::Execute(Transaction* /*sub_operations*/) {
  LOG(INFO) << "Attempting to create folder " << path_;
  if (base::DirectoryExists(path_)) {
    LOG(INFO) << "Folder already exists";
    return true;
  }
  // Walks up until some folder exists. Example: for C:\a\b\c where only C:\a exists, ancestor ends
  // as C:\a. Reaching a root whose DirName is itself fails without recording anything.
  base::FilePath ancestor = path_;
  do {
    const base::FilePath parent = ancestor.DirName();
    if (parent == ancestor) {
      LOG(ERROR) << "Failed folder creation";
      return false;
    }
    ancestor = parent;
  } while (!base::DirectoryExists(ancestor));

  LOG(INFO) << "Valid ancestor " << ancestor;
  // Recorded before the call, so that Rollback also removes levels that a failed call left behind.
  existing_ancestor_ = ancestor;
  if (!base::CreateDirectory(path_)) {
    PLOG(ERROR) << "Failed folder creation";
    return false;
  }
  LOG(INFO) << "Folder created successfully";
  return true;
}

void FolderCreation::Rollback() {
  if (existing_ancestor_.empty())
    return;
  // Example: removes C:\a\b\c, then C:\a\b, and stops at C:\a. The DirName check also ends the
  // loop at a root.
  for (base::FilePath folder = path_; folder != existing_ancestor_ && folder != folder.DirName();
       folder = folder.DirName()) {
    // RemoveDirectoryW fails on a folder that is not empty, so that level and every level above it
    // are kept.
    if (!::RemoveDirectoryW(folder.value().c_str()))
      break;
  }
  existing_ancestor_.clear();
}

std::unique_ptr<Operation> MakeFolderCreation(const base::FilePath& path) {
  return std::make_unique<FolderCreation>(path);
}
