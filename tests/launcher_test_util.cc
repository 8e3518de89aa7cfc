/*
 * Helpers for the launcher tests: the paths of the test programs in the test executable's folder,
 * a guard that sets an environment variable for a scope, and readers of the log files those
 * programs append to. WaitForLines and DeleteWhenFree poll every 20 ms up to the shared
 * kProgramsBound, because the programs end or write on their own schedule. SplitCommandLine and
 * HasArgument turn one recorded log line back into the arguments the program saw.
 */
#include "tests/launcher_test_util.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"

namespace launcher_test {

// The folder of the running test executable; every program path below is built from it.
base::FilePath BinDir() {
  base::FilePath dir;
  base::PathService::Get(base::DIR_EXE, &dir);
  return dir;
}

base::FilePath SignedStandIn() {
  return BinDir().Append(L"testdata\\launcher\\signed_stand_in.exe");
}

base::FilePath OtherSignerStandIn() {
  return BinDir().Append(L"testdata\\launcher\\other_signer_stand_in.exe");
}

base::FilePath UnsignedStandIn() { return BinDir().Append(L"test_stand_in_program.exe"); }

base::FilePath GuiBrowser() { return BinDir().Append(L"test_gui_browser.exe"); }

// Saves the current value before setting the new one, so the destructor can put it back; a
// variable read back with length zero counts as unset and is removed again at the end.
ScopedVariable::ScopedVariable(const std::wstring& name, const std::wstring& value) : name_(name) {
  wchar_t saved[4096];
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), saved, 4096);
  had_value_ = length > 0 && length < 4096;
  if (had_value_)
    saved_.assign(saved, length);
  ::SetEnvironmentVariableW(name.c_str(), value.c_str());
}

// Passing nullptr deletes the variable, undoing a set of one that did not exist before.
ScopedVariable::~ScopedVariable() {
  ::SetEnvironmentVariableW(name_.c_str(), had_value_ ? saved_.c_str() : nullptr);
}

std::vector<std::string> ReadLines(const base::FilePath& path) {
  std::string text;
  std::vector<std::string> lines;
  if (!base::ReadFileToString(path, &text))
    return lines;
  // Splits on '\n' and drops a final empty piece: "a\r\nb\n" gives {"a", "b"}, while "a\n\nb"
  // keeps the blank middle line as {"a", "", "b"}.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    // Strips the '\r' of Windows line ends, so lines written either way compare the same.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// How long the waits below give programs started by the launcher. They end as soon as the programs
// have done their part: the bound is for programs that never do, and is far above what a busy machine
// takes (starting a program under the emulator took more than 10 s there).
constexpr std::chrono::seconds kProgramsBound(120);

// Rereads the whole file every 20 ms. At the deadline it returns what it has, which may be fewer
// than |count| lines, so callers check the size themselves.
std::vector<std::string> WaitForLines(const base::FilePath& path, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kProgramsBound;
  std::vector<std::string> lines = ReadLines(path);
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = ReadLines(path);
  }
  return lines;
}

// Deletion fails while a running program still holds a file below |path|, so it is retried until
// the shared bound, and then false is returned.
bool DeleteWhenFree(const base::FilePath& path) {
  const auto deadline = std::chrono::steady_clock::now() + kProgramsBound;
  while (!base::DeletePathRecursively(path)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Uses the Windows quoting rules that programs apply to their own command line. The UTF-8 record
// is widened first, and a failed split gives an empty vector.
std::vector<std::wstring> SplitCommandLine(const std::string& recorded) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(base::UTF8ToWide(recorded).c_str(), &count);
  std::vector<std::wstring> result;
  if (argv) {
    // CommandLineToArgvW returns one block, so a single LocalFree after copying the strings
    // releases all of it.
    result.assign(argv, argv + count);
    ::LocalFree(argv);
  }
  return result;
}

// Compares whole arguments, case-sensitively, so "--silent" does not match "--silent=1".
bool HasArgument(const std::string& line, const std::wstring& argument) {
  const std::vector<std::wstring> argv = SplitCommandLine(line);
  return std::find(argv.begin(), argv.end(), argument) != argv.end();
}

}  // namespace launcher_test
