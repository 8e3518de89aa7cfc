#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_CONSTANTS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_CONSTANTS_H_

#include <string>

// The names every process of the crash reporter and its clients agree on.
namespace crash_reporter {

// Switches.
inline constexpr char kCrashReporterPidSwitch[] = "crash-reporter-pid";
inline constexpr char kCrashReporterParentIdSwitch[] = "crash-reporter-parent-id";
inline constexpr char kCrashReporterExceptionInfoSwitch[] = "crash-reporter-exception-info";
inline constexpr char kCrashReporterMinidumpSwitch[] = "crash-reporter-minidump";
inline constexpr char kUserDataDirSwitch[] = "user-data-dir";

// Named kernel objects: base text followed by a decimal process id.
inline constexpr wchar_t kCrashPipeBaseName[] = L"\\\\.\\pipe\\VarnuCrashReporter";
inline constexpr wchar_t kInitEventBaseName[] = L"VarnuCrashReporterInitEvent";
inline constexpr wchar_t kExceptionEventBaseName[] = L"VarnuCrashReporterException";
// Room for a whole name, terminator included.
inline constexpr size_t kKernelObjectNameLength = 38;

// The time a starting installer gives its reporter to get its pipe ready.
inline constexpr unsigned kReporterStartTimeoutMs = 2000;

// "<base><pid>" into |name|; false when it does not fit in kKernelObjectNameLength characters.
bool FormatKernelObjectName(const wchar_t* base_name, unsigned pid, std::wstring* name);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_CONSTANTS_H_
