#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILE_NAME_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILE_NAME_H_

#include <string>

namespace crash_reporter {

inline constexpr char kTextLogExtension[] = ".txt";
inline constexpr char kMinidumpExtension[] = ".dmp";

// "<product in lower case>-crashlog-<reporter pid>-<n><extension>", relative to the crash folder.
std::string GetCrashFileName(unsigned long crash_number, const char* extension);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_FILE_NAME_H_
