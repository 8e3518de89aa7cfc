// Stands in for the browser where the launcher starts it: a GUI program whose message loop runs, so
// that the launcher's wait for the browser to become idle has something to wait for. It appends two
// lines to the file named by VN_STAND_IN_LOG_<NAME> (NAME: its file name without ".exe", in upper
// case) or else VN_STAND_IN_LOG: its command line, then "desktop: " and the desktop name of its
// start-up information ("(none)" when it names none). Then it shows no window and ends shortly.

#include <windows.h>

#include <string>

#include "base/strings/utf_string_conversions.h"

namespace {

constexpr UINT kLifetimeMs = 300;

std::wstring Variable(const std::wstring& name) {
  wchar_t value[4096];
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value, 4096);
  return length && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::wstring OwnName() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  name = name.substr(name.find_last_of(L'\\') + 1);
  name = name.substr(0, name.rfind(L'.'));
  for (wchar_t& c : name) {
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return name;
}

void Record(const std::string& text) {
  std::wstring log = Variable(L"VN_STAND_IN_LOG_" + OwnName());
  if (log.empty())
    log = Variable(L"VN_STAND_IN_LOG");
  if (log.empty())
    return;
  HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  const std::string desktop =
      startup.lpDesktop ? base::WideToUTF8(startup.lpDesktop) : std::string("(none)");
  Record(base::WideToUTF8(::GetCommandLineW()) + "\ndesktop: " + desktop + "\n");
  ::SetTimer(nullptr, 0, kLifetimeMs, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER)
      break;
    ::DispatchMessageW(&message);
  }
  return 0;
}
