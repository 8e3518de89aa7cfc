/*
 * Runs a program and captures its standard output through an anonymous pipe, parses dotted version
 * text into integers, and checks a parsed version against a required first number and a minimum
 * second number. The three functions share no state. ParseVersion produces the vector that
 * MeetsVersionRequirement takes.
 */
#include "legacy_installer/version_probe.h"

#include <windows.h>

#include <climits>

namespace brenlo {

bool RunAndCaptureOutput(const std::wstring& command_line, std::string* text) {
  // The pipe handles are created inheritable so that the write end can become the child's standard
  // output.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  // Only the write end should reach the child, so the read end's inherit flag is cleared before
  // the process starts.
  if (!::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may modify the command-line buffer it is given, so it gets a writable copy
  // instead of the const argument.
  std::wstring writable = command_line;
  // The TRUE passed for handle inheritance is what hands write_end to the child. Input and error
  // are this process's own handles.
  const BOOL started = ::CreateProcessW(nullptr, &writable[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    return false;
  }
  ::CloseHandle(process.hThread);
  char buffer[1024];
  DWORD read = 0;
  // The parent's write end is already closed, so once the child exits ReadFile fails or returns 0
  // and the loop ends instead of blocking. Output longer than the 1024-byte buffer arrives in
  // several reads, each appended in order.
  while (::ReadFile(read_end, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    text->append(buffer, read);
  ::CloseHandle(read_end);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 1;
  // Whatever was read stays appended to |text| even when this returns false.
  const bool ok = ::GetExitCodeProcess(process.hProcess, &exit_code) && exit_code == 0;
  ::CloseHandle(process.hProcess);
  return ok;
}

namespace {

// The same six characters that isspace accepts in the C locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One part as strtol would read it in base 10; false when it holds no number or the number does
// not fit an int.
bool ConvertPart(const std::string& part, int* number) {
  size_t i = 0;
  while (i < part.size() && IsSpace(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && part[i] == '-') {
    negative = true;
    ++i;
  }
  const size_t digits = i;
  long long value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    value = value * 10 + (part[i] - '0');
    // The check stops before the long long can overflow. It allows INT_MAX + 1 because negation
    // turns it into INT_MIN: "-2147483648" reaches 2147483648, passes, and becomes INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  // No digit after the optional "-" means no number, as with "", "-" or "a". Characters after the
  // digits are ignored, so "4x" gives 4.
  if (i == digits) return false;
  if (negative) value = -value;
  // This rejects a positive 2147483648, which the loop's bound let through.
  if (value < INT_MIN || value > INT_MAX) return false;
  *number = static_cast<int>(value);
  return true;
}

}  // namespace

bool ParseVersion(const std::string& text, std::vector<int>* version) {
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // The part runs from |start| to the next dot, or to the end of the text when no dot is left.
    const std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!part.empty() && part[0] == '+') return false;
    int number = 0;
    if (!ConvertPart(part, &number)) return false;
    // The check keys on |version| being empty, so it tests the first number only when the caller
    // passes an empty vector. Later zeros such as the one in "1.0" are accepted.
    if (version->empty() && number == 0) return false;
    version->push_back(number);
    // A trailing dot leaves an empty last part, which ConvertPart rejects, so "1." fails.
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

bool MeetsVersionRequirement(const std::vector<int>& version, int build_number,
                             int minimum_patch) {
  // The first number must match exactly. Against (1550, 40), {1550, 41, 3} passes, while {1551,
  // 40} and {1550} fail.
  return version.size() >= 2 && version[0] == build_number && version[1] >= minimum_patch;
}

}  // namespace brenlo
