#ifndef BASE_FILES_FILE_ENUMERATOR_H_
#define BASE_FILES_FILE_ENUMERATOR_H_

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace base {

// Walks the entries of a folder (and, when recursive, of its subfolders), skipping "." and "..".
class FileEnumerator {
 public:
  enum FileType { FILES = 1, DIRECTORIES = 2 };

  // |pattern| is matched against entry names as FindFirstFile does ("*.lnk"); a recursive walk enters
  // only the subfolders whose names match it too.
  FileEnumerator(const FilePath& root, bool recursive, int file_types,
                 const std::wstring& pattern = L"*");
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;
  ~FileEnumerator();

  // The next entry's full path; empty when there are no more.
  FilePath Next();

  // About the entry that Next returned last.
  bool IsDirectory() const;
  std::wstring GetName() const { return find_data_.cFileName; }

 private:
  bool ShouldReport() const;

  const bool recursive_;
  const int file_types_;
  const std::wstring pattern_;
  std::vector<FilePath> pending_;  // folders still to walk
  FilePath current_dir_;
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW find_data_ = {};
};

// The names of the files directly in |folder| (not of subfolders), in the order the system gives them.
std::vector<std::wstring> GetFileNamesInFolder(const FilePath& folder);

}  // namespace base

#endif  // BASE_FILES_FILE_ENUMERATOR_H_
