// Stands in for the browser where the launcher starts it: a GUI program whose message loop runs, so
// that the launcher's wait for the browser to become idle has something to wait for, and it has
// written down how it was started by then. Settings are read from VN_STAND_IN_<SETTING>_<NAME>
// (NAME: its file name without ".exe", in upper case) first, then from VN_STAND_IN_<SETTING>:
//   LOG          a file to which its command line is appended (UTF-8, one line ending in "\n")
//   DESKTOP_LOG  a file to which the desktop name of its start-up information is appended, one
//                line ("(none)" when it names none)
//   LIFETIME_MS  how long its message loop runs before it ends; unset, it ends right after it has
//                written down how it was started, before it ever waits for input, so that a
//                launcher's wait for it to become idle ends only when it has ended (an installer
//                test may uninstall right after the installation started the browser)
// It shows no window.

#include <windows.h>

#include <cwchar>
#include <string>

#include "base/strings/utf_string_conversions.h"

namespace {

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

std::wstring Setting(const wchar_t* setting) {
  const std::wstring general = std::wstring(L"VN_STAND_IN_") + setting;
  const std::wstring own = Variable(general + L"_" + OwnName());
  return own.empty() ? Variable(general) : own;
}

void Record(const wchar_t* setting, const std::string& text) {
  const std::wstring log = Setting(setting);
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
  Record(L"LOG", base::WideToUTF8(::GetCommandLineW()) + "\n");
  Record(L"DESKTOP_LOG", desktop + "\n");
  const std::wstring lifetime = Setting(L"LIFETIME_MS");
  if (lifetime.empty())
    return 0;
  ::SetTimer(nullptr, 0, static_cast<UINT>(std::wcstoul(lifetime.c_str(), nullptr, 10)), nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER)
      break;
    ::DispatchMessageW(&message);
  }
  return 0;
}
