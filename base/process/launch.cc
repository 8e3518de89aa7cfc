/*
 * Starts child processes on Windows through CreateProcessW and collects their standard output.
 * LaunchProcess turns LaunchOptions into a STARTUPINFOEXW: standard handles, an optional handle
 * list that limits what the child inherits, an environment block derived from the parent's, and
 * creation flags. Scoped helpers release handles and the attribute list, and restore temporarily
 * set inherit flags, on every return path. The GetAppOutput functions give the child the write end
 * of a fresh pipe as stdout, close their own copy, then read until the pipe ends. The timeout
 * variant polls instead and ends the child when time or output runs out.
 */
#include "base/process/launch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/logging.h"

namespace base {
namespace {

struct EnvironmentNameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    // Passing TRUE makes the ordinal comparison ignore case, so "Path" and "PATH" are one key in
    // the map.
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

using EnvironmentMap = std::map<std::wstring, std::wstring, EnvironmentNameLess>;

EnvironmentMap CurrentEnvironment() {
  EnvironmentMap environment;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block)
    return environment;
  // The block holds NUL-terminated entries and ends with an empty one; stepping past wcslen + 1
  // characters reaches the next entry.
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // Names may start with '=' (the per-drive current directories "=C:=C:\dir").
    const size_t equals = text.find(L'=', 1);
    // An entry with no '=' after its first character has no value and is skipped.
    if (equals == std::wstring_view::npos)
      continue;
    // If two entries differ only in case, the later one overwrites the earlier.
    environment[std::wstring(text.substr(0, equals))] = std::wstring(text.substr(equals + 1));
  }
  ::FreeEnvironmentStringsW(block);
  return environment;
}

// The parent's environment with |changes| applied, as a sorted, double-NUL-terminated block.
std::wstring BuildEnvironmentBlock(const std::map<std::wstring, std::wstring>& changes) {
  EnvironmentMap environment = CurrentEnvironment();
  for (const auto& [name, value] : changes) {
    // An empty value removes the variable rather than setting it empty; erase uses the map's
    // case-insensitive comparator, so "path" removes "PATH".
    if (value.empty())
      environment.erase(name);
    else
      environment[name] = value;
  }
  std::wstring block;
  // The map's order gives the block its sorted order.
  for (const auto& [name, value] : environment) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  block += L'\0';
  // With entries, the last entry's NUL and the one added above make the double NUL. With none, the
  // block holds one NUL so far, and this adds the second.
  if (environment.empty())
    block += L'\0';
  return block;
}

// Console handles of Windows 7 are not kernel handles: they cannot be inherited through a handle
// list, and console children get them anyway.
bool IsConsolePseudoHandle(HANDLE handle) {
  // Only the two low bits of the value are tested.
  return (reinterpret_cast<uintptr_t>(handle) & 3) == 3;
}

bool IsUsableHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Marks handles inheritable for the duration of a launch and restores their flags afterwards.
class ScopedInheritable {
 public:
  explicit ScopedInheritable(const std::vector<HANDLE>& handles) {
    for (HANDLE handle : handles) {
      DWORD flags = 0;
      // Handles whose flags cannot be read are left alone.
      if (!::GetHandleInformation(handle, &flags))
        continue;
      if (!(flags & HANDLE_FLAG_INHERIT) &&
          ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        // Only handles this object made inheritable are recorded, so handles that were already
        // inheritable stay that way afterwards.
        changed_.push_back(handle);
      }
    }
  }
  ScopedInheritable(const ScopedInheritable&) = delete;
  ScopedInheritable& operator=(const ScopedInheritable&) = delete;
  ~ScopedInheritable() {
    for (HANDLE handle : changed_)
      ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }

 private:
  std::vector<HANDLE> changed_;
};

class ScopedAttributeList {
 public:
  ScopedAttributeList() = default;
  ScopedAttributeList(const ScopedAttributeList&) = delete;
  ScopedAttributeList& operator=(const ScopedAttributeList&) = delete;
  ~ScopedAttributeList() {
    if (initialized_)
      ::DeleteProcThreadAttributeList(get());
  }

