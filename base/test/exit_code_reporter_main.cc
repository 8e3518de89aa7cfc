// tools/wine_run.sh starts every program of the build through this one:
//   exit_code_reporter.exe PROGRAM [ARGS...]
// It runs PROGRAM with the rest of its own command line, word for word, on the same standard handles,
// and ends with PROGRAM's exit code. A Unix parent sees only the low byte of a Windows exit code, so
// a program that could not load (c0000135) or died of an exception (c0000005) looked like any other
// failure; here the whole code is printed, in hex too, whenever it is not 0.
//
// The program and every process it starts run in a job that ends them all when this process goes
// without a word (CTest ends an entry that ran past its time limit with SIGKILL): Windows processes
// outlive their parent, and a hung test left running held the locks, windows and events that the
// next entries waited for. A program that ends by itself leaves what it started running, as before.
//
// It ends by terminating itself rather than through ExitProcess: under Wine, ExitProcess ends the Unix
// process with the C library's exit(), whose last step (ld.so's _dl_fini) checks its list of loaded
// libraries and, when that check fails, ends the process with 127 whatever the program's code was.
// Terminating itself ends the Unix process with _exit() and the same code, after the output is flushed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The command line after its first word, as Windows splits the program's name off (quotes, no
// escapes), with the blanks before the next word dropped.
const wchar_t* SkipFirstWord(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"')
      ++line;
    if (*line)
      ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t')
      ++line;
  }
  while (*line == L' ' || *line == L'\t')
    ++line;
  return line;
}

// The script passes the program as a Unix path; the prefix's drive Z: is the Unix root.
std::wstring ToWindowsPath(std::wstring path) {
  if (path.empty() || path[0] != L'/')
    return path;
  for (wchar_t& c : path) {
    if (c == L'/')
      c = L'\\';
  }
  return L"Z:" + path;
}

int Run() {
  const wchar_t* rest = SkipFirstWord(::GetCommandLineW());
  const wchar_t* after_program = SkipFirstWord(rest);
  std::wstring program(rest, after_program - rest);
  while (!program.empty() && (program.back() == L' ' || program.back() == L'\t'))
    program.pop_back();
  if (program.size() >= 2 && program.front() == L'"' && program.back() == L'"')
    program = program.substr(1, program.size() - 2);
  if (program.empty()) {
    std::fprintf(stderr, "exit_code_reporter: no program to run\n");
    return 125;
  }
  program = ToWindowsPath(program);

  std::wstring command_line = L"\"" + program + L"\"";
  if (*after_program)
    command_line += L" " + std::wstring(after_program);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job && !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                        sizeof(limits))) {
    ::CloseHandle(job);
    job = nullptr;
  }
  // The program shares this one's console, as it would have had it been started from Unix itself:
  // without one, each console program that it starts would get a console of its own.
  // No application name: a bare name such as "start" or "cmd" is looked for as Windows does.
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE,
                        job ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &process)) {
    const DWORD error = ::GetLastError();
    // As the logs write a failed start (tools/wine_run.sh looks for one that never began).
    std::fprintf(stderr, "exit_code_reporter: CreateProcess %ls: system error %lu (0x%lX)\n",
                 program.c_str(), error, error);
    return 125;
  }
  if (job) {
    // Without the job the program runs as it would have before.
    if (!::AssignProcessToJobObject(job, process.hProcess))
      std::fprintf(stderr, "exit_code_reporter: no job for %ls: system error %lu\n",
                   program.c_str(), ::GetLastError());
    ::ResumeThread(process.hThread);
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  if (job) {
    // The program ended by itself: what it left running is its business.
    limits.BasicLimitInformation.LimitFlags = 0;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    ::CloseHandle(job);
  }
  DWORD code = 1;
  if (!::GetExitCodeProcess(process.hProcess, &code)) {
    std::fprintf(stderr, "exit_code_reporter: no exit code of %ls: system error %lu\n",
                 program.c_str(), ::GetLastError());
    code = 125;
  } else if (code != 0) {
    std::fprintf(stderr, "exit_code_reporter: %ls ended with exit code %lu (0x%08lx)\n",
                 program.c_str(), code, code);
  }
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main() {
  const int code = Run();
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  return code;
}
