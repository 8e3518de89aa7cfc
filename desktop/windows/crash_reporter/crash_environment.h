#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_ENVIRONMENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_ENVIRONMENT_H_

#include <string>
#include <string_view>

// The environment variables of the crash client and the reporter, and how they are read.
//
// Use: EnvironmentFlags::GetString(GetCrashEnvVarName(kCrashEmailVarSuffix)) is the e-mail address
// sent with every crash; EnvironmentFlags::GetBool(GetCrashEnvVarName(kCrashKeepLogsVarSuffix),
// false) tells whether report files are kept after their upload. The other names are used as they
// stand.

// Product-prefixed variables: GetCrashEnvVarName turns "CRASH_EMAIL" into "VARNU_CRASH_EMAIL" (the
// branding's product name in upper case, "_", the suffix).
inline constexpr wchar_t kCrashEmailVarSuffix[] = L"CRASH_EMAIL";
inline constexpr wchar_t kCrashKeepLogsVarSuffix[] = L"CRASH_KEEP_LOGS";

inline constexpr wchar_t kCrashLogDirVar[] = L"VARNU_CRASH_LOG_DIR";
inline constexpr wchar_t kCrashReporterTestVar[] = L"VARNU_CRASH_REPORTER_VNAUTO_TEST";
inline constexpr wchar_t kCrashOriginVar[] = L"VARNU_CRASH_ORIGIN";
inline constexpr wchar_t kCrashServerUrlVar[] = L"VARNU_CRASH_SERVER_URL";
inline constexpr wchar_t kAlternativeCrashServerUrlVar[] = L"VARNU_ALTERNATIVE_CRASH_SERVER_URL";

class EnvironmentFlags {
 public:
  EnvironmentFlags() = delete;

  // Unset: |default_value|. Set: true for "1", or "YES" or "TRUE" in any letter case; else false.
  static bool GetBool(std::wstring_view name, bool default_value);
  // The variable's value; empty when it is unset.
  static std::wstring GetString(std::wstring_view name);
};

std::wstring GetCrashEnvVarName(std::wstring_view suffix);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_ENVIRONMENT_H_
