// Stands in for the installer's backend process in the tests of the installer runner. Started by
// the runner as the package's "installer.exe" or as the running program with "wait-for-package",
// it writes down what it got and then follows a script.
//
// The record (a UTF-8 file named by the environment variable VN_TEST_BACKEND_RECORD) has one
// "<key> <value>" line for each of:
//   exe <own path>, pid <own id>,
//   arg <argument>                 every argument after the program, as Windows split them (with
//                                  '\', CR and LF escaped as \\, \r and \n),
//   inherited <type>:<name>        every inheritable handle found in the process (named objects
//                                  with their full object name),
//   proc-handle type=<type> access=<hex> alive=<0|1> parent=<0|1|unknown>
//                                  the handle of "initial-proc-handle": its object type, its
//                                  access, whether a zero wait on it times out, and whether it is
//                                  the same process as "initial-pid" (or "proc-handle unparsable"),
//   interrupted-event <missing|set|unset>, package-ready-event <missing|set|unset>
//                                  the installation's events, opened by name as a backend does,
// and then a line for each step of the script that waits (see below).
//
// The script (VN_TEST_BACKEND_SCRIPT) is a list of steps separated by ';':
//   send:started | send:new_main:<0|1> | send:returned | send:total:<n> | send:step |
//   send:error:<code>[:<text>] | send:success
//                      an installer message through an IpcSender to the installation's mailslot
//                      (the error's path is the "installfolder" value, its text <text> or, without
//                      one, "scripted error"),
//   wait-interrupted   waits for the interrupted event or the end of the initial process;
//   wait-package-ready waits for the package-ready event, the interrupted event or the end of the
//                      initial process;
//   wait-event:<name>  waits for the event of that name (made by the test) or the end of the
//                      initial process;
//                      each records "woke <package-ready|interrupted|event|parent-ended|timeout>".
//                      The script goes on when the wait ended as the step asked; otherwise the
//                      program ends: with 3 when interrupted (a backend cancels then), 4 after a
//                      time-out, 5 when the initial process ended.
//   set-event:<name>   sets the event of that name (made by the test), so that the test knows how
//                      far the script has come; records "set-event <ok|missing>";
//   record-interrupted records "interrupted <set|unset|missing>": whether the runner has
//                      interrupted the installation by now;
//   exit:<code>        ends the program with that code, once the messages sent are written.
// Without an exit step the program ends with 0.

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/echo_args_escape.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_sender.h"
#include "desktop/windows/installer/process_handle_switch.h"

namespace {

namespace switches = installer::switches;

// Long enough for a loaded machine; a test that does not signal fails on the record instead of
// hanging.
constexpr DWORD kWaitTimeoutMs = 30000;

constexpr int kExitInterrupted = 3;
constexpr int kExitTimeout = 4;
constexpr int kExitParentEnded = 5;

std::wstring GetEnvironment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

class Record {
 public:
  explicit Record(const std::wstring& path)
      : file_(path.empty() ? nullptr : _wfopen(path.c_str(), L"wb")) {}
  ~Record() {
    if (file_)
      fclose(file_);
  }
  void Line(const std::string& key, const std::string& value) {
    if (!file_)
      return;
    const std::string line = key + " " + value + "\n";
    fwrite(line.data(), 1, line.size(), file_);
    fflush(file_);
  }

 private:
  FILE* file_;
};

using NtQueryObjectFunction = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, void*, ULONG,
                                                ULONG*);

NtQueryObjectFunction GetNtQueryObject() {
  return reinterpret_cast<NtQueryObjectFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
}

// The object's type name (2) or object name (1), empty when it cannot be had.
std::string QueryObjectText(HANDLE handle, int information_class) {
  alignas(8) char buffer[4096];
  ULONG length = 0;
  if (GetNtQueryObject()(handle, static_cast<OBJECT_INFORMATION_CLASS>(information_class), buffer,
                         sizeof(buffer), &length) != 0) {
    return std::string();
  }
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
  return base::WideToUTF8(std::wstring(text->Buffer, text->Length / sizeof(wchar_t)));
}

ACCESS_MASK QueryGrantedAccess(HANDLE handle) {
  PUBLIC_OBJECT_BASIC_INFORMATION information = {};
  ULONG length = 0;
  if (GetNtQueryObject()(handle, ObjectBasicInformation, &information, sizeof(information),
                         &length) != 0) {
    return 0;
  }
  return information.GrantedAccess;
}

void RecordInheritedHandles(Record& record) {
  for (uintptr_t value = 4; value < 0x4000; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (::GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT))
      record.Line("inherited", QueryObjectText(handle, 2) + ":" + QueryObjectText(handle, 1));
  }
}

void RecordProcessHandle(Record& record, const base::CommandLine& command_line,
                         HANDLE* initial_process) {
  HANDLE handle = nullptr;
  if (!ParseProcessHandleSwitch(command_line.GetSwitchValueNative(switches::kInitialProcHandle),
                                &handle)) {
    record.Line("proc-handle", "unparsable");
    return;
  }
  *initial_process = handle;
  const char* parent = "unknown";
  using CompareFunction = BOOL(WINAPI*)(HANDLE, HANDLE);
  // Windows 10 and later.
  auto compare = reinterpret_cast<CompareFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
  unsigned pid = 0;
  if (compare &&
      base::StringToUint(command_line.GetSwitchValueNative(switches::kInitialPid), &pid)) {
    const HANDLE opened = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (opened) {
      parent = compare(handle, opened) ? "1" : "0";
      ::CloseHandle(opened);
    }
  }
  char access[16];
  std::snprintf(access, sizeof(access), "%08lX", QueryGrantedAccess(handle));
  record.Line("proc-handle",
              "type=" + QueryObjectText(handle, 2) + " access=" + access +
                  " alive=" + (::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT ? "1" : "0") +
                  " parent=" + parent);
}

