/*
 * Starts a separate crash reporter process, or takes the one named on the command line, and
 * installs an out-of-process exception handler whose pipe name is formed from the reporter's pid.
 * EnsureCrashReporter must run before InstallCrashHandler, which does nothing while the stored pid
 * is 0. SetInstallerCrashKeys routes base's crash keys into the registry and fills them. The
 * handler, registry, reporter pid and first-exception flag are globals of this file.
 */
#include "desktop/windows/crash_reporter/crash_client.h"

#include <string>

#include "base/debug/crash_logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/wrapped_window_proc.h"
#include "desktop/windows/crash_reporter/crash_constants.h"
#include "desktop/windows/crash_reporter/crash_key_registry.h"
#include "desktop/windows/crash_reporter/client_key_values.h"
#include "desktop/windows/crash_reporter/crash_environment.h"
#include "desktop/windows/crash_reporter/crash_key_values.h"
#include "desktop/windows/crash_reporter/installer_crash_reporter_client.h"
#include "desktop/windows/crash_reporter/kit/exception_handler.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"

namespace crash_reporter {

namespace {

constexpr DWORD kCallbackFilterEnabled = 0x1;
using GetPolicyFunction = BOOL(WINAPI*)(LPDWORD);
using SetPolicyFunction = BOOL(WINAPI*)(DWORD);

unsigned g_reporter_pid = 0;
unsigned g_reporter_start_timeout_ms = kReporterStartTimeoutMs;
// Moved from 0 to 1 by the first thread that reaches FilterFirstException.
volatile LONG g_first_exception = 0;
crash_kit::ExceptionHandler* g_exception_handler = nullptr;
CrashKeyRegistry* g_crash_key_registry = nullptr;

// Made on first use; the installer crash reporter client is fetched before the registry is built.
CrashKeyRegistry* EnsureCrashKeyRegistry() {
  if (!g_crash_key_registry) {
    GetInstallerCrashReporterClient();
    g_crash_key_registry = new CrashKeyRegistry(GetCrashClientName());
  }
  return g_crash_key_registry;
}

bool FilterForKit(void* context, EXCEPTION_POINTERS* pointers, crash_kit::AssertionInfo* assertion) {
  return FilterFirstException(context, pointers, assertion);
}

bool DumpWritten(const wchar_t*, const wchar_t*, void*, EXCEPTION_POINTERS*,
                 crash_kit::AssertionInfo*, bool) {
  return true;
}

bool ReadUint32Switch(const base::CommandLine& command_line, const char* name, unsigned* value) {
  const std::wstring text = command_line.GetSwitchValueNative(name);
  // A missing or empty switch fails before parsing; text that is not an unsigned number fails too.
  return !text.empty() && base::StringToUint(text, value);
}

}  // namespace

void DisableExceptionSwallowing() {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return;
  const auto get_policy = reinterpret_cast<GetPolicyFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "GetProcessUserModeExceptionPolicy")));
  const auto set_policy = reinterpret_cast<SetPolicyFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetProcessUserModeExceptionPolicy")));
  DWORD flags = 0;
  // Clears only that bit and keeps the rest; if either export is missing or the read fails,
  // nothing is set.
  if (get_policy && set_policy && get_policy(&flags)) set_policy(flags & ~kCallbackFilterEnabled);
}

unsigned ReadCrashReporterPidSwitch() {
  unsigned pid = 0;
  // The result is 0 when the switch is absent or unreadable as well as when it says 0, and callers
  // treat 0 as no reporter.
  if (!ReadUint32Switch(*base::CommandLine::ForCurrentProcess(), kCrashReporterPidSwitch, &pid))
    return 0;
  return pid;
}

unsigned GetCrashReporterPid() { return g_reporter_pid; }
void SetCrashReporterPid(unsigned pid) { g_reporter_pid = pid; }

bool EnsureCrashReporter() {
  // With a negative build number no reporter is taken or started.
  if (ProductInfo::GetBuildNumber() < 0) return false;
  unsigned pid = ReadCrashReporterPidSwitch();
  // A reporter named on the command line is reused; only without one is a new reporter launched.
  // The pid, 0 on failure, is stored either way.
  if (pid == 0) pid = LaunchCrashReporter();
  SetCrashReporterPid(pid);
  return pid != 0;
}

base::CommandLine BuildCrashReporterCommandLine() {
  base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  // Passing true copies the current program too, so the reporter is this same executable with all
  // its arguments, plus the parent id.
  command_line.AppendArguments(*base::CommandLine::ForCurrentProcess(), true);
  command_line.AppendSwitchASCII(kCrashReporterParentIdSwitch,
                                 std::to_string(::GetCurrentProcessId()));
  return command_line;
}

void SetReporterStartTimeoutForTesting(unsigned milliseconds) {
  g_reporter_start_timeout_ms = milliseconds ? milliseconds : kReporterStartTimeoutMs;
}

