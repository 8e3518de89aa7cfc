#include "base/test/start_process.h"

#include <cstdio>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"

namespace base::test {
namespace {

void SayOnStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool Retrying(const std::function<bool()>& start, const std::wstring& what) {
  return internal::StartRetryingOnce(start, what, &SayOnStderr);
}

}  // namespace

namespace internal {

bool StartRetryingOnce(const std::function<bool()>& start, const std::wstring& what,
                       const std::function<void(const std::string&)>& say) {
  const std::string name = WideToUTF8(what);
  for (int attempt = 1;; ++attempt) {
    if (start())
      return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_INTERNAL_ERROR && attempt == 1) {
      say("CreateProcess " + name + ": " + ErrorText(error) +
          ": the process ended before it began (Wine); starting it once more\n");
      continue;
    }
    say("CreateProcess " + name + ": " + ErrorText(error) + "\n");
    ::SetLastError(error);
    return false;
  }
}

}  // namespace internal

Process StartProcess(const CommandLine& command_line, const LaunchOptions& options) {
  return StartProcess(command_line.GetCommandLineString(), options);
}

Process StartProcess(const std::wstring& command_line, const LaunchOptions& options) {
  Process process;
  Retrying(
      [&] {
        process = LaunchProcess(command_line, options);
        return process.IsValid();
      },
      command_line);
  return process;
}

BOOL StartProcessW(const wchar_t* application_name, wchar_t* command_line,
                   SECURITY_ATTRIBUTES* process_attributes, SECURITY_ATTRIBUTES* thread_attributes,
                   BOOL inherit_handles, DWORD creation_flags, void* environment,
                   const wchar_t* current_directory, STARTUPINFOW* startup_info,
                   PROCESS_INFORMATION* process_information) {
  // The command line as given: CreateProcessW may change its buffer.
  const std::wstring given = command_line ? command_line : L"";
  return Retrying(
      [&] {
        if (command_line)
          given.copy(command_line, given.size());
        return ::CreateProcessW(application_name, command_line, process_attributes,
                                thread_attributes, inherit_handles, creation_flags, environment,
                                current_directory, startup_info, process_information) != 0;
      },
      application_name && given.empty() ? std::wstring(application_name) : given);
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code) {
  output->clear();
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
    SayOnStderr("CreatePipe: " + ErrorText(::GetLastError()) + "\n");
    return false;
  }
  win::ScopedHandle reader(read_end);
  win::ScopedHandle writer(write_end);
  LaunchOptions child_options = options;
  child_options.stdout_handle = writer.get();
  child_options.wait = false;
  const Process process = StartProcess(command_line, child_options);
  // Ours would keep the pipe open past the child's end.
  writer.Close();
  if (!process.IsValid())
    return false;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(reader.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
    output->append(buffer, read);
  int code = 0;
  if (!process.WaitForExit(&code))
    return false;
  if (exit_code)
    *exit_code = code;
  return true;
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, std::string* output,
                              int* exit_code) {
  return test::GetAppOutputWithExitCode(command_line, LaunchOptions(), output, exit_code);
}

bool GetAppOutput(const CommandLine& command_line, std::string* output) {
  int exit_code = -1;
  return test::GetAppOutputWithExitCode(command_line, output, &exit_code) && exit_code == 0;
}

std::string ErrorText(DWORD error) {
  return logging::SystemErrorCodeToString(error);
}

}  // namespace base::test
