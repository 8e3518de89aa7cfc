#ifndef DESKTOP_LAUNCHER_FILE_INTERNAL_NAME_H_
#define DESKTOP_LAUNCHER_FILE_INTERNAL_NAME_H_

#include <string>

#include "base/files/file_path.h"

// The "InternalName" text of the file's version resource in its first listed translation; empty
// when the file has none.
std::wstring GetFileInternalName(const base::FilePath& path);

#endif  // DESKTOP_LAUNCHER_FILE_INTERNAL_NAME_H_
