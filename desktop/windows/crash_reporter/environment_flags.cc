/*
 * Reads process environment variables as wide text and turns them into flags and strings for the
 * crash reporter. ReadVariable tells an unset variable apart from one set to empty text, and
 * GetBool relies on that difference. The other readers return empty text in both cases.
 */
#include "desktop/windows/crash_reporter/environment_flags.h"

#include <windows.h>

#include <vector>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_constants.h"
#include "desktop/windows/installer/service/product_info.h"

namespace crash_reporter {

namespace {

// Returns whether the variable is set. The value is empty when the variable is unset, set but
// empty, or changed between the two reads.
bool ReadVariable(std::string_view name, std::wstring* value) {
  const std::wstring wide_name = base::UTF8ToWide(name);
  // With no buffer, the returned size includes the terminator.
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // Set but empty also reads as size 0; either way there is no text.
    value->clear();
    return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  std::vector<wchar_t> buffer(size);
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
  // A length at or above size means the value grew after the first call. It is then treated as
  // unset, because the length is nonzero.
  if (length == 0 || length >= size) {
    value->clear();
    return length == 0 && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  value->assign(buffer.data(), length);
  return true;
}

}  // namespace

bool EnvironmentFlags::GetBool(std::string_view name, bool default_value) {
  std::wstring value;
  if (!ReadVariable(name, &value)) return default_value;
  const std::string text = base::WideToUTF8(value);
  // A variable that is set to any other text, including empty text, gives false rather than the
  // default.
  return text == "1" || base::EqualsCaseInsensitiveASCII(text, "yes") ||
         base::EqualsCaseInsensitiveASCII(text, "true");
}

std::string EnvironmentFlags::GetString(std::string_view name) {
  std::wstring value;
  ReadVariable(name, &value);
  return base::WideToUTF8(value);
}

std::string GetCrashEnvVarName(std::string_view name) {
  // Upper-cases the product name and joins it with an underscore; a product "app" and the name
  // "LOG" give "APP_LOG".
  std::string result = base::ToUpperASCII(ProductInfo::GetProductName());
  result += '_';
  result += name;
  return result;
}

std::wstring GetCrashLogDirFromEnv() {
  std::wstring value;
  ReadVariable(kCrashLogDirVar, &value);
  return value;
}

}  // namespace crash_reporter
