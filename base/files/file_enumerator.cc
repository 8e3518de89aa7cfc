/*
 * Walks folders on Windows with FindFirstFileExW and FindNextFileW, keeping one open search handle
 * at a time. When no search is open, Next takes the next folder from the pending_ stack. It then
 * reads entries until one passes ShouldReport, and in a recursive walk it pushes each subdirectory
 * it meets (except "." and "..") for later. IsDirectory and GetName read find_data_, so they
 * describe the entry Next returned last.
 */
#include "base/files/file_enumerator.h"

#include <cwchar>

namespace base {

FileEnumerator::FileEnumerator(const FilePath& root, bool recursive, int file_types,
                               const std::wstring& pattern)
    : recursive_(recursive), file_types_(file_types), pattern_(pattern) {
  pending_.push_back(root);
}

FileEnumerator::~FileEnumerator() {
  if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
}

bool FileEnumerator::IsDirectory() const {
  return (find_data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileEnumerator::ShouldReport() const {
  if (wcscmp(find_data_.cFileName, L".") == 0 || wcscmp(find_data_.cFileName, L"..") == 0)
    return false;
  return IsDirectory() ? (file_types_ & DIRECTORIES) != 0 : (file_types_ & FILES) != 0;
}

FilePath FileEnumerator::Next() {
  for (;;) {
    if (find_ == INVALID_HANDLE_VALUE) {
      if (pending_.empty()) return FilePath();
      current_dir_ = pending_.back();
      pending_.pop_back();
      find_ = ::FindFirstFileExW(current_dir_.Append(pattern_).value().c_str(), FindExInfoBasic,
                                 &find_data_, FindExSearchNameMatch, nullptr, 0);
      // A folder that cannot be searched (missing, no access, nothing matching the pattern) is
      // skipped silently.
      if (find_ == INVALID_HANDLE_VALUE) continue;
    } else if (!::FindNextFileW(find_, &find_data_)) {
      ::FindClose(find_);
      find_ = INVALID_HANDLE_VALUE;
      continue;
    }
    const FilePath path = current_dir_.Append(find_data_.cFileName);
    // Skipping "." and ".." keeps the walk from re-entering the same folder or its parent forever.
    if (recursive_ && IsDirectory() && wcscmp(find_data_.cFileName, L".") != 0 &&
        wcscmp(find_data_.cFileName, L"..") != 0) {
      pending_.push_back(path);
    }
    if (ShouldReport()) return path;
  }
}

std::vector<std::wstring> GetFileNamesInFolder(const FilePath& folder) {
  std::vector<std::wstring> names;
  // GetName must be read before the next call to Next, which overwrites find_data_.
  FileEnumerator enumerator(folder, false, FileEnumerator::FILES);
  while (!enumerator.Next().empty()) names.push_back(enumerator.GetName());
  return names;
}

}  // namespace base
