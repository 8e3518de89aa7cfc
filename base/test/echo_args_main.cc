// A child process for the process and command line tests. It prints, on stdout:
//   cwd:<current directory>
//   arg:<argument>            for every argument after the program, as Windows split them
//   env:<NAME>=<value>        for --print-env=NAME ("env:<NAME> unset" when it is not set)
// and understands --exit-code=N, --stderr=TEXT, --sleep-ms=N and --fatal-log=PATH (logs to PATH,
// then fails a CHECK). Text is UTF-8; '\', CR and LF in arguments are escaped as \\, \r and \n.

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/echo_args_escape.h"

namespace {

void WriteTo(DWORD std_handle, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(std_handle), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

}  // namespace

int main() {
  base::CommandLine::Init(0, nullptr);
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();

  std::string out;
  wchar_t cwd[MAX_PATH * 4];
  const DWORD cwd_length = ::GetCurrentDirectoryW(static_cast<DWORD>(std::size(cwd)), cwd);
  out += "cwd:" + base::WideToUTF8(std::wstring_view(cwd, cwd_length)) + "\n";

  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i)
    out += "arg:" + base::test::EscapeEchoedArg(argv[i]) + "\n";
  ::LocalFree(argv);

  if (command_line.HasSwitch("print-env")) {
    const std::wstring name = command_line.GetSwitchValueNative("print-env");
    wchar_t value[4096];
    const DWORD length =
        ::GetEnvironmentVariableW(name.c_str(), value, static_cast<DWORD>(std::size(value)));
    out += "env:" + base::WideToUTF8(name);
    out += length ? "=" + base::WideToUTF8(std::wstring_view(value, length)) : " unset";
    out += "\n";
  }
  WriteTo(STD_OUTPUT_HANDLE, out);

  if (command_line.HasSwitch("stderr"))
    WriteTo(STD_ERROR_HANDLE, command_line.GetSwitchValueASCII("stderr") + "\n");

  if (command_line.HasSwitch("sleep-ms"))
    ::Sleep(static_cast<DWORD>(std::atoi(command_line.GetSwitchValueASCII("sleep-ms").c_str())));

  if (command_line.HasSwitch("fatal-log")) {
    logging::LoggingSettings settings;
    settings.logging_dest = logging::LOG_TO_FILE;
    settings.log_file_path = command_line.GetSwitchValueNative("fatal-log");
    settings.delete_old = logging::DELETE_OLD_LOG_FILE;
    if (!logging::InitLogging(settings))
      return 100;
    LOG(INFO) << "before the check";
    CHECK(command_line.HasSwitch("no-such-switch")) << "from the helper";
    return 101;
  }

  return std::atoi(command_line.GetSwitchValueASCII("exit-code").c_str());
}