  // |handles| must outlive the list.
  bool InitWithHandleList(std::vector<HANDLE>* handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_ = std::make_unique<char[]>(size);
    if (!::InitializeProcThreadAttributeList(get(), 1, 0, &size))
      return false;
    initialized_ = true;
    // The attribute stores a pointer into |handles|, which is why the vector must outlive the
    // list.
    return ::UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles->data(),
                                       handles->size() * sizeof(HANDLE), nullptr, nullptr) != 0;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
  }

 private:
  std::unique_ptr<char[]> buffer_;
  bool initialized_ = false;
};

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Close(); }
  void Close() {
    // Both null and INVALID_HANDLE_VALUE mean there is nothing to close.
    if (IsUsableHandle(handle_))
      ::CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  HANDLE* receive() { return &handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

LaunchOptions::LaunchOptions() = default;
LaunchOptions::LaunchOptions(const LaunchOptions&) = default;
LaunchOptions& LaunchOptions::operator=(const LaunchOptions&) = default;
LaunchOptions::~LaunchOptions() = default;

Process LaunchProcess(const CommandLine& command_line, const LaunchOptions& options) {
  return LaunchProcess(command_line.GetCommandLineString(), options);
}

Process LaunchProcess(const std::wstring& command_line, const LaunchOptions& options) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  DWORD creation_flags = 0;

  if (options.start_hidden) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  if (options.no_console_window)
    creation_flags |= CREATE_NO_WINDOW;
  // CreateProcessW does not write through lpDesktop.
  if (options.set_desktop)
    startup.StartupInfo.lpDesktop = const_cast<wchar_t*>(options.desktop.c_str());

  std::vector<HANDLE> inherited;
  // STARTF_USESTDHANDLES makes the child take all three handles from startup info, so any handle
  // not given falls back to the parent's own.
  if (options.stdin_handle || options.stdout_handle || options.stderr_handle) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput =
        options.stdin_handle ? options.stdin_handle : ::GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput =
        options.stdout_handle ? options.stdout_handle : ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError =
        options.stderr_handle ? options.stderr_handle : ::GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                          startup.StartupInfo.hStdError}) {
      if (IsUsableHandle(handle) && !IsConsolePseudoHandle(handle))
        inherited.push_back(handle);
    }
  }
  for (HANDLE handle : options.handles_to_inherit) {
    if (IsUsableHandle(handle))
      inherited.push_back(handle);
  }
  // Sorting and dropping duplicates lists a handle given as both stdout and stderr only once.
  std::sort(inherited.begin(), inherited.end());
  inherited.erase(std::unique(inherited.begin(), inherited.end()), inherited.end());

  ScopedAttributeList attributes;
  // A handle list is used only when inheritance is otherwise off; with inherit_handles the child
  // gets every inheritable handle.
  if (!options.inherit_handles && !inherited.empty()) {
    if (!attributes.InitWithHandleList(&inherited)) {
      // Saved before logging and restored after it, as at the CreateProcess failure below.
      const DWORD error = ::GetLastError();
      PLOG(ERROR) << "cannot limit the handles the child inherits";
      ::SetLastError(error);
      return Process();
    }
    // cb grows to the extended structure only when an attribute list is attached.
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = attributes.get();
    creation_flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::wstring environment;
  if (!options.environment.empty()) {
    environment = BuildEnvironmentBlock(options.environment);
    creation_flags |= CREATE_UNICODE_ENVIRONMENT;
  }

  // CreateProcessW may write into the command line buffer.
  std::wstring writable_command_line = command_line;
  PROCESS_INFORMATION info = {};
  BOOL created;
  {
    // The listed handles are made inheritable only for the CreateProcessW call, and their flags
    // are restored as soon as this block ends.
    ScopedInheritable inheritable(inherited);
    // Inheritance is requested whenever a handle list exists, since the list only restricts which
    // inheritable handles pass.
    created = ::CreateProcessW(
        nullptr, writable_command_line.data(), nullptr, nullptr,
        options.inherit_handles || !inherited.empty(), creation_flags,
        environment.empty() ? nullptr : environment.data(),
        options.current_directory.empty() ? nullptr : options.current_directory.value().c_str(),
        &startup.StartupInfo, &info);
  }
  if (!created) {
    const DWORD error = ::GetLastError();
    PLOG(ERROR) << "CreateProcess " << command_line;
    // Logging may change it (the system debug log does, under Wine).
    ::SetLastError(error);
    return Process();
  }
  ::CloseHandle(info.hThread);
  Process process(info.hProcess);
  if (options.wait)
    ::WaitForSingleObject(process.Handle(), INFINITE);
  return process;
}

