#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_CLIENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_CLIENT_H_

#include <windows.h>

#include <string_view>

#include "base/command_line.h"

// The crash client of every installer process that is not the reporter itself.
namespace crash_reporter {

class CrashKeyRegistry;

// Stops Windows from swallowing exceptions raised inside callbacks (window procedures).
void DisableExceptionSwallowing();
// Finds the reporter named on the command line or starts one; true when this process has one.
bool EnsureCrashReporter();
// Starts a reporter for this process and waits (bounded) until its pipe is ready; its pid or 0.
unsigned LaunchCrashReporter();

// Replaces kReporterStartTimeoutMs for the process (0 puts it back).
void SetReporterStartTimeoutForTesting(unsigned milliseconds);
// This program with its switches and arguments, plus "crash-reporter-parent-id" = own pid.
base::CommandLine BuildCrashReporterCommandLine();
// "crash-reporter-pid" of the process's command line; 0 when absent or not a 32-bit number.
unsigned ReadCrashReporterPidSwitch();
unsigned GetCrashReporterPid();
void SetCrashReporterPid(unsigned pid);
// Connects the exception handler to the reporter's pipe; without a reporter, nothing.
void InstallCrashHandler();
void SetInstallerCrashKeys();
// Whether the exception handler is connected.
bool IsCrashHandlerInstalled();

// The kit's filter: only the first crashing thread is reported; later ones sleep for good.
bool FilterFirstException(void* context, EXCEPTION_POINTERS* pointers, void* assertion);
// The filter of a window procedure that raised: dump through the reporter, then end with exit code 1.
int DumpAndTerminate(EXCEPTION_POINTERS* pointers);

void SetCrashKeyInRegistry(std::string_view name, std::string_view value);
void ClearCrashKeyInRegistry(std::string_view name);
// The process's registry, or null before it is made.
CrashKeyRegistry* GetCrashKeyRegistry();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_CLIENT_H_
