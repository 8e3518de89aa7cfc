/*
 * Reads network limits for the test engine from an environment variable and overrides the defaults
 * with them. ParseNetworkSettings splits the text on ';' into trimmed, non-empty "name=number"
 * entries. It writes each one into the matching field of NetworkSettings, so a later entry for the
 * same name wins. ApplyNetworkSettingsFromEnvironment reads the variable and parses it. Only on
 * success does it place the result in a ScopedNetworkSettingsForTesting owned by the caller.
 */
#include "desktop/windows/installer/network_settings_from_environment.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"

bool ParseNetworkSettings(std::wstring_view text, NetworkSettings* settings, std::string* problem) {
  for (const std::wstring& entry :
       base::SplitString(text, L";", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // Only the text before the first '=' is the name, so "connect_ms =5" has the name "connect_ms
    // " and is reported as unknown.
    const size_t equals = entry.find(L'=');
    const std::wstring name = entry.substr(0, equals);
    int64_t value = 0;
    // The range 0 to 0x7fffffff keeps the casts to int and uint32_t below exact. Example:
    // "retries=3" gives max_retries 3, and "retries=-1" is rejected.
    if (equals == std::wstring::npos || !base::StringToInt64(entry.substr(equals + 1), &value) ||
        value < 0 || value > 0x7fffffff) {
      *problem = "Bad network setting \"" + base::WideToUTF8(entry) + "\"";
      // Entries before the bad one have already changed *settings.
      return false;
    }
    const base::TimeDelta time = base::TimeDelta::FromMilliseconds(value);
    if (name == L"connect_ms") {
      settings->connect_timeout = time;
    } else if (name == L"send_ms") {
      settings->send_timeout = time;
    } else if (name == L"receive_ms") {
      settings->receive_timeout = time;
    } else if (name == L"min_transfer_bytes") {
      settings->min_transfer_bytes = static_cast<uint32_t>(value);
    } else if (name == L"min_transfer_window_ms") {
      settings->min_transfer_window = time;
    } else if (name == L"retries") {
      settings->max_retries = static_cast<int>(value);
    } else if (name == L"retry_delay_ms") {
      settings->retry_delay = time;
    } else if (name == L"max_reply") {
      settings->max_reply_size = static_cast<uint32_t>(value);
    } else if (name == L"max_download") {
      settings->max_download_size = static_cast<uint32_t>(value);
    } else if (name == L"overrides_limit_ms") {
      settings->overrides_limit = time;
    } else {
      *problem = "Unknown network setting \"" + base::WideToUTF8(entry) + "\"";
      return false;
    }
  }
  return true;
}

bool ApplyNetworkSettingsFromEnvironment(
    std::unique_ptr<ScopedNetworkSettingsForTesting>* scoped, std::string* problem) {
  // With no buffer, the call returns the size needed including the terminating null, or 0 when the
  // variable is not set.
  const DWORD size = ::GetEnvironmentVariableW(kNetworkSettingsVariable, nullptr, 0);
  if (size == 0) return true;
  std::vector<wchar_t> buffer(size);
  // Here the call returns the length without the null. A variable that is set but empty gives size
  // 1 and length 0, which parses to the defaults.
  const DWORD length = ::GetEnvironmentVariableW(kNetworkSettingsVariable, buffer.data(), size);
  NetworkSettings settings;
  if (!ParseNetworkSettings(std::wstring_view(buffer.data(), length), &settings, problem))
    return false;
  *scoped = std::make_unique<ScopedNetworkSettingsForTesting>(settings);
  return true;
}