HANDLE OpenEventAndRecord(Record& record, const char* key, const std::wstring& name) {
  const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  record.Line(key, !event                                             ? "missing"
                   : ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? "set"
                                                                      : "unset");
  return event;
}

std::unique_ptr<base::Pickle> MakeMessage(const std::string& step, const base::FilePath& folder) {
  const std::vector<std::string> parts = base::SplitString(step, ":", base::KEEP_WHITESPACE,
                                                           base::SPLIT_WANT_ALL);
  int value = 0;
  if (parts.size() > 1 && !base::StringToInt(parts[1], &value))
    return nullptr;
  if (parts[0] == "started")
    return CreateInstallerMessage(IPC_MESSAGE_STARTED);
  if (parts[0] == "new_main") {
    auto message = CreateInstallerMessage(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS);
    message->WriteBool(value != 0);
    return message;
  }
  if (parts[0] == "returned")
    return CreateInstallerMessage(IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS);
  if (parts[0] == "total") {
    auto message = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
    message->WriteInt(value);
    return message;
  }
  if (parts[0] == "step")
    return CreateInstallerMessage(IPC_MESSAGE_STEP);
  if (parts[0] == "error") {
    // The text is the rest of the step, ':' included.
    const size_t code_end = parts.size() > 2 ? step.find(':', parts[0].size() + 1) : step.npos;
    return CreateInstallerErrorMessage(
        value, folder.value(), code_end == step.npos ? "scripted error" : step.substr(code_end + 1));
  }
  if (parts[0] == "success")
    return CreateInstallerMessage(IPC_MESSAGE_SUCCESS);
  return nullptr;
}

}  // namespace

int main() {
  base::CommandLine::Init(0, nullptr);
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  base::SingleThreadTaskExecutor executor;
  Record record(GetEnvironment(L"VN_TEST_BACKEND_RECORD"));

  wchar_t exe[MAX_PATH * 4];
  const DWORD exe_length = ::GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
  record.Line("exe", base::test::EscapeEchoedArg(std::wstring(exe, exe_length)));
  record.Line("pid", std::to_string(::GetCurrentProcessId()));
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i)
    record.Line("arg", base::test::EscapeEchoedArg(argv[i]));
  ::LocalFree(argv);
  RecordInheritedHandles(record);
  HANDLE initial_process = nullptr;
  RecordProcessHandle(record, command_line, &initial_process);

  // Opened first, as a backend does: the runner may close its own handles at any time after.
  const base::FilePath folder = command_line.GetSwitchValuePath(switches::kInstallFolder);
  const HANDLE interrupted =
      OpenEventAndRecord(record, "interrupted-event", GetInstallationInterruptedEventName(folder));
  const HANDLE package_ready =
      OpenEventAndRecord(record, "package-ready-event", GetPackageReadyEventName(folder));

  IpcSender sender;
  if (!sender.Connect(GetInstallerMailslotName(folder)))
    return 1;

  for (const std::string& step :
       base::SplitString(base::WideToUTF8(GetEnvironment(L"VN_TEST_BACKEND_SCRIPT")), ";",
                         base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    if (step.rfind("send:", 0) == 0) {
      std::unique_ptr<base::Pickle> message = MakeMessage(step.substr(5), folder);
      if (!message)
        return 2;
      sender.Send(std::move(message));
    } else if (step == "wait-interrupted" || step == "wait-package-ready" ||
               step.rfind("wait-event:", 0) == 0) {
      std::vector<HANDLE> handles;
      std::vector<std::string> names;
      const base::win::ScopedHandle test_event(
          step.rfind("wait-event:", 0) == 0
              ? ::OpenEventW(SYNCHRONIZE, FALSE, base::UTF8ToWide(step.substr(11)).c_str())
              : nullptr);
      std::string wanted = "interrupted";
      if (step == "wait-package-ready") {
        wanted = "package-ready";
        if (package_ready) {
          handles.push_back(package_ready);
          names.push_back(wanted);
        }
      } else if (test_event.is_valid()) {
        wanted = "event";
        handles.push_back(test_event.get());
        names.push_back(wanted);
      }
      if (interrupted && wanted != "event") {
        handles.push_back(interrupted);
        names.push_back("interrupted");
      }
      if (initial_process) {
        handles.push_back(initial_process);
        names.push_back("parent-ended");
      }
      const DWORD result = handles.empty()
                               ? WAIT_TIMEOUT
                               : ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                          handles.data(), FALSE, kWaitTimeoutMs);
      const size_t index = result - WAIT_OBJECT_0;
      const std::string woke = index < names.size() ? names[index] : "timeout";
      record.Line("woke", woke);
      if (woke != wanted) {
        sender.Close();
        return woke == "interrupted" ? kExitInterrupted
               : woke == "parent-ended" ? kExitParentEnded
                                        : kExitTimeout;
      }
    } else if (step.rfind("set-event:", 0) == 0) {
      const base::win::ScopedHandle event(
          ::OpenEventW(EVENT_MODIFY_STATE, FALSE, base::UTF8ToWide(step.substr(10)).c_str()));
      record.Line("set-event", event.is_valid() && ::SetEvent(event.get()) ? "ok" : "missing");
    } else if (step == "record-interrupted") {
      record.Line("interrupted", !interrupted ? "missing"
                                 : ::WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0
                                     ? "set"
                                     : "unset");
    } else if (step.rfind("exit:", 0) == 0) {
      int code = 0;
      if (!base::StringToInt(step.substr(5), &code))
        return 2;
      sender.Close();
      return code;
    } else {
      return 2;
    }
  }
  sender.Close();
  return 0;
}
