#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_ZIP_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_ZIP_H_

#include <string>

// Packs a text crash log for its upload: a new zip file at |zip_path| holding the log as the one
// entry "crashlog.txt" (deflate, level 9). Both paths are wide, so a folder whose name has no ANSI
// form (a user name in %TEMP%) works. False, with no zip file left behind, when the log is missing
// or empty or any step fails.
bool ZipCrashLog(const std::wstring& log_path, const std::wstring& zip_path);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_ZIP_H_
