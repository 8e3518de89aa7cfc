#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_ENVIRONMENT_FLAGS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_ENVIRONMENT_FLAGS_H_

#include <string>
#include <string_view>

namespace crash_reporter {

// Environment variables read by the crash client and the reporter.
class EnvironmentFlags {
 public:
  // True for "1", or "yes" / "true" in any letter case; |default_value| when unset.
  static bool GetBool(std::string_view name, bool default_value);
  // UTF-8; empty when unset.
  static std::string GetString(std::string_view name);
};

// The upper-case product name, "_" and |name|.
std::string GetCrashEnvVarName(std::string_view name);
// "VARNU_CRASH_LOG_DIR", wide; empty when unset.
std::wstring GetCrashLogDirFromEnv();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_ENVIRONMENT_FLAGS_H_