bool GetAppOutput(const CommandLine& command_line, std::string* output) {
  int exit_code = -1;
  // Succeeds only when the child ran and exited with code 0.
  return GetAppOutputWithExitCode(command_line, output, &exit_code) && exit_code == 0;
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, std::string* output, int* exit_code) {
  return GetAppOutputWithExitCode(command_line, LaunchOptions(), output, exit_code);
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code) {
  // Uses LaunchProcess as the start function; the StartFunction overload lets a caller replace how
  // the child is started.
  return GetAppOutputWithExitCode(
      command_line, options, output, exit_code,
      [](const CommandLine& line, const LaunchOptions& launch_options) {
        return LaunchProcess(line, launch_options);
      });
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code, const StartFunction& start) {
  output->clear();
  // Not inheritable: only this child gets the write end, through the launch's handle list.
  ScopedHandle read_end;
  ScopedHandle write_end;
  if (!::CreatePipe(read_end.receive(), write_end.receive(), nullptr, 0)) {
    PLOG(ERROR) << "CreatePipe";
    return false;
  }

  LaunchOptions child_options = options;
  child_options.stdout_handle = write_end.get();
  // Waiting before reading could block forever: a child stuck on a full pipe never exits.
  child_options.wait = false;
  Process process = start(command_line, child_options);
  // Our copy of the write end would keep the pipe open past the child's end.
  write_end.Close();
  if (!process.IsValid())
    return false;

  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    // ReadFile ends with an error or zero bytes once every write end is closed, which ends the
    // loop.
    if (!::ReadFile(read_end.get(), buffer, sizeof(buffer), &read, nullptr) || read == 0)
      break;
    output->append(buffer, read);
  }
  int code = 0;
  // The wait follows the end of the pipe; exit_code may be null.
  if (!process.WaitForExit(&code))
    return false;
  if (exit_code)
    *exit_code = code;
  return true;
}

namespace {

// How often the pipe of a program with a time limit is emptied and its end looked for.
constexpr DWORD kOutputPollIntervalMs = 20;

// Appends what |pipe| holds now, without blocking on it, up to one read past |max_output|.
void DrainPipe(HANDLE pipe, size_t max_output, std::string* output) {
  // The size is checked before each read, so output stops at most one buffer past max_output.
  while (output->size() <= max_output) {
    DWORD available = 0;
    // Reads only what PeekNamedPipe reports, so ReadFile returns at once instead of blocking.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
      return;
    char buffer[4096];
    DWORD read = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &read, nullptr) ||
        read == 0) {
      return;
    }
    output->append(buffer, read);
  }
}

}  // namespace

bool GetAppOutputWithTimeout(const CommandLine& command_line, const LaunchOptions& options,
                             TimeDelta timeout, size_t max_output, std::string* output,
                             int* exit_code) {
  output->clear();
  ScopedHandle read_end;
  ScopedHandle write_end;
  if (!::CreatePipe(read_end.receive(), write_end.receive(), nullptr, 0)) {
    PLOG(ERROR) << "CreatePipe";
    return false;
  }
  LaunchOptions child_options = options;
  child_options.stdout_handle = write_end.get();
  child_options.wait = false;
  Process process = LaunchProcess(command_line, child_options);
  write_end.Close();
  if (!process.IsValid())
    return false;

  // The deadline counts from after the launch.
  const TimeTicks deadline = TimeTicks::Now() + timeout;
  for (;;) {
    // The pipe is only ever read when it holds something: a grandchild that inherited the other
    // end cannot keep this waiting.
    DrainPipe(read_end.get(), max_output, output);
    if (output->size() > max_output) {
      LOG(ERROR) << "Too much output from " << command_line.GetCommandLineString();
      break;
    }
    // The 20 ms wait both paces the polling and notices the child's exit.
    const DWORD wait = ::WaitForSingleObject(process.Handle(), kOutputPollIntervalMs);
    if (wait == WAIT_OBJECT_0) {
      // What it wrote just before it ended.
      DrainPipe(read_end.get(), max_output, output);
      // Exceeding the output limit counts as failure even after a normal exit.
      if (output->size() > max_output)
        return false;
      int code = 0;
      // A zero timeout suffices because the process has already ended; this call only collects its
      // exit code.
      if (!process.WaitForExitWithTimeout(std::chrono::milliseconds(0), &code))
        return false;
      if (exit_code)
        *exit_code = code;
      return true;
    }
    if (wait != WAIT_TIMEOUT) {
      PLOG(ERROR) << "WaitForSingleObject";
      break;
    }
    if (TimeTicks::Now() >= deadline) {
      LOG(ERROR) << "No end in time of " << command_line.GetCommandLineString();
      break;
    }
  }
  // Waited for: the caller may want to move or delete the program's file next.
  process.Terminate(1, /*wait=*/true);
  return false;
}

}  // namespace base
