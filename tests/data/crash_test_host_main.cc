// Stands in for an installer process in the crash reporter's tests: carries the crash client as
// every installer process does, and crashes on request in one of the ways a process can crash.
//   --crash=<kind>   access-violation | two-threads | window-proc | pure-call | terminate |
//                    invalid-parameter | child | none
// With "crash-reporter-parent-id" it is the reporter instead (the installer's road), so that the
// client's own start of a reporter can be tested. Environment:
//   VN_TEST_CRASH_SETTINGS, VN_TEST_CRASH_COUNTERS, VN_TEST_CRASH_GUID: the crash files' paths;
//   VN_TEST_REPORTER_CRASH=<kind>: the reporter crashes so once it has prepared its relaunch;
//   VN_TEST_SECONDARY_HANGS: the secondary reporter does not answer;
//   VN_TEST_SECONDARY_SEES_LINKS: the secondary reporter sees every folder as a link (a reparse
//       point), which Wine cannot make;
//   VN_TEST_SLOW_DUMP_MS=<n>: the reporter waits n ms before it serves each dump request;
//   VN_TEST_REPORTER_ENDS_IN_DUMP: the reporter ends as it begins to serve a dump request;
//   VN_TEST_DUMP_SILENCE_MS=<n>: the crashing process waits at most n ms for a reporter that says
//   nothing of its dump request (instead of the crash kit's own limit);
//   VN_TEST_REPORTER_START_MS=<n>: the client gives the reporter it starts n ms to get ready.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/path_service.h"
#include "base/test/start_process.h"
#include "base/win/wrapped_window_proc.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/crash_reporter/crash_constants.h"
#include "desktop/windows/crash_reporter/kit/exception_handler.h"
#if defined(VN_CRASH_TEST_HOST_WITH_REPORTER)
#include "desktop/windows/crash_reporter/crash_paths.h"
#include "desktop/windows/crash_reporter/crash_reporter_main.h"
#include "desktop/windows/crash_reporter/reporter_self_crash.h"
#endif

namespace {

constexpr char kCrashSwitch[] = "crash";
// Written to standard output once the client is set up: the reporter pid it reports to.
constexpr char kReadyFormat[] = "reporter=%u handler=%d\n";

unsigned ReadMilliseconds(const char* variable) {
  char value[32] = {};
  if (::GetEnvironmentVariableA(variable, value, sizeof(value)) == 0) return 0;
  return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

#if defined(VN_CRASH_TEST_HOST_WITH_REPORTER)
unsigned g_slow_dump_ms = 0;
void SlowDump() { ::Sleep(g_slow_dump_ms); }
void EndInDump() { ::TerminateProcess(::GetCurrentProcess(), 9); }
#if defined(VN_CRASH_TEST_HOST_WITH_REPORTER)
bool EveryFolderIsALink(HANDLE, DWORD* attributes) {
  *attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}
#endif
#endif

[[noreturn]] void AccessViolation() {
  *static_cast<volatile int*>(nullptr) = 1;
  std::abort();
}

HANDLE g_go = nullptr;
DWORD WINAPI CrashingThread(void*) {
  ::WaitForSingleObject(g_go, INFINITE);
  AccessViolation();
}

void TwoThreads() {
  g_go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[2];
  for (HANDLE& thread : threads) thread = ::CreateThread(nullptr, 0, &CrashingThread, nullptr, 0, nullptr);
  ::SetEvent(g_go);
  ::WaitForMultipleObjects(2, threads, TRUE, INFINITE);
}

LRESULT CALLBACK CrashingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER) AccessViolation();
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void WindowProc() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &base::win::WrappedWindowProc<&CrashingWindowProc>;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CrashTestHostWindow";
  ::RegisterClassW(&window_class);
  HWND window = ::CreateWindowW(L"CrashTestHostWindow", L"crash", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!window) std::exit(4);
  ::PostMessageW(window, WM_USER, 0, 0);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
}

// What a pure virtual function's slot holds: GCC elides the vtable of an abstract class under
// construction, so a call through it cannot be made to happen reliably.
extern "C" void __cxa_pure_virtual();

// Wine's C runtime never calls an invalid-parameter handler set through the emulation that the
// MinGW runtime offers: the handler is called as the runtime calls it.
void InvalidParameter() {
  const _invalid_parameter_handler handler = _get_invalid_parameter_handler();
  if (!handler) std::exit(5);
  handler(L"buffer != nullptr", L"memcpy_s", L"memcpy_s.c", 42, 0);
}

