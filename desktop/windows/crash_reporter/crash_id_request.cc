/*
 * Asks the crash server for a crash id over WinINet. RequestCrashId opens the session, connection
 * and request handles in order, each closed by its scoped holder, and adds the optional headers.
 * It then sends a GET without following redirects and takes the id from the Location header of a
 * 303 reply. A 503 becomes kCrashServerBusy, so callers can tell a busy server from other
 * failures.
 */
#include "desktop/windows/crash_reporter/crash_id_request.h"

#include "base/logging.h"
#include "desktop/windows/crash_reporter/crash_server_urls.h"
#include "desktop/windows/crash_reporter/crash_wininet.h"

namespace {

constexpr int kStatusSeeOther = 303;
constexpr int kStatusServiceUnavailable = 503;

// A header line; CR and LF are left out of the value so that a crash-key value cannot add headers
// of its own.
std::wstring HeaderLine(std::wstring_view name, std::wstring_view value) {
  std::wstring line(name);
  line += L": ";
  for (wchar_t c : value) {
    if (c != L'\r' && c != L'\n') line += c;
  }
  return line + L"\r\n";
}

bool ReadLocation(const CrashWininet& wininet, HINTERNET request, std::wstring* location) {
  std::wstring buffer(64, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    // HttpQueryInfo counts in bytes. On ERROR_INSUFFICIENT_BUFFER the size holds the bytes needed,
    // so the buffer grows to that many characters plus one: 200 bytes gives 101.
    if (wininet.http_query_info(request, HTTP_QUERY_LOCATION, buffer.data(), &size, nullptr)) {
      buffer.resize(size / sizeof(wchar_t));
      location->swap(buffer);
      return true;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
  }
  return false;
}

}  // namespace

int RequestCrashId(std::wstring_view url_key, std::wstring_view origin, std::wstring* crash_id,
                   std::wstring* location, int timeout_ms) {
  const CrashWininet* wininet = CrashWininet::Get();
  CrashServerAddress address;
  // Without WinINet or a usable address, the function fails before any handle is opened.
  if (!wininet || !SplitCrashServerAddress(GetCrashLogServerUrl(), &address)) {
    LOG(ERROR) << "Crash id request: unusable crash server address";
    return kCrashIdFailed;
  }
  ScopedInternetHandle internet(
      wininet->internet_open(CrashUploadUserAgent(GetCrashUploadUserAgentSuffix()).c_str(),
                             INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!internet) return kCrashIdFailed;
  ScopedInternetHandle connection(wininet->internet_connect(internet.get(), address.host.c_str(),
                                                            address.port, nullptr, nullptr,
                                                            INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return kCrashIdFailed;
  // Auto redirect is off so that the 303 reply and its Location header reach this code instead of
  // being followed.
  DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES;
  if (address.secure) flags |= INTERNET_FLAG_SECURE;
  ScopedInternetHandle request(wininet->http_open_request(
      connection.get(), L"GET", address.path.c_str(), nullptr, nullptr, nullptr, flags, 0));
  if (!request) return kCrashIdFailed;

  // A zero or negative timeout leaves WinINet's own defaults in place.
  if (timeout_ms > 0) {
    DWORD timeout = static_cast<DWORD>(timeout_ms);
    // The reply wait is bounded as well: a server that accepts and never answers must not hold the
    // crashed client's report for minutes.
    for (DWORD option : {static_cast<DWORD>(INTERNET_OPTION_CONNECT_TIMEOUT),
                         static_cast<DWORD>(INTERNET_OPTION_SEND_TIMEOUT),
                         static_cast<DWORD>(INTERNET_OPTION_RECEIVE_TIMEOUT)}) {
      wininet->internet_set_option(request.get(), option, &timeout, sizeof(timeout));
    }
  }
  const std::pair<const wchar_t*, std::wstring_view> headers[] = {{L"X-Varnu-Crash-URL", url_key},
                                                                  {L"X-Origin", origin}};
  for (const auto& [name, value] : headers) {
    // An empty value sends no header at all.
    if (value.empty()) continue;
    const std::wstring line = HeaderLine(name, value);
    if (!wininet->http_add_request_headers(request.get(), line.c_str(),
                                           static_cast<DWORD>(line.size()),
                                           HTTP_ADDREQ_FLAG_ADD_IF_NEW)) {
      return kCrashIdFailed;
    }
  }
  if (!wininet->http_send_request(request.get(), nullptr, 0, nullptr, 0)) {
    PLOG(WARNING) << "Crash id request not sent";
    return kCrashIdFailed;
  }
  const int status = QueryStatusCode(*wininet, request.get());
  if (status == kStatusServiceUnavailable) return kCrashServerBusy;
  if (status != kStatusSeeOther) {
    LOG(WARNING) << "Crash id request: status " << status;
    return kCrashIdFailed;
  }
  std::wstring reply_location;
  if (!ReadLocation(*wininet, request.get(), &reply_location)) return kCrashIdFailed;
  // For "/c?id=abc&x=1", "?id=" is found, then the "&" after it, and the id is "abc". An id that
  // runs to the end with no "&" is refused.
  const size_t id_start = reply_location.find(L"?id=");
  if (id_start == std::wstring::npos) return kCrashIdFailed;
  const size_t id_end = reply_location.find(L'&', id_start + 4);
  if (id_end == std::wstring::npos) return kCrashIdFailed;
  *crash_id = reply_location.substr(id_start + 4, id_end - id_start - 4);
  *location = std::move(reply_location);
  return kCrashIdReceived;
}
