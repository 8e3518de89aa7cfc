#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_WINHTTP_TRANSPORT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_WINHTTP_TRANSPORT_H_

#include <string>
#include <utility>
#include <vector>

// One synchronous HTTP(S) request over WinHTTP, for the minidump upload (kept apart from WinINet,
// whose header cannot share a translation unit with WinHTTP's).
//
// Use: PostOverWinHttp(url, {{"Content-Type", ...}, {"Content-Encoding", "gzip"}}, body, &status).
// True when the server answered with a 2xx status; the response body is read and dropped.
bool PostOverWinHttp(const std::wstring& url, const std::wstring& user_agent,
                     const std::vector<std::pair<std::wstring, std::wstring>>& headers,
                     const std::string& body, int* status_code);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_WINHTTP_TRANSPORT_H_
