#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SETTINGS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SETTINGS_H_

#include "base/files/file_path.h"

namespace base {
class CommandLine;
}

// Whether crash reporting is on, and whether crashes are reported as minidumps instead of text
// logs: this build's feature defaults, then the "with-feature:" switches, then the JSON settings file
// ("user_experience_metrics.reporting_enabled" as a boolean, "browser.flags.<feature>" as 1 on or
// 2 off), each only for a setting that may be overridden.
//
// Use: the reporter calls LoadCrashSettings(path of FILE_CRASH_SETTINGS, maybe empty) once before its
// pipe server starts; the getters are read-only afterwards, from any thread. A settings file that is
// missing, unreadable or not a JSON dictionary leaves the defaults and switch values.
void LoadCrashSettings(const base::FilePath& settings_file);
// The same with the switches of |command_line| instead of the process's.
void LoadCrashSettings(const base::FilePath& settings_file, const base::CommandLine& command_line);

bool IsCrashReportingEnabled();
bool IsAlternativeCrashLoggingEnabled();

// Back to the initial table (reporting on, minidumps off, both overridable).
void ResetCrashSettingsForTesting();

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SETTINGS_H_
