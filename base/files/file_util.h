#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/files/file_path.h"

// <windows.h> maps these names to their W functions; here they name the functions below. Call the
// Windows functions by their W names.
#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory

namespace base {

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);

// Creates |path| and any missing parents. True when the directory exists afterwards.
bool CreateDirectory(const FilePath& path);

// Deletes a file (read-only too) or an empty directory. True when nothing is left at |path|.
bool DeleteFile(const FilePath& path);
// Deletes |path| and everything below it. Junctions and symbolic links are removed, never followed.
bool DeletePathRecursively(const FilePath& path);

// Reads the whole file; |contents| may be null to test readability. Opens with full sharing so files
// that others hold open (logs) can be read.
bool ReadFileToString(const FilePath& path, std::string* contents);
// The same for a file that must not be longer than |max_size| bytes: false when it is (|contents|
// then holds its first |max_size| bytes), so that a huge file is never read whole.
bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents, size_t max_size);
// Replaces the file's contents; true when everything was written.
bool WriteFile(const FilePath& path, std::string_view data);
bool AppendToFile(const FilePath& path, std::string_view data);

// Copies a file, replacing |to| when it exists.
bool CopyFile(const FilePath& from, const FilePath& to);
// Moves a file or directory, replacing a file at |to|; across volumes files are copied.
bool Move(const FilePath& from, const FilePath& to);

// The user's temporary folder, without a trailing separator.
bool GetTempDir(FilePath* path);
// Creates a new uniquely named directory in the temporary folder, named |prefix| plus random text.
bool CreateNewTempDirectory(std::wstring_view prefix, FilePath* new_temp_path);
bool CreateTemporaryDirInDir(const FilePath& base_dir, std::wstring_view prefix, FilePath* new_dir);
// Creates a new empty file in |dir| and returns its path.
bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file);

bool GetFileSize(const FilePath& path, int64_t* file_size);

// The absolute, normalised form of |path| (relative to the current directory; "." and ".." resolved).
// Empty on failure. The path need not exist.
FilePath MakeAbsoluteFilePath(const FilePath& path);

// A key that is the same for every spelling of one path that differs only in case, "." and "..",
// or relative to the current directory: the absolute form, upper-cased as the file system compares
// names. Not a file identity: links and short names give other keys.
std::wstring FilePathCompareKey(const FilePath& path);

bool GetCurrentDirectory(FilePath* path);
bool SetCurrentDirectory(const FilePath& path);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
