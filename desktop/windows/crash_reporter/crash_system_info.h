#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SYSTEM_INFO_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SYSTEM_INFO_H_

#include <windows.h>

#include <string>

// The Windows version and processor of the reporter's machine, as listed in long crash logs.
// Computed once per process on first use (CrashSystemInfo::Get), read-only afterwards.
struct CrashSystemInfo {
  // "major.minor.build"; empty when the version cannot be read.
  std::string os_version;
  // "major.minor" of the service pack; empty without one.
  std::string os_service_pack_version;
  // "0x" and lower-case hexadecimal without padding.
  std::string cpu_architecture;
  std::string cpu_level;
  std::string cpu_revision;

  static const CrashSystemInfo& Get();
  // From given system answers; |version| is null when the version call failed.
  static CrashSystemInfo Compose(const OSVERSIONINFOEXW* version, const SYSTEM_INFO& system);
};

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SYSTEM_INFO_H_
