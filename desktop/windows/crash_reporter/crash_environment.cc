/*
 * Reads crash settings from the environment. A size-then-read loop fetches a value, GetBool maps
 * it to a flag, and GetCrashEnvVarName builds a name prefixed with the upper-case product name.
 */
#include "desktop/windows/crash_reporter/crash_environment.h"

#include <windows.h>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/branding_config.h"

namespace {

// False when the variable is unset.
bool ReadVariable(std::wstring_view name, std::wstring* value) {
  const std::wstring key(name);
  value->clear();
  ::SetLastError(ERROR_SUCCESS);
  DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  // A zero size counts as unset only when the error is not-found; any other error counts as set,
  // with an empty value.
  if (size == 0) return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // The value can change between the two calls; retry with the new size.
  for (int attempt = 0; attempt < 3; ++attempt) {
    value->resize(size);
    const DWORD length = ::GetEnvironmentVariableW(key.c_str(), value->data(), size);
    if (length == 0) {
      value->clear();
      return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    // On success the length excludes the terminator and is below the buffer size. A length at or
    // above the size is the new required size: a value that grew to 10 characters returns 11.
    if (length < size) {
      value->resize(length);
      return true;
    }
    size = length;
  }
  // If three reads all find the value grown, the variable is treated as unset.
  value->clear();
  return false;
}

}  // namespace

// static
bool EnvironmentFlags::GetBool(std::wstring_view name, bool default_value) {
  std::wstring value;
  // An unset variable keeps the default; a set value that matches none of the accepted words gives
  // false.
  if (!ReadVariable(name, &value)) return default_value;
  return value == L"1" || base::EqualsCaseInsensitiveASCII(value, L"yes") ||
         base::EqualsCaseInsensitiveASCII(value, L"true");
}

// static
std::wstring EnvironmentFlags::GetString(std::wstring_view name) {
  std::wstring value;
  ReadVariable(name, &value);
  return value;
}

std::wstring GetCrashEnvVarName(std::wstring_view suffix) {
  return base::ToUpperASCII(base::UTF8ToWide(BrandingConfig::GetProductName())) + L"_" +
         std::wstring(suffix);
}