unsigned LaunchCrashReporter() {
  std::wstring event_name;
  if (!FormatKernelObjectName(kInitEventBaseName, ::GetCurrentProcessId(), &event_name)) return 0;
  // A manual-reset event, starting unsignalled, whose name is formed from this process's id, the
  // same id the child gets as the parent id.
  base::win::ScopedHandle init_event(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  if (!init_event.is_valid()) return 0;

  std::wstring command_line = BuildCrashReporterCommandLine().GetCommandLineString();
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  PROCESS_INFORMATION process_info = {};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup_info, &process_info)) {
    return 0;
  }
  base::win::ScopedHandle process(process_info.hProcess);
  base::win::ScopedHandle thread(process_info.hThread);
  // A reporter that ends first, or is not ready in time, is none.
  const HANDLE waits[] = {init_event.get(), process.get()};
  // The event comes first, so WAIT_OBJECT_0 means it was signalled, even if the child ended at the
  // same time; the child ending first, a timeout or a failed wait give 0. The handles close on
  // return without ending the child.
  const DWORD wait = ::WaitForMultipleObjects(2, waits, FALSE, g_reporter_start_timeout_ms);
  return wait == WAIT_OBJECT_0 ? process_info.dwProcessId : 0;
}

void InstallCrashHandler() {
  // Installing twice, or with no reporter, does nothing.
  if (g_exception_handler || g_reporter_pid == 0) return;
  std::wstring pipe_name;
  if (!FormatKernelObjectName(kCrashPipeBaseName, g_reporter_pid, &pipe_name)) return;
  CrashKeyRegistry* registry = EnsureCrashKeyRegistry();
  const crash_kit::CustomClientInfo custom_info = registry->GetCustomInfo();
  auto* handler = new crash_kit::ExceptionHandler(
      L"", &FilterForKit, &DumpWritten, nullptr, crash_kit::ExceptionHandler::HANDLER_ALL,
      /*dump_type=*/0, pipe_name.c_str(), g_reporter_pid, &custom_info);
  // A handler that does not run out of process is discarded, leaving none installed.
  if (!handler->IsOutOfProcess()) {
    delete handler;
    return;
  }
  handler->set_handle_debug_exceptions(true);
  g_exception_handler = handler;
  // Exceptions raised inside window procedures go to DumpAndTerminate.
  base::win::SetWinProcExceptionFilter(&DumpAndTerminate);
}

bool IsCrashHandlerInstalled() { return g_exception_handler != nullptr; }

bool FilterFirstException(void*, EXCEPTION_POINTERS*, void*) {
  // The compare-exchange lets exactly one caller move the flag from 0 to 1 and return true.
  if (::InterlockedCompareExchange(&g_first_exception, 1, 0) != 0) {
    // Only the first crashing thread is reported; the process ends with it.
    ::Sleep(INFINITE);
  }
  return true;
}

int DumpAndTerminate(EXCEPTION_POINTERS* pointers) {
  // Without a handler no dump is written; TerminateProcess on its own process does not return when
  // it succeeds, so the return below is reached only if it fails.
  if (g_exception_handler) g_exception_handler->WriteMinidumpForException(pointers);
  ::TerminateProcess(::GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

CrashKeyRegistry* GetCrashKeyRegistry() { return g_crash_key_registry; }

// Keys set before the registry exists are dropped.
void SetCrashKeyInRegistry(std::string_view name, std::string_view value) {
  if (g_crash_key_registry) g_crash_key_registry->SetKey(name, value);
}

void ClearCrashKeyInRegistry(std::string_view name) {
  if (g_crash_key_registry) g_crash_key_registry->ClearKey(name);
}

void SetInstallerCrashKeys() {
  EnsureCrashKeyRegistry();
  // The registry is made first and the reporting functions are set next, so every SetCrashKeyValue
  // below reaches it; RegisterCrashKeys runs before any value is set.
  base::debug::SetCrashKeyReportingFunctions(&SetCrashKeyInRegistry, &ClearCrashKeyInRegistry);
  GetInstallerCrashReporterClient()->RegisterCrashKeys();

  using base::debug::SetCrashKeyValue;
  SetCrashKeyValue("BuildID", GetBuildId());
  SetCrashKeyValue("ReleaseChannel", GetReleaseChannel());
  SetCrashKeyValue("ProductName", BrandingConfig::GetCrashUploadProductName());
  SetCrashKeyValue("symbols-package",
                   GetSymbolsPackage(base::CommandLine::ForCurrentProcess()->GetProgram().value()));
  SetCrashKeyValue("UBN", std::to_string(ProductInfo::GetBuildNumber()));
  SetCrashKeyValue("exception_policy", GetExceptionPolicyKeyValue());
  SetCrashKeyValue("is_wow64", GetIsWow64KeyValue());
  SetCrashKeyValue("modules", GetModulesKeyValue());
  const std::wstring email = EnvironmentFlags::GetString(GetCrashEnvVarName(kCrashEmailVarSuffix));
  // Optional keys are set only when their environment variable is non-empty.
  if (!email.empty()) SetCrashKeyValue("Email", base::WideToUTF8(email));
  const std::wstring vnauto_test = EnvironmentFlags::GetString(kCrashReporterTestVar);
  // The test variable wins: Origin becomes "VnAuto" and the origin variable is not read.
  if (!vnauto_test.empty()) {
    SetCrashKeyValue("vnauto_test", base::WideToUTF8(vnauto_test));
    SetCrashKeyValue("Origin", "VnAuto");
  } else {
    const std::wstring origin = EnvironmentFlags::GetString(kCrashOriginVar);
    if (!origin.empty()) SetCrashKeyValue("Origin", base::WideToUTF8(origin));
  }
}

}  // namespace crash_reporter
