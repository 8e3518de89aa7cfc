#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_REPORTER_SELF_CRASH_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_REPORTER_SELF_CRASH_H_

#include <windows.h>

#include <cstdint>
#include <string>

#include "desktop/windows/crash_reporter/exception_info_block.h"

// A crash of the reporter itself: the crashed reporter starts a second one, which reports it.
namespace crash_reporter {

// Registry value under HKCU\<company key>: FILETIME of the last reporter crash that was uploaded.
inline constexpr wchar_t kLastReporterCrashValue[] = L"Last crash in crash reporter";
// The longest a crashed reporter waits for its secondary reporter.
inline constexpr DWORD kSecondaryReporterWaitMs = 20000;

// The reporter's crash handlers: unhandled exceptions, invalid parameters, pure calls (and GCC's
// abort path for both of the latter).
void InstallReporterCrashHandlers();
// Builds the secondary reporter's command line and the exception event ahead of any crash.
void PrepareReporterRelaunch(bool minidump);
// The secondary reporter's command line for a reporter run from |program|.
std::wstring BuildReporterRelaunchCommandLine(const std::wstring& program, uintptr_t block_address,
                                              DWORD parent_pid, bool minidump);
// Starts the secondary reporter and waits (bounded) until it has read this process.
void RelaunchReporterForCrash();
// The secondary reporter's whole run.
void HandleReporterCrash();

// Whole days since the last uploaded reporter crash; false when unknown or in the future.
bool GetDaysSinceLastReporterCrash(uint32_t* days);
bool GetDaysSinceLastReporterCrashAt(const FILETIME& now, uint32_t* days);
void StoreLastReporterCrashTime(const SYSTEMTIME& time);
// Lets the crashed reporter |pid| go.
void SignalReporterExceptionHandled(DWORD pid);

// For the tests: the prepared command line, and the block's address in this process.
const std::wstring& GetReporterRelaunchCommandLine();
const ExceptionInfoBlock* GetReporterExceptionInfoBlock();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_REPORTER_SELF_CRASH_H_
