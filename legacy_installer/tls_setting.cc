/*
 * When the current user's SecureProtocols setting lacks the TLS 1.0 bit, turns it on and starts
 * the host again, so that a new process reads the changed setting.
 */
#include "legacy_installer/tls_setting.h"

#include <windows.h>

#include <string>

namespace brenlo {

namespace {

constexpr wchar_t kInternetSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kSecureProtocols[] = L"SecureProtocols";
constexpr DWORD kDefaultSecureProtocols = 0x20;
constexpr DWORD kTls10 = 0x80;

}  // namespace

bool RestartHost() {
  std::wstring command_line = ::GetCommandLineW();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

bool EnsureTls10Enabled(RestartHostFunction restart) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return true;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof(value);
  const LONG read = ::RegQueryValueExW(key, kSecureProtocols, nullptr, &type,
                                       reinterpret_cast<BYTE*>(&value), &size);
  ::RegCloseKey(key);
  if (read == ERROR_FILE_NOT_FOUND) {
    // A missing value counts as 0x20, so turning on the bit writes 0xA0.
    value = kDefaultSecureProtocols;
  } else if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) {
    // A value of another type or size is left alone and the run goes on.
    return true;
  }
  // The TLS 1.0 bit itself decides: a value with only later protocols (0x800) is large but
  // does not allow TLS 1.0.
  if (value & kTls10) return true;

  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS) {
    // Reading was allowed but writing is not: the run stops without a restart.
    return false;
  }
  value |= kTls10;
  const LONG written = ::RegSetValueExW(key, kSecureProtocols, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&value), sizeof(value));
  ::RegCloseKey(key);
  // The result is false even when the write or the restart fails, so the run stops whenever the
  // bit was off.
  if (written == ERROR_SUCCESS) restart();
  return false;
}

}  // namespace brenlo
