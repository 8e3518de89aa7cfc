#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_PATH_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_PATH_UTILS_H_

#include <windows.h>
#include <shlobj.h>

#include <string_view>

#include "base/files/file_path.h"

// Known folders, path syntax, file identity, executable bitness and the parent process's image.

// The known folder |folder_id| (SHGetKnownFolderPath), or on systems without known folders the
// shell folder |csidl|. With |create| a missing folder is created.
bool GetKnownFolderPath(const KNOWNFOLDERID& folder_id, int csidl, base::FilePath* path,
                        bool create);

// Whether |path| is a syntactically valid file or folder path: within the length limit (folders
// shorter than 248 characters, files than 260), an optional drive or complete UNC prefix
// (\\server\share\), and components free of forbidden characters, leading spaces, trailing spaces
// and dots, and reserved device names.
bool IsValidPath(std::wstring_view path, bool is_folder);

// The file's identity and attributes; works for folders and for files opened by others.
bool GetFileInformation(const base::FilePath& path, BY_HANDLE_FILE_INFORMATION* info);
// Two informations name the same file: same volume and same file index.
bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// Whether the PE file at |path| is built for another machine than 32-bit x86. False (|is_64bit|
// untouched) when the file is missing or is no complete PE header.
bool IsExecutable64Bit(const base::FilePath& path, bool* is_64bit);

// The image path of the process that started this one; empty when it has ended or cannot be read.
base::FilePath GetParentProcessImagePath();

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_PATH_UTILS_H_
