#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_WINHTTP_TRANSPORT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_WINHTTP_TRANSPORT_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One synchronous HTTP(S) request over WinHTTP, for the minidump upload (kept apart from WinINet,
// whose header cannot share a translation unit with WinHTTP's).

// What a request waits for at most. The reporter ends only once its uploads have run: a collector
// that stalls, or answers without end, must not keep it (nor the report's file) for ever.
struct WinHttpLimits {
  int resolve_timeout_ms;
  int connect_timeout_ms;
  int send_timeout_ms;
  // Without a byte received.
  int receive_timeout_ms;
  // The reply's body is read (and dropped) up to this size, and for this long at most.
  size_t max_reply_size;
  int reply_read_limit_ms;
};
inline constexpr WinHttpLimits kMinidumpUploadLimits = {30000, 30000, 60000, 60000, 64 * 1024,
                                                        60000};

// Use: PostOverWinHttp(url, {{"Content-Type", ...}, {"Content-Encoding", "gzip"}}, body, &status).
// True when the server answered with a 2xx status; the response body is read and dropped.
bool PostOverWinHttp(const std::wstring& url, const std::wstring& user_agent,
                     const std::vector<std::pair<std::wstring, std::wstring>>& headers,
                     const std::string& body, int* status_code,
                     const WinHttpLimits& limits = kMinidumpUploadLimits);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_WINHTTP_TRANSPORT_H_
