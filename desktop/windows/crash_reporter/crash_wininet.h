#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_WININET_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_WININET_H_

// Only for the crash-id request and the crash-log upload: <wininet.h> cannot share a translation
// unit with <winhttp.h>.
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

// The functions of wininet.dll that the crash uploads call. wininet.dll is not one of Windows' known
// DLLs, so it is loaded from the system folder by full path instead of being imported.
struct CrashWininet {
  decltype(&::InternetOpenW) internet_open;
  decltype(&::InternetConnectW) internet_connect;
  decltype(&::HttpOpenRequestW) http_open_request;
  decltype(&::HttpAddRequestHeadersW) http_add_request_headers;
  decltype(&::HttpSendRequestW) http_send_request;
  decltype(&::HttpQueryInfoW) http_query_info;
  decltype(&::InternetReadFile) internet_read_file;
  decltype(&::InternetSetOptionW) internet_set_option;
  decltype(&::InternetCloseHandle) internet_close_handle;
  decltype(&::InternetCrackUrlW) internet_crack_url;

  // All of them, looked up once; nullptr when the library or a function is missing.
  static const CrashWininet* Get();
};

// Closes a WinINet handle when it goes out of scope.
class ScopedInternetHandle {
 public:
  explicit ScopedInternetHandle(HINTERNET handle) : handle_(handle) {}
  ScopedInternetHandle(const ScopedInternetHandle&) = delete;
  ScopedInternetHandle& operator=(const ScopedInternetHandle&) = delete;
  ~ScopedInternetHandle();
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// A crash server address split for InternetConnect and HttpOpenRequest.
struct CrashServerAddress {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  // With the query.
  std::wstring path;
};

// False when the address cannot be split, a part is too long (scheme 16, host 256, path with its
// query 256 characters), or the scheme is not exactly "https" or "http".
bool SplitCrashServerAddress(const std::wstring& address, CrashServerAddress* split);

// The status code of a sent request, from its text of at most 3 digits; 0 when it cannot be read.
int QueryStatusCode(const CrashWininet& wininet, HINTERNET request);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_WININET_H_
