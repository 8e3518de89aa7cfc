#include "legacy_installer/legacy_downloader.h"

#include <cwchar>
#include <string>
#include <utility>

#include "legacy_installer/internet_functions.h"
#include "legacy_installer/internet_handle_closer.h"
#include "legacy_installer/request_sender.h"

namespace brenlo {

namespace {

constexpr DWORD kChunkSize = 1024;
// How often the wait for a reply's head looks at its deadline, which the request's sending moves.
constexpr DWORD kHeadWatchMs = 100;

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsTransientReadError(DWORD error) {
  return error == ERROR_INTERNET_NAME_NOT_RESOLVED || error == ERROR_INTERNET_CONNECTION_ABORTED ||
         error == ERROR_INTERNET_CONNECTION_RESET;
}

bool IsTransientRequestError(DWORD error) {
  return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_NAME_NOT_RESOLVED ||
         error == ERROR_INTERNET_CANNOT_CONNECT || error == ERROR_INTERNET_CONNECTION_ABORTED ||
         error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

}  // namespace

bool LegacyCrackedUrl::Parse(const wchar_t* url, DWORD length) {
  InternetFunctions* internet = GetInternetFunctions();
  if (!internet || !url) return false;
  wchar_t host_buffer[256];
  wchar_t path_buffer[4096];
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host_buffer;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path_buffer;
  parts.dwUrlPathLength = 4096;
  if (!internet->internet_crack_url(url, length, ICU_DECODE | ICU_ESCAPE, &parts)) return false;
  scheme = parts.nScheme;
  host.assign(host_buffer, parts.dwHostNameLength);
  port = parts.nPort;
  path.assign(path_buffer, parts.dwUrlPathLength);
  return true;
}

LegacyDownloader::LegacyDownloader(TaskMessageLoop* loop, HWND parent, ProgressObserver* observer,
                                   DWORD retry_delay_ms, ProxyCredentialsPrompt prompt)
    : internet_(GetInternetFunctions()),
      parent_(parent),
      observer_(observer),
      loop_(loop),
      thread_id_(::GetCurrentThreadId()),
      retry_delay_ms_(retry_delay_ms),
      prompt_(prompt) {
  loop_->Register(this);
}

LegacyDownloader::~LegacyDownloader() {
  if (state_ != kDone) Abandon();
  if (held_file_ != INVALID_HANDLE_VALUE) ::CloseHandle(held_file_);
  loop_->Unregister(this);
}

bool LegacyDownloader::Start(const std::wstring& url, const std::wstring& path) {
  url_ = url;
  path_ = path;
  file_ = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  created_file_ = true;
  LegacyCrackedUrl parsed;
  if (!internet_ || !parsed.Parse(url_.c_str()) || !IsHostAllowed(parsed.host)) return false;
  total_ = 0;
  downloaded_ = 0;
  session_ = internet_->internet_open(L"Varnu NetInstaller/XP", INTERNET_OPEN_TYPE_PRECONFIG,
                                      nullptr, nullptr, 0);
  if (!session_) return false;
  SetTimeouts(session_);
  internet_->internet_set_status_callback(session_, &LegacyDownloader::OnStatus);
  connection_ = internet_->internet_connect(session_, parsed.host.c_str(), parsed.port, nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0,
                                            reinterpret_cast<DWORD_PTR>(this));
  if (!connection_) {
    internet_->internet_set_status_callback(session_, nullptr);
    internet_->internet_close_handle(session_);
    session_ = nullptr;
    return false;
  }
  SetTimeouts(connection_);
  state_ = kWaitingForHeaders;
  furthest_at_request_ = furthest_;
  if (!OpenRequest(parsed, std::wstring())) {
    // The user closed the dialog while the first head was awaited: the download had begun, and
    // ends as cancelled.
    if (::GetLastError() != ERROR_CANCELLED) return false;
    Fail();
    return true;
  }
  loop_->PostTask(0, kTaskMessage, this, 0);
  return true;
}

bool LegacyDownloader::OpenRequest(const LegacyCrackedUrl& url, const std::wstring& headers) {
  DWORD flags = INTERNET_FLAG_RELOAD;
  if (url.scheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  request_ = internet_->http_open_request(connection_, L"GET", url.path.c_str(), L"HTTP/1.1",
                                          nullptr, nullptr, flags,
                                          reinterpret_cast<DWORD_PTR>(this));
  if (!request_) return false;
  SetTimeouts(request_);
  // No connection serves a second request: one whose reply was not taken to its end (a busy reply
  // closed after its announced length, a request given up) may still bring bytes that the next
  // request would read as its head. A client that announces the connection's close sends no
  // further request on it; for a WinINet that decides by the reply alone, the closer drops the
  // connections it keeps.
  std::wstring all_headers = L"Connection: close";
  if (!headers.empty()) all_headers += L"\r\n" + headers;
  bool given_up = false;
  const bool sent = SendAwaitingHead(all_headers, &given_up);
  const DWORD error = ::GetLastError();
  if (given_up) {
    ::SetLastError(error);
    return false;
  }
  // The redirect notification may have closed the request during the call (request_ is then
  // null): that request failed for good, whatever the call says, and its handle is not closed
  // again.
  if (!request_) {
    ::SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return false;
  }
  if (!sent) {
    CloseRequest();
    ::SetLastError(error);
    return false;
  }
  return true;
}

bool LegacyDownloader::SendAwaitingHead(const std::wstring& headers, bool* given_up) {
  ::InterlockedExchange(&request_sent_, 0);
  const DWORD started = ::GetTickCount();
  RequestSender* sender = RequestSender::Start(internet_, request_, headers);
  if (!sender) {
    // No thread to spare: sent here, bounded only by WinINet's own time-outs.
    return internet_->http_send_request(request_, headers.empty() ? nullptr : headers.c_str(),
                                        static_cast<DWORD>(headers.size()), nullptr, 0) != FALSE;
  }
  const HANDLE done = sender->done();
  DWORD give_up_error = ERROR_SUCCESS;
  for (;;) {
    const DWORD left = HeadTimeLeft(started);
    if (left == 0) {
      give_up_error = ERROR_INTERNET_TIMEOUT;
      break;
    }
    const DWORD wait = left < kHeadWatchMs ? left : kHeadWatchMs;
    const DWORD waited = parent_ ? ::MsgWaitForMultipleObjects(1, &done, FALSE, wait, QS_ALLINPUT)
                                 : ::WaitForSingleObject(done, wait);
    if (waited == WAIT_OBJECT_0) break;
    if (!parent_) continue;
    // The dialog answers while the head is awaited; thread messages (the download's own tasks, the
    // quit) wait for the loop.
    MSG message;
    bool quit = false;
    while (!quit && ::PeekMessageW(&message, parent_, 0, 0, PM_REMOVE)) {
      // Not every system keeps the quit from a window's filter: put back for the loop.
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        quit = true;
        break;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (quit || ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
      give_up_error = ERROR_CANCELLED;
      break;
    }
  }
  if (give_up_error == ERROR_SUCCESS) {
    const bool sent = sender->sent();
    const DWORD error = sender->error();
    sender->Release();
    ::SetLastError(error);
    return sent;
  }
  sender->Release();
  // Closing the handle ends the send where WinINet allows it; where it does not, the sending
  // thread goes on alone, and the connection that it holds serves no other request.
  *given_up = true;
  const HINTERNET request = TakeRequest();
  if (request) CloseInternetHandlesAside(internet_, session_, request, nullptr, nullptr);
  ::SetLastError(give_up_error);
  return false;
}

DWORD LegacyDownloader::HeadTimeLeft(DWORD send_started) const {
  // Until the request has gone out, its connection and sending count too, each bounded by
  // WinINet's own time-out; from then on (again after each redirect) the receive time-out.
  DWORD from = send_started;
  DWORD allowed =
      limits_.connect_timeout_ms + limits_.send_timeout_ms + limits_.receive_timeout_ms;
  if (::InterlockedCompareExchange(const_cast<volatile LONG*>(&request_sent_), 0, 0)) {
    from = static_cast<DWORD>(
        ::InterlockedCompareExchange(const_cast<volatile LONG*>(&request_sent_at_), 0, 0));
    allowed = limits_.receive_timeout_ms;
  }
  const DWORD elapsed = ::GetTickCount() - from;
  return elapsed >= allowed ? 0 : allowed - elapsed;
}

void LegacyDownloader::SendRequest(DWORD delay_ms) {
  state_ = kWaitingForHeaders;
  // The body of a reply that is not taken (a 503's, say) is not read on this thread.
  if (request_)
    CloseInternetHandlesAside(internet_, session_, TakeRequest(), nullptr,
                              nullptr);
  LegacyCrackedUrl parsed;
  if (!parsed.Parse(url_.c_str())) {
    Fail();
    return;
  }
  std::wstring headers;
  if (downloaded_ > 0) headers = L"Range: bytes=" + std::to_wstring(downloaded_) + L"-";
  furthest_at_request_ = furthest_;
  if (OpenRequest(parsed, headers)) {
    loop_->PostTask(delay_ms, kTaskMessage, this, 0);
    return;
  }
  // A synchronous session reports a request's transient failure (a reset, a garbled reply) here,
  // never through REQUEST_COMPLETE: it counts as a retry, and the request is sent again after the
  // delay.
  if (!IsTransientRequestError(::GetLastError())) {
    Fail();
    return;
  }
  if (retry_count_ > 1) observer_->OnRetry();
  if (retry_count_ > kRetryLimit) {
    Fail();
    return;
  }
  ++retry_count_;
  state_ = kResendPending;
  loop_->PostTask(retry_delay_ms_, kTaskMessage, this, 0);
}

void LegacyDownloader::OnTask(const MSG& message) {
  if (message.message != kTaskMessage) return;
  if (state_ == kWaitingForHeaders)
    OnResponseHeaders();
  else if (state_ == kReading)
    ReadChunk();
  else if (state_ == kResendPending)
    SendRequest(0);
}

void LegacyDownloader::OnResponseHeaders() {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!request_ || !internet_->http_query_info(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                               &status, &size, nullptr)) {
    Fail();
    return;
  }
  if (status == 200 || status == 206) {
    if (status == 200) {
      // The whole resource again: the transfer starts over.
      downloaded_ = 0;
      ::SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
      ::SetEndOfFile(file_);
      DWORD length = 0;
      size = sizeof(length);
      if (internet_->http_query_info(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                     &length, &size, nullptr)) {
        total_ = length;
      }
      if (total_ > limits_.max_size) {
        Fail();
        return;
      }
      observer_->OnTotalSize(total_);
    }
    // The retry count starts again only when the body brings bytes never received before: a
    // reply that brings none would otherwise be resent for ever.
    state_ = kReading;
    loop_->PostTask(0, kTaskMessage, this, 0);
    return;
  }
  if (status == HTTP_STATUS_PROXY_AUTH_REQ) {
    if (prompt_(parent_, request_) == ERROR_INTERNET_FORCE_RETRY)
      SendRequest(0);
    else
      Fail();
    return;
  }
  if (status == 502 || status == 503 || status == 504) {
    Retry();
    return;
  }
  Fail();
}

void LegacyDownloader::ReadChunk() {
  char buffer[kChunkSize];
  DWORD read = 0;
  if (!internet_->internet_read_file(request_, buffer, kChunkSize, &read)) {
    if (IsTransientReadError(::GetLastError()))
      Resume();
    else
      Fail();
    return;
  }
  if (read == 0) {
    if (downloaded_ < total_)
      Resume();
    else
      Finish();
    return;
  }
  DWORD written = 0;
  if (downloaded_ + read > limits_.max_size ||
      !::WriteFile(file_, buffer, read, &written, nullptr) || written != read) {
    Fail();
    return;
  }
  downloaded_ += read;
  if (downloaded_ > furthest_) {
    furthest_ = downloaded_;
    retry_count_ = 0;
  }
  observer_->OnProgress(downloaded_);
  loop_->PostTask(0, kTaskMessage, this, 0);
}

void LegacyDownloader::Resume() {
  if (furthest_ > furthest_at_request_)
    SendRequest(0);
  else
    Retry();
}

void LegacyDownloader::Retry() {
  if (retry_count_ > 1) observer_->OnRetry();
  if (retry_count_ > kRetryLimit) {
    Fail();
    return;
  }
  ++retry_count_;
  SendRequest(retry_delay_ms_);
}

void LegacyDownloader::Fail() {
  Abandon();
  ::PostQuitMessage(1);
}

void LegacyDownloader::Abandon() {
  state_ = kFailed;
  CloseHandles();
  if (held_file_ != INVALID_HANDLE_VALUE) {
    ::CloseHandle(held_file_);
    held_file_ = INVALID_HANDLE_VALUE;
  }
  // Only a file that this download made: one it could not create may be someone else's.
  if (created_file_) ::DeleteFileW(path_.c_str());
  created_file_ = false;
}

void LegacyDownloader::Finish() {
  retry_count_ = 0;
  CloseHandles();
  // Held for reading only from here on: whoever checks and starts the file gets what was
  // downloaded, with no change or deletion in between.
  held_file_ = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held_file_ == INVALID_HANDLE_VALUE) {
    Fail();
    return;
  }
  state_ = kDone;
  ::PostQuitMessage(0);
}

HINTERNET LegacyDownloader::TakeRequest() {
  // The redirect notification takes it on the sending thread: the handle is taken once.
  return static_cast<HINTERNET>(::InterlockedExchangePointer(&request_, nullptr));
}

void LegacyDownloader::CloseRequest() {
  const HINTERNET request = TakeRequest();
  if (request) internet_->internet_close_handle(request);
}

void LegacyDownloader::CloseHandles() {
  // A refused or abandoned reply ends here at once, however much of its body is still to come.
  const HINTERNET owner = session_;
  CloseInternetHandlesAside(internet_, owner, TakeRequest(),
                            std::exchange(connection_, nullptr), std::exchange(session_, nullptr));
  if (file_ != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
}

// Set on each handle: not every WinINet passes the options of a session on to its connections and
// requests. Without them a server that never answers holds the download, and the dialog, for good.
void LegacyDownloader::SetTimeouts(HINTERNET handle) {
  const struct {
    DWORD option;
    DWORD milliseconds;
  } kTimeouts[] = {
      {INTERNET_OPTION_CONNECT_TIMEOUT, limits_.connect_timeout_ms},
      {INTERNET_OPTION_SEND_TIMEOUT, limits_.send_timeout_ms},
      {INTERNET_OPTION_DATA_SEND_TIMEOUT, limits_.send_timeout_ms},
      {INTERNET_OPTION_RECEIVE_TIMEOUT, limits_.receive_timeout_ms},
      {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, limits_.receive_timeout_ms},
  };
  for (const auto& timeout : kTimeouts) {
    DWORD value = timeout.milliseconds;
    internet_->internet_set_option(handle, timeout.option, &value, sizeof(value));
  }
}

bool LegacyDownloader::IsHostAllowed(const std::wstring& host) const {
  if (allowed_host_suffixes_.empty()) return true;
  for (const std::wstring& suffix : allowed_host_suffixes_) {
    if (suffix.empty() || host.size() < suffix.size()) continue;
    const size_t start = host.size() - suffix.size();
    if (!EqualsIgnoringCase(host.c_str() + start, suffix.c_str(), suffix.size())) continue;
    // The whole name, or a suffix that begins at a label: "evil-localhost" is not "localhost".
    if (start == 0 || suffix[0] == L'.' || host[start - 1] == L'.') return true;
  }
  return false;
}

// static
void CALLBACK LegacyDownloader::OnStatus(HINTERNET, DWORD_PTR context, DWORD status,
                                         void* information, DWORD) {
  auto* downloader = reinterpret_cast<LegacyDownloader*>(context);
  if (!downloader) return;
  if (status == INTERNET_STATUS_REQUEST_SENT) {
    // The wait for the head starts (again, after a redirect) when the request has gone out.
    ::InterlockedExchange(&downloader->request_sent_at_, static_cast<LONG>(::GetTickCount()));
    ::InterlockedExchange(&downloader->request_sent_, 1);
  } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    // A synchronous session reports its requests' ends as the calls return, on the loop's thread;
    // nothing is done here for a request that is being sent on another one.
    if (::GetCurrentThreadId() != downloader->thread_id_) return;
    const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
    // A completion without an error is no failure.
    if (!result || result->dwError == ERROR_SUCCESS) return;
    if (IsTransientRequestError(result->dwError))
      downloader->Retry();
    else
      downloader->Fail();
  } else if (status == INTERNET_STATUS_REDIRECT) {
    LegacyCrackedUrl target;
    if (!information || !target.Parse(static_cast<const wchar_t*>(information)) ||
        !downloader->IsHostAllowed(target.host)) {
      downloader->CloseRequest();
    }
  }
}

// static
DWORD LegacyDownloader::ShowProxyCredentialsDialog(HWND parent, HINTERNET request) {
  InternetFunctions* internet = GetInternetFunctions();
  if (!internet) return ERROR_CANCELLED;
  return internet->internet_error_dlg(parent, request, ERROR_INTERNET_INCORRECT_PASSWORD,
                                      FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                          FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                      nullptr);
}

}  // namespace brenlo
