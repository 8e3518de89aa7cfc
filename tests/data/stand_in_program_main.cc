// Stands in for the programs of the sample browser package: the browser, "launcher.exe", the
// installer helpers and component installers. It records how it was started and does what the
// installer relies on, nothing more.
//
// Each setting below is read from VN_STAND_IN_<SETTING>_<NAME> first, where NAME is the program's
// file name without ".exe", in upper case ("VARNU", "LAUNCHER", "SAMPLE_INSTALLER"), then from
// VN_STAND_IN_<SETTING>, so that one program of a chain can be told apart from the others:
//   LOG         a file to which the command line is appended (UTF-8, one line ending in "\n")
//   EXIT_CODE   the exit code (0 when unset)
//   WAIT_EVENT  the name of a manual-reset event to wait for before exiting (at most one minute),
//               for a program that must keep running while a test does something
//   INTERNAL_VERSION, STREAM   what it prints (without a line end) when started with
//               "--internal-version" or "--stream", as a downloaded installer answers its version
//               check; nothing when unset
//   COPY_AS     a file name: it copies itself beside itself under that name, as a component's
//               self-extracting archive puts the component's installer beside it
//   RUN         a command line that it runs with its own arguments appended, unless it was asked
//               for its version, and waits for (at most one minute); its exit code becomes the
//               stand-in's, as a downloaded installer of a newer build hands over to the real one
// Started with "--installfolder=<folder>" and without "--uninstall", as a component installer is,
// it copies itself into that folder, where the installer looks for it at uninstallation.

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/scoped_handle.h"

namespace {

constexpr DWORD kLongestWaitMs = 60 * 1000;

std::wstring GetVariable(const std::wstring& name) {
  wchar_t value[4096];
  const DWORD length =
      ::GetEnvironmentVariableW(name.c_str(), value, static_cast<DWORD>(std::size(value)));
  return length && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

std::wstring GetSetting(const std::wstring& program_name, const wchar_t* setting) {
  const std::wstring general = std::wstring(L"VN_STAND_IN_") + setting;
  const std::wstring own = GetVariable(general + L"_" + program_name);
  return own.empty() ? GetVariable(general) : own;
}

// The file name without its extension, in upper case.
std::wstring ProgramName(const base::FilePath& program) {
  std::wstring name = program.BaseName().RemoveExtension().value();
  for (wchar_t& c : name) {
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return name;
}

bool AppendLine(const std::wstring& path, const std::string& line) {
  // Programs of one chain may write at once: appends of whole lines, with sharing.
  base::win::ScopedHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.is_valid() &&
         ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written,
                     nullptr) &&
         written == line.size();
}

}  // namespace

int wmain() {
  const base::CommandLine command_line = base::CommandLine::FromString(::GetCommandLineW());
  wchar_t own_path[MAX_PATH];
  const DWORD own_length = ::GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  if (own_length == 0 || own_length >= MAX_PATH)
    return 100;
  const base::FilePath self(std::wstring(own_path, own_length));
  const std::wstring name = ProgramName(self);

  const std::wstring log = GetSetting(name, L"LOG");
  if (!log.empty() && !AppendLine(log, base::WideToUTF8(::GetCommandLineW()) + "\n"))
    return 101;

  for (const auto& [query, setting] :
       {std::pair{"internal-version", L"INTERNAL_VERSION"}, std::pair{"stream", L"STREAM"}}) {
    if (!command_line.HasSwitch(query))
      continue;
    const std::string answer = base::WideToUTF8(GetSetting(name, setting));
    DWORD written = 0;
    if (!answer.empty() &&
        (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), answer.data(),
                      static_cast<DWORD>(answer.size()), &written, nullptr) ||
         written != answer.size())) {
      return 104;
    }
  }

  const std::wstring copy_as = GetSetting(name, L"COPY_AS");
  if (!copy_as.empty() && !base::CopyFile(self, self.DirName().Append(copy_as)))
    return 105;

  const base::FilePath install_folder = command_line.GetSwitchValuePath("installfolder");
  if (!install_folder.empty() && !command_line.HasSwitch("uninstall")) {
    if (!base::CreateDirectory(install_folder) ||
        !base::CopyFile(self, install_folder.Append(self.BaseName().value()))) {
      return 102;
    }
  }

  const std::wstring run = GetSetting(name, L"RUN");
  if (!run.empty() && !command_line.HasSwitch("internal-version") &&
      !command_line.HasSwitch("stream")) {
    std::wstring child = run + L" " + command_line.GetArgumentsString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!base::test::StartProcessW(nullptr, child.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process)) {
      return 106;
    }
    ::CloseHandle(process.hThread);
    base::win::ScopedHandle owned(process.hProcess);
    DWORD exit_code = 107;
    if (::WaitForSingleObject(owned.get(), kLongestWaitMs) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(owned.get(), &exit_code)) {
      return 107;
    }
    return static_cast<int>(exit_code);
  }

  const std::wstring event_name = GetSetting(name, L"WAIT_EVENT");
  if (!event_name.empty()) {
    base::win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    if (!event.is_valid() || ::WaitForSingleObject(event.get(), kLongestWaitMs) != WAIT_OBJECT_0)
      return 103;
  }
  return std::wcstol(GetSetting(name, L"EXIT_CODE").c_str(), nullptr, 10);
}
