/*
 * Reads the running Windows version once per process, from ntdll's RtlGetVersion with
 * GetVersionExW as fallback, and places it on the Version scale. The same single instance also
 * records the system's processor architecture and whether this process runs under WOW64.
 * GetVersion answers from a process-wide atomic override first, which ScopedWindowsVersionOverride
 * sets and restores.
 */
#include "base/win/windows_version.h"

#include <windows.h>

#include <atomic>

#include "base/logging.h"

namespace base::win {

namespace {

// -1: no override.
std::atomic<int> g_version_override{-1};

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

bool ReadKernelVersion(OSVERSIONINFOEXW* info) {
  *info = {};
  info->dwOSVersionInfoSize = sizeof(*info);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto rtl_get_version = ntdll ? reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
                                     GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
  if (rtl_get_version && rtl_get_version(info) == 0) return true;
  LOG(ERROR) << "RtlGetVersion is not available; using GetVersionExW";
  // The fallback is passed the extended structure's size, so it also fills wProductType, which
  // MapVersion needs.
  info->dwOSVersionInfoSize = sizeof(*info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info)) != FALSE;
#pragma GCC diagnostic pop
}

}  // namespace

const OSInfo& OSInfo::GetInstance() {
  static const OSInfo info;
  return info;
}

OSInfo::OSInfo() {
  OSVERSIONINFOEXW info;
  if (ReadKernelVersion(&info)) {
    version_number_ = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
  } else {
    LOG(ERROR) << "the Windows version cannot be read";
  }
  // When both reads fail, ReadKernelVersion has already zeroed info and version_number_ stays
  // 0.0.0, so MapVersion gives PRE_XP.
  version_ = MapVersion(version_number_, info.wProductType == VER_NT_WORKSTATION);

  SYSTEM_INFO system_info = {};
  // The native call reports the system's architecture even to a 32-bit process under WOW64.
  GetNativeSystemInfo(&system_info);
  switch (system_info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      architecture_ = WindowsArchitecture::X86;
      break;
    case PROCESSOR_ARCHITECTURE_AMD64:
      architecture_ = WindowsArchitecture::X64;
      break;
    default:
      architecture_ = WindowsArchitecture::OTHER;
      break;
  }

  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) {
    PLOG(ERROR) << "IsWow64Process";
    wow64 = FALSE;
  }
  is_wow64_ = wow64 != FALSE;
}

Version OSInfo::MapVersion(const VersionNumber& number, bool workstation) {
  if (number.major >= 10) return Version::WIN10;
  if (number.major == 6) {
    switch (number.minor) {
      case 0:
        return Version::VISTA;
      case 1:
        return Version::WIN7;
      case 2:
        return Version::WIN8;
      default:
        // 6.3, and any higher minor of 6, counts as WIN8_1.
        return Version::WIN8_1;
    }
  }
  if (number.major == 5 && number.minor == 1) return Version::XP;
  // 5.2 is both XP x64 and Server 2003, and only the product type tells them apart: 5.2.3790 on a
  // workstation maps to XP.
  if (number.major == 5 && number.minor >= 2) return workstation ? Version::XP : Version::SERVER_2003;
  if (number.major > 6) return Version::WIN10;
  return Version::PRE_XP;
}

Version GetVersion() {
  const int override_version = g_version_override.load();
  if (override_version >= 0) return static_cast<Version>(override_version);
  return OSInfo::GetInstance().version();
}

// exchange hands back the value in place (-1 or an outer override), and the destructor puts it
// back. Nested overrides therefore unwind correctly only when they are destroyed in the reverse
// order of their creation.
ScopedWindowsVersionOverride::ScopedWindowsVersionOverride(Version version)
    : previous_(g_version_override.exchange(static_cast<int>(version))) {}

ScopedWindowsVersionOverride::~ScopedWindowsVersionOverride() {
  g_version_override.store(previous_);
}

}  // namespace base::win
