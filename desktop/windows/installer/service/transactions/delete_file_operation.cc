#include "desktop/windows/installer/service/transactions/delete_file_operation.h"

#include <windows.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/transactions/file_operation_util.h"
#include "desktop/windows/installer/service/transactions/protected_folders.h"

namespace {

constexpr ACCESS_MASK kDeletionAccess = FILE_GENERIC_WRITE | DELETE;  // 0x130116
// How many numbered variants of a taken temporary name are tried.
constexpr int kMaxNameVariants = 1000;

// A real folder (not a link to one elsewhere) with nothing in it.
bool IsEmptyPlainFolder(const base::FilePath& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW(folder.Append(L"*").value().c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE)
    return false;
  bool empty = true;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..")
      empty = false;
  } while (empty && ::FindNextFileW(find, &entry));
  ::FindClose(find);
  return empty;
}

bool IsExecutableOrLibrary(const base::FilePath& path) {
  const std::wstring extension = path.FinalExtension();
  return _wcsicmp(extension.c_str(), L".exe") == 0 || _wcsicmp(extension.c_str(), L".dll") == 0;
}

}  // namespace

FileDeletion::FileDeletion(const base::FilePath& path, bool check_in_use,
                           const base::FilePath& remove_empty_parents_up_to)
    : path_(path),
      check_in_use_(check_in_use),
      remove_empty_parents_up_to_(remove_empty_parents_up_to) {}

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
  if (!remove_empty_parents_up_to_.empty())
    RemoveEmptyParents();
}

void FileDeletion::RemoveEmptyParents() const {
  BY_HANDLE_FILE_INFORMATION limit;
  if (!GetFileInformation(remove_empty_parents_up_to_, &limit))
    return;
  // The folders from the path's own up to the limit, compared as files so that another spelling of
  // the limit is recognised; none when the path does not lie below it.
  std::vector<base::FilePath> folders;
  for (base::FilePath folder = path_.DirName();; folder = folder.DirName()) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformation(folder, &info))
      return;
    folders.push_back(folder);
    if (IsSameFile(info, limit))
      break;
    if (folder.DirName() == folder)
      return;
  }
  ProtectedFolders protected_folders;
  for (const base::FilePath& folder : folders) {
    if (!IsEmptyPlainFolder(folder) || protected_folders.IsProtected(folder))
      return;
    if (!::RemoveDirectoryW(folder.value().c_str()))
      return;
    VLOG(1) << "Removed the empty folder " << folder;
  }
}

bool FileDeletion::Execute(Transaction* /*sub_operations*/) {
  LOG(INFO) << "Preparing file " << path_ << " for removal";
  attributes_ = ::GetFileAttributesW(path_.value().c_str());
  if (!base::PathExists(path_)) {
    LOG(INFO) << "File does not exist. Nothing to do";
    return true;
  }
  if (!HasAccess(path_.value(), SE_FILE_OBJECT, kDeletionAccess)) {
    std::unique_ptr<SavedSecurityInfo> no_restore;
    if (!GrantAccess(path_.value(), SE_FILE_OBJECT, kDeletionAccess, true, &no_restore)) {
      LOG(ERROR) << "Cannot obtain proper permissions on the file";
      return false;
    }
  }
  // The same path can be moved aside more than once within a second (a file replaced twice), and
  // the name can belong to a file of someone else: such a name is skipped, never replaced.
  const std::wstring stem =
      path_.value() + L"." + std::to_wstring(static_cast<long long>(std::time(nullptr)));
  for (int variant = 0;; ++variant) {
    if (variant == kMaxNameVariants) {
      LOG(ERROR) << "Temporary file with name" << temporary_path_ << "already exists";
      temporary_path_.clear();
      return false;
    }
    temporary_path_ = base::FilePath(
        stem + (variant == 0 ? std::wstring() : L"." + std::to_wstring(variant)) + L".old");
    if (base::PathExists(temporary_path_))
      continue;
    if (MoveAside(path_, temporary_path_))
      break;
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
      continue;
    PLOG(ERROR) << "File removal failed";
    return false;
  }
  LOG(INFO) << "File moved successfully to " << temporary_path_;
  // From here on Rollback moves the file back, also when the in-use check fails.
  moved_ = true;

  if (check_in_use_ && IsExecutableOrLibrary(path_)) {
    // A read-only file cannot be opened for writing even when nothing runs it; the file goes
    // anyway, and a move back puts the attribute back.
    bool read_only_cleared = false;
    ClearReadOnly(temporary_path_, &read_only_cleared);
    base::win::ScopedHandle file(OpenForWriting(temporary_path_));
    if (!file.is_valid()) {
      PLOG(ERROR) << "Attempt to open the file for writing failed";
      // Rollback, which follows, tries again when this fails.
      if (MoveBack())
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
    MoveBack();
  moved_ = false;
}

bool FileDeletion::MoveBack() {
  if (!MovePath(temporary_path_, path_))
    return false;
  // Taking over the access list may have changed them (some platforms keep read-only there).
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (attributes_ != INVALID_FILE_ATTRIBUTES &&
      (::GetFileAttributesW(path_.value().c_str()) & kSettable) != (attributes_ & kSettable)) {
    const DWORD settable = attributes_ & kSettable;
    ::SetFileAttributesW(path_.value().c_str(), settable ? settable : FILE_ATTRIBUTE_NORMAL);
  }
  return true;
}

bool FileDeletion::MoveAside(const base::FilePath& from, const base::FilePath& to) {
  return MovePath(from, to, /*replace_existing=*/false);
}

HANDLE FileDeletion::OpenForWriting(const base::FilePath& path) {
  return ::CreateFileW(path.value().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::unique_ptr<Operation> MakeFileDeletion(const base::FilePath& path, bool check_in_use,
                                            const base::FilePath& remove_empty_parents_up_to) {
  return std::make_unique<FileDeletion>(path, check_in_use, remove_empty_parents_up_to);
}
