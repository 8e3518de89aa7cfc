#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SERVER_URLS_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SERVER_URLS_H_

#include <string>
#include <string_view>

// The two addresses that the reporter talks to: the crash server (crash id and text crash logs) and
// the crash collector (minidumps).
//
// Use: the reporter calls ConfigureCrashServerUrls() once before its pipe server starts; the uploads
// read the getters afterwards from any thread. The crash server address is VARNU_CRASH_SERVER_URL or
// the branding URL "crash", with "email=<the crash e-mail, percent-encoded>" added to its query when
// the crash e-mail variable is set; the collector is VARNU_ALTERNATIVE_CRASH_SERVER_URL or the
// branding URL "crashstats_collector".
void ConfigureCrashServerUrls();

std::wstring GetCrashLogServerUrl();
std::wstring GetMinidumpServerUrl();
// Added to the uploads' user agent; empty in this program.
std::wstring GetCrashUploadUserAgentSuffix();

// The user agent of the crash uploads: "Breakpad/1.0 (Windows)" and |suffix|.
std::wstring CrashUploadUserAgent(const std::wstring& suffix);

// |address| with "email=" and |email| (UTF-8 bytes percent-encoded but for letters, digits and
// "-._~") added as a query parameter: after '?' when the address has no query yet, else after '&'.
std::wstring AppendEmailToCrashServerUrl(std::wstring_view address, std::wstring_view email);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_SERVER_URLS_H_
