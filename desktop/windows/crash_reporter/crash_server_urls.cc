/*
 * Resolves the two upload addresses and the user-agent suffix into process-wide strings:
 * ConfigureCrashServerUrls fills them from environment variables or branding URLs, and the getters
 * return copies. Only the crash-log address gets the e-mail query parameter, which
 * AppendEmailToCrashServerUrl builds.
 */
#include "desktop/windows/crash_reporter/crash_server_urls.h"

#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_environment.h"
#include "desktop/windows/installer/service/branding_config.h"

namespace {

// Set once before the pipe server starts, read-only afterwards.
std::wstring g_crash_log_url;
std::wstring g_minidump_url;
std::wstring g_user_agent_suffix;

// An unset variable and one set to an empty string both read as empty here, so either one falls
// back to the branding URL.
std::wstring VariableOrBrandingUrl(const wchar_t* variable, const char* branding_name) {
  std::wstring value = EnvironmentFlags::GetString(variable);
  if (!value.empty()) return value;
  return base::UTF8ToWide(BrandingConfig::GetUrl(branding_name));
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::wstring AppendEmailToCrashServerUrl(std::wstring_view address, std::wstring_view email) {
  std::string encoded;
  for (unsigned char c : base::WideToUTF8(email)) {
    if (IsUnreserved(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += base::StringPrintf("%%%02X", c);
    }
  }
  const wchar_t separator = address.find(L'?') == std::wstring_view::npos ? L'?' : L'&';
  return std::wstring(address) + separator + L"email=" + base::ASCIIToWide(encoded);
}

void ConfigureCrashServerUrls() {
  g_minidump_url = VariableOrBrandingUrl(kAlternativeCrashServerUrlVar, "crashstats_collector");
  g_crash_log_url = VariableOrBrandingUrl(kCrashServerUrlVar, "crash");
  const std::wstring email = EnvironmentFlags::GetString(GetCrashEnvVarName(kCrashEmailVarSuffix));
  if (!email.empty()) g_crash_log_url = AppendEmailToCrashServerUrl(g_crash_log_url, email);
  g_user_agent_suffix.clear();
}

std::wstring GetCrashLogServerUrl() { return g_crash_log_url; }
std::wstring GetMinidumpServerUrl() { return g_minidump_url; }
std::wstring GetCrashUploadUserAgentSuffix() { return g_user_agent_suffix; }

std::wstring CrashUploadUserAgent(const std::wstring& suffix) {
  // The suffix is appended with no separator, so a caller that wants a space must include it, as
  // in " suffix".
  return L"Breakpad/1.0 (Windows)" + suffix;
}
