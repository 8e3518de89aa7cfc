#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_PATHS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_PATHS_H_

// Path service keys (base::PathService) that the crash client and the reporter look up. This
// program registers no provider for the crash keys: a lookup fails and leaves the path empty, and
// the reporter then goes on without that file (tests override them).
enum CrashPathKey {
  DIR_CRASH_USER_DATA = 1002,  // overridden with "user-data-dir" when given
  DIR_CRASH_DUMPS = 2002,      // crash folder when VARNU_CRASH_LOG_DIR is not set
  FILE_CRASH_COUNTERS = 2015,  // JSON counts per process type, shared by every reporter
  FILE_CRASH_GUID = 2016,      // "<crash_guid>=<location>" after a posted crash log
  FILE_CRASH_SETTINGS = 2017,  // JSON crash settings, read only
};

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_PATHS_H_
