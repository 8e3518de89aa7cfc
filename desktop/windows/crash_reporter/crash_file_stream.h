#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILE_STREAM_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILE_STREAM_H_

#include <cstdio>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"

namespace crash_reporter {

// The reporter writes its crash files into the user's temporary folder, and may run elevated beside
// an elevated installer: the user can put links there. These streams never follow one.

// A new file at |path| (see base::win::CreateFreshFile: what was at the name is deleted as itself,
// the file made exclusively), as a stream for writing, in text mode or, with |binary|, in binary
// mode. Null when it cannot be made. |made|, when given, receives the file's identity, by which the
// reporter opens it again.
FILE* CreateFreshCrashFile(const base::FilePath& path, bool binary,
                           base::win::FileIdentity* made = nullptr);

// The file at |path| that the reporter made (|made|), as a text stream that appends to it; null when
// another file is at the name now (see base::win::OpenOwnFile).
FILE* AppendToOwnCrashFile(const base::FilePath& path, const base::win::FileIdentity& made);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILE_STREAM_H_