int RunChild(const base::CommandLine& command_line);

int Crash(const std::string& kind) {
  if (kind == "access-violation") AccessViolation();
  if (kind == "two-threads") TwoThreads();
  if (kind == "window-proc") WindowProc();
  if (kind == "pure-call") __cxa_pure_virtual();
  if (kind == "terminate") std::terminate();
  if (kind == "invalid-parameter") InvalidParameter();
  if (kind == "child") return RunChild(*base::CommandLine::ForCurrentProcess());
  return kind == "none" ? 0 : 3;
}

int RunChild(const base::CommandLine& command_line) {
  base::CommandLine child(command_line.GetProgram());
  child.AppendSwitchASCII(crash_reporter::kCrashReporterPidSwitch,
                          std::to_string(crash_reporter::GetCrashReporterPid()));
  child.AppendSwitchASCII(kCrashSwitch, "access-violation");
  std::wstring text = child.GetCommandLineString();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!base::test::StartProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &info)) {
    return 6;
  }
  ::WaitForSingleObject(info.hProcess, 60000);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  AccessViolation();
}

}  // namespace

int main() {
  base::CommandLine::Init(0, nullptr);
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  base::AtExitManager at_exit;
#if defined(VN_CRASH_TEST_HOST_WITH_REPORTER)
  // The installer registers no provider for the crash files' path keys; the tests give them here.
  for (const auto& [variable, key] : {std::pair{L"VN_TEST_CRASH_SETTINGS", FILE_CRASH_SETTINGS},
                                      std::pair{L"VN_TEST_CRASH_COUNTERS", FILE_CRASH_COUNTERS},
                                      std::pair{L"VN_TEST_CRASH_GUID", FILE_CRASH_GUID}}) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(variable, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) base::PathService::Override(key, base::FilePath(path));
  }
  if (command_line.HasSwitch(crash_reporter::kCrashReporterParentIdSwitch)) {
    crash_reporter::InstallReporterCrashHandlers();
    if (command_line.HasSwitch(crash_reporter::kCrashReporterExceptionInfoSwitch)) {
      // A secondary reporter that does not answer for longer than anybody may wait for it (it
      // then ends by itself).
      if (::GetEnvironmentVariableW(L"VN_TEST_SECONDARY_HANGS", nullptr, 0) > 0) {
        ::Sleep(25000);
        return 0;
      }
      if (::GetEnvironmentVariableW(L"VN_TEST_SECONDARY_SEES_LINKS", nullptr, 0) > 0)
        crash_reporter::SetFolderAttributesReaderForTesting(&EveryFolderIsALink);
      crash_reporter::HandleReporterCrash();
      return 0;
    }
    // A reporter that crashes as soon as it has prepared its relaunch.
    char reporter_crash[32] = {};
    if (::GetEnvironmentVariableA("VN_TEST_REPORTER_CRASH", reporter_crash,
                                  sizeof(reporter_crash)) > 0) {
      crash_reporter::PrepareReporterRelaunch(false);
      Crash(reporter_crash);
    }
    g_slow_dump_ms = ReadMilliseconds("VN_TEST_SLOW_DUMP_MS");
    if (g_slow_dump_ms) crash_reporter::SetDumpRequestHookForTesting(&SlowDump);
    if (::GetEnvironmentVariableW(L"VN_TEST_REPORTER_ENDS_IN_DUMP", nullptr, 0) > 0)
      crash_reporter::SetDumpRequestHookForTesting(&EndInDump);
    return crash_reporter::RunCrashReporterServer() == 0 ? 0 : 1;
  }
#endif
  crash_reporter::DisableExceptionSwallowing();
  crash_reporter::SetReporterStartTimeoutForTesting(ReadMilliseconds("VN_TEST_REPORTER_START_MS"));
  if (crash_reporter::EnsureCrashReporter()) crash_reporter::InstallCrashHandler();
  const unsigned silence_ms = ReadMilliseconds("VN_TEST_DUMP_SILENCE_MS");
  if (silence_ms && crash_kit::GetCurrentExceptionHandler())
    crash_kit::GetCurrentExceptionHandler()->set_dump_request_timeout_ms(silence_ms);
  crash_reporter::SetInstallerCrashKeys();
  std::printf(kReadyFormat, crash_reporter::GetCrashReporterPid(),
              crash_reporter::IsCrashHandlerInstalled() ? 1 : 0);
  std::fflush(stdout);

  return Crash(command_line.GetSwitchValueASCII(kCrashSwitch));
}
