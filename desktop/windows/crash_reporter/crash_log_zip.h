#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_ZIP_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_ZIP_H_

#include <string>

#include "base/win/file_in_folder.h"

// Packs a text crash log for its upload: a new zip file at |zip_path| holding the log as the one
// entry "crashlog.txt" (deflate, level 9). Both paths are wide, so a folder whose name has no ANSI
// form (a user name in %TEMP%) works. Only the log the reporter wrote (|log_made|) is read, never
// another file at its name; |zip_made| receives the zip's identity. False, with no zip file left
// behind, when the log is missing, empty or another file, or any step fails.
bool ZipCrashLog(const std::wstring& log_path, const base::win::FileIdentity& log_made,
                 const std::wstring& zip_path, base::win::FileIdentity* zip_made);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_ZIP_H_
