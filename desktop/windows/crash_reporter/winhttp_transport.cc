/*
 * Sends one synchronous HTTP or HTTPS POST through WinHTTP functions looked up at run time from
 * the system copy of winhttp.dll. WinHttp::Get builds the function table on its first call and
 * keeps it for the life of the process; it is null when any export is missing. ScopedHInternet
 * closes each handle through that same table. PostOverWinHttp cracks the URL, opens a session, a
 * connection and a request in that order, sets time-outs, sends the headers and body, reads the
 * status, then drains a bounded part of the reply.
 */
#include "desktop/windows/crash_reporter/winhttp_transport.h"

#include <windows.h>
#include <winhttp.h>

#include "base/logging.h"
#include "base/win/system_library.h"

namespace {

// winhttp.dll is not one of Windows' known DLLs: loaded from the system folder by full path.
struct WinHttp {
  decltype(&::WinHttpCrackUrl) crack_url;
  decltype(&::WinHttpOpen) open;
  decltype(&::WinHttpConnect) connect;
  decltype(&::WinHttpOpenRequest) open_request;
  decltype(&::WinHttpSendRequest) send_request;
  decltype(&::WinHttpReceiveResponse) receive_response;
  decltype(&::WinHttpQueryHeaders) query_headers;
  decltype(&::WinHttpReadData) read_data;
  decltype(&::WinHttpSetTimeouts) set_timeouts;
  decltype(&::WinHttpSetOption) set_option;
  decltype(&::WinHttpCloseHandle) close_handle;

  static const WinHttp* Get();
};

// Logs the name of a missing export and reports its absence.
template <typename Function>
bool Load(const char* name, Function* function) {
  *function = base::win::GetSystemLibraryFunction<Function>(L"winhttp.dll", name);
  if (!*function) LOG(ERROR) << "Missing " << name << " in winhttp.dll";
  return *function != nullptr;
}

const WinHttp* LoadAll() {
  static WinHttp functions;
  WinHttp& f = functions;
  // The chain stops at the first missing export and leaves later pointers unset; the table is then
  // never handed out.
  const bool loaded =
      Load("WinHttpCrackUrl", &f.crack_url) && Load("WinHttpOpen", &f.open) &&
      Load("WinHttpConnect", &f.connect) && Load("WinHttpOpenRequest", &f.open_request) &&
      Load("WinHttpSendRequest", &f.send_request) &&
      Load("WinHttpReceiveResponse", &f.receive_response) &&
      Load("WinHttpQueryHeaders", &f.query_headers) && Load("WinHttpReadData", &f.read_data) &&
      Load("WinHttpSetTimeouts", &f.set_timeouts) &&
      Load("WinHttpSetOption", &f.set_option) && Load("WinHttpCloseHandle", &f.close_handle);
  return loaded ? &functions : nullptr;
}

const WinHttp* WinHttp::Get() {
  // Initialized once, thread-safely, on the first call; a failed load is kept and never retried.
  static const WinHttp* const functions = LoadAll();
  return functions;
}

class ScopedHInternet {
 public:
  explicit ScopedHInternet(HINTERNET handle) : handle_(handle) {}
  ScopedHInternet(const ScopedHInternet&) = delete;
  ScopedHInternet& operator=(const ScopedHInternet&) = delete;
  // Get() cannot be null here, since a handle exists only when the table loaded and a call through
  // it returned one.
  ~ScopedHInternet() {
    if (handle_) WinHttp::Get()->close_handle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

}  // namespace

bool PostOverWinHttp(const std::wstring& url, const std::wstring& user_agent,
                     const std::vector<std::pair<std::wstring, std::wstring>>& headers,
                     const std::string& body, int* status_code, const WinHttpLimits& limits) {
  const WinHttp* http = WinHttp::Get();
  if (!http || url.empty()) return false;
  URL_COMPONENTS components = {};
  components.dwStructSize = sizeof(components);
  // Nonzero lengths with null pointers make WinHttpCrackUrl point into url rather than copy, hence
  // the explicit lengths used below.
  components.dwSchemeLength = static_cast<DWORD>(-1);
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!http->crack_url(url.c_str(), 0, 0, &components) ||
      (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS)) {
    LOG(ERROR) << "Minidump upload: unusable address";
    return false;
  }
  const std::wstring host(components.lpszHostName, components.dwHostNameLength);
  std::wstring path(components.lpszUrlPath, components.dwUrlPathLength);
  if (components.lpszExtraInfo) path.append(components.lpszExtraInfo, components.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The handles close in reverse order of declaration: the request, then the connection, then the
  // session.
  ScopedHInternet session(http->open(user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  // On the session, so that the connection and the request take them too.
  if (!http->set_timeouts(session.get(), limits.resolve_timeout_ms, limits.connect_timeout_ms,
                          limits.send_timeout_ms, limits.receive_timeout_ms)) {
    PLOG(WARNING) << "Minidump upload: time-outs not set";
    return false;
  }
  // nPort is the URL's port, or the scheme's default when none is given.
  ScopedHInternet connection(http->connect(session.get(), host.c_str(), components.nPort, 0));
  if (!connection) return false;
  const DWORD flags = components.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  ScopedHInternet request(http->open_request(connection.get(), L"POST", path.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             flags));
  if (!request) return false;
  // The wait for the reply's head has a limit of its own, which the time-outs above leave as it is
  // (on some systems without end).
  DWORD response_timeout = static_cast<DWORD>(limits.receive_timeout_ms);
  if (!http->set_option(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                        sizeof(response_timeout))) {
    PLOG(WARNING) << "Minidump upload: reply time-out not set";
    return false;
  }

  std::wstring header_text;
  for (const auto& [name, value] : headers) header_text += name + L": " + value + L"\r\n";
  // The whole body goes in this one call, its length given both as the optional data and as the
  // total. The const_cast only meets the API's non-const parameter.
  if (!http->send_request(request.get(), header_text.c_str(),
                          static_cast<DWORD>(header_text.size()),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                          static_cast<DWORD>(body.size()), 0) ||
      !http->receive_response(request.get(), nullptr)) {
    PLOG(WARNING) << "Minidump upload not sent";
    return false;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  // With the number flag, the status comes back as a DWORD instead of text.
  if (!http->query_headers(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  // Written before the range check, so the caller also sees statuses outside 2xx.
  if (status_code) *status_code = static_cast<int>(status);
  // Nothing of the reply is used: it is read so that the server sees it taken, within bounds.
  char buffer[4096];
  DWORD read = 0;
  size_t total = 0;
  const ULONGLONG start = ::GetTickCount64();
  // The limits are checked only before each read, so the total can pass max_reply_size by up to
  // one buffer; with 64 KiB, the loop stops after 16 full 4096-byte reads. A failed read or a read
  // of 0 bytes also ends it.
  while (total < limits.max_reply_size &&
         ::GetTickCount64() - start < static_cast<ULONGLONG>(limits.reply_read_limit_ms) &&
         http->read_data(request.get(), buffer, sizeof(buffer), &read) && read > 0) {
    total += read;
  }
  // The status decides the result only after the reply has been drained.
  if (status < 200 || status > 299) {
    LOG(WARNING) << "Minidump upload: status " << status;
    return false;
  }
  return true;
}
