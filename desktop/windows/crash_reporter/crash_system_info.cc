/*
 * Gathers the Windows version and the native processor details once and formats them as strings
 * for crash logs. Compose does the formatting on given answers, so it also runs on made-up inputs.
 * Get caches the real ones.
 */
#include "desktop/windows/crash_reporter/crash_system_info.h"

#include "base/strings/stringprintf.h"

namespace {

std::string Hex(unsigned value) { return base::StringPrintf("0x%x", value); }

CrashSystemInfo Collect() {
  OSVERSIONINFOEXW version = {};
  // The size field is set to the extended structure's size, so the call also fills the service
  // pack fields.
  version.dwOSVersionInfoSize = sizeof(version);
  const bool have_version = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) != 0;
  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  return CrashSystemInfo::Compose(have_version ? &version : nullptr, system);
}

}  // namespace

// static
const CrashSystemInfo& CrashSystemInfo::Get() {
  static const CrashSystemInfo info = Collect();
  return info;
}

// static
CrashSystemInfo CrashSystemInfo::Compose(const OSVERSIONINFOEXW* version,
                                         const SYSTEM_INFO& system) {
  CrashSystemInfo info;
  if (version) {
    info.os_version = base::StringPrintf("%lu.%lu.%lu", version->dwMajorVersion,
                                         version->dwMinorVersion, version->dwBuildNumber);
    // Version 10.0 build 19045 with no service pack gives "10.0.19045" and an empty service pack
    // string.
    if (version->wServicePackMajor > 0) {
      info.os_service_pack_version =
          base::StringPrintf("%u.%u", version->wServicePackMajor, version->wServicePackMinor);
    }
  }
  info.cpu_architecture = Hex(system.wProcessorArchitecture);
  info.cpu_level = Hex(system.wProcessorLevel);
  info.cpu_revision = Hex(system.wProcessorRevision);
  return info;
}
