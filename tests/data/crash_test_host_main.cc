// Stands in for an installer process in the crash reporter's tests: carries the crash client as
// every installer process does, and crashes on request in one of the ways a process can crash.
//   --crash=<kind>   access-violation | two-threads | window-proc | pure-call | terminate |
//                    invalid-parameter | child | none
// With "crash-reporter-parent-id" it is the reporter instead (the installer's road), so that the
// client's own start of a reporter can be tested.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/win/wrapped_window_proc.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/crash_reporter/crash_constants.h"
#if defined(VN_CRASH_TEST_HOST_WITH_REPORTER)
#include "desktop/windows/crash_reporter/crash_reporter_main.h"
#include "desktop/windows/crash_reporter/reporter_self_crash.h"
#endif

namespace {

constexpr char kCrashSwitch[] = "crash";
// Written to standard output once the client is set up: the reporter pid it reports to.
constexpr char kReadyFormat[] = "reporter=%u handler=%d\n";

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

struct Base;
void CallPure(Base* object);
struct Base {
  Base() { CallPure(this); }
  virtual ~Base() = default;
  virtual void Pure() = 0;
};
void CallPure(Base* object) { object->Pure(); }
struct Derived : Base {
  void Pure() override {}
};

void InvalidParameter() {
  // The C runtime's own check of a parameter that must not be null.
  char buffer[4];
  volatile size_t size = 0;
  if (memcpy_s(buffer, size, nullptr, 4) != 0) {
    // A runtime that returned an error instead of calling the handler.
    std::exit(5);
  }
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
  if (!::CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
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
  if (command_line.HasSwitch(crash_reporter::kCrashReporterParentIdSwitch)) {
    crash_reporter::InstallReporterCrashHandlers();
    if (command_line.HasSwitch(crash_reporter::kCrashReporterExceptionInfoSwitch)) {
      crash_reporter::HandleReporterCrash();
      return 0;
    }
    return crash_reporter::RunCrashReporterServer() == 0 ? 0 : 1;
  }
#endif
  crash_reporter::DisableExceptionSwallowing();
  if (crash_reporter::EnsureCrashReporter()) crash_reporter::InstallCrashHandler();
  crash_reporter::SetInstallerCrashKeys();
  std::printf(kReadyFormat, crash_reporter::GetCrashReporterPid(),
              crash_reporter::IsCrashHandlerInstalled() ? 1 : 0);
  std::fflush(stdout);

  const std::string kind = command_line.GetSwitchValueASCII(kCrashSwitch);
  if (kind == "access-violation") AccessViolation();
  if (kind == "two-threads") TwoThreads();
  if (kind == "window-proc") WindowProc();
  if (kind == "pure-call") Derived derived;
  if (kind == "terminate") std::terminate();
  if (kind == "invalid-parameter") InvalidParameter();
  if (kind == "child") return RunChild(command_line);
  return kind == "none" ? 0 : 3;
}
