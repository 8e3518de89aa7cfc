#include "desktop/windows/installer/package_fetcher/wininet.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "desktop/windows/installer/package_fetcher/wininet_functions.h"
#include "desktop/windows/installer/package_fetcher/wininet_handle_closer.h"
#include "desktop/windows/installer/service/product_info.h"

namespace {

constexpr size_t kMaxHostLength = 255;
// The longest the next download or the end of the downloader waits for WinINet to close a session.
constexpr base::TimeDelta kTerminationWait = base::TimeDelta::FromSeconds(5);
constexpr size_t kMaxPathLength = 4095;

// The request errors that say the network, not the server, failed.
bool IsConnectivityError(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:              // 12002
    case ERROR_INTERNET_NAME_NOT_RESOLVED:    // 12007
    case ERROR_INTERNET_CANNOT_CONNECT:       // 12029
    case ERROR_INTERNET_CONNECTION_ABORTED:   // 12030
    case ERROR_INTERNET_CONNECTION_RESET:     // 12031
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:  // 12152
      return true;
    default:
      return false;
  }
}

bool IsReadConnectivityError(DWORD error) {
  return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_NAME_NOT_RESOLVED ||
         error == ERROR_INTERNET_CONNECTION_ABORTED || error == ERROR_INTERNET_CONNECTION_RESET;
}

// A socket time-out that WinINet passes on as it is (WSAETIMEDOUT) is its time-out all the same.
DWORD AsInternetError(DWORD error) {
  constexpr DWORD kSocketTimeout = 10060;  // WSAETIMEDOUT
  return error == kSocketTimeout ? static_cast<DWORD>(ERROR_INTERNET_TIMEOUT) : error;
}

int64_t NowMicroseconds() { return base::TimeTicks::Now().ToInternalValue(); }

// "bytes <first>-<last>/<total>", the total possibly "*" (|total| is then -1).
bool ParseContentRange(const std::wstring& text, int64_t* first, int64_t* last, int64_t* total) {
  wchar_t total_text[24] = {};
  long long a = 0, b = 0;
  if (swscanf(text.c_str(), L"bytes %lld-%lld/%23ls", &a, &b, total_text) != 3) return false;
  if (a < 0 || b < a) return false;
  *first = a;
  *last = b;
  if (wcscmp(total_text, L"*") == 0) {
    *total = -1;
    return true;
  }
  wchar_t* end = nullptr;
  const long long t = wcstoll(total_text, &end, 10);
  if (!end || *end != L'\0' || end == total_text || t <= b) return false;
  *total = t;
  return true;
}

// The value of the reply's Content-Length, or -1 when it has none.
int64_t QueryContentLength(HINTERNET request) {
  DWORD length = 0;
  DWORD size = sizeof(length);
  if (!WininetFunctions::Get()->http_query_info(
          request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) {
    return -1;
  }
  return length;
}

// How often the downloader looks at a request that is not due for a check sooner.
base::TimeDelta WatchInterval(const NetworkSettings& settings) {
  return settings.min_transfer_bytes > 0
             ? std::min(settings.receive_timeout, settings.min_transfer_window)
             : settings.receive_timeout;
}

// Set on each handle: not every WinINet passes the options of a session on to its connections and
// requests.
void SetTimeouts(HINTERNET handle, const NetworkSettings& settings) {
  const struct {
    DWORD option;
    base::TimeDelta value;
  } kTimeouts[] = {
      {INTERNET_OPTION_CONNECT_TIMEOUT, settings.connect_timeout},
      {INTERNET_OPTION_SEND_TIMEOUT, settings.send_timeout},
      {INTERNET_OPTION_DATA_SEND_TIMEOUT, settings.send_timeout},
      {INTERNET_OPTION_RECEIVE_TIMEOUT, settings.receive_timeout},
      {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, settings.receive_timeout},
  };
  for (const auto& timeout : kTimeouts) {
    DWORD milliseconds = static_cast<DWORD>(timeout.value.InMilliseconds());
    if (!WininetFunctions::Get()->internet_set_option(handle, timeout.option, &milliseconds,
                                                      sizeof(milliseconds))) {
      PLOG(WARNING) << "Could not set the WinINet time-out " << timeout.option;
    }
  }
}

// The value of the response header |name|, or "" when the reply has none.
std::wstring QueryResponseHeader(HINTERNET request, const wchar_t* name) {
  const size_t name_length = wcslen(name);
  std::vector<wchar_t> buffer(std::max<size_t>(name_length + 1, 256));
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The name goes in through the buffer that the value comes out in.
    std::copy(name, name + name_length + 1, buffer.begin());
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (WininetFunctions::Get()->http_query_info(request, HTTP_QUERY_CUSTOM, buffer.data(), &size,
                                                 nullptr)) {
      return std::wstring(buffer.data(), size / sizeof(wchar_t));
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
    buffer.resize(std::max<size_t>(size / sizeof(wchar_t) + 1, name_length + 1));
  }
  return std::wstring();
}

// A time header of the reply as a number of 100 ns units, or 0 when it has none or it is unreadable.
uint64_t QueryTime(HINTERNET request, DWORD header) {
  SYSTEMTIME time = {};
  DWORD size = sizeof(time);
  FILETIME file_time = {};
  if (!WininetFunctions::Get()->http_query_info(request, header | HTTP_QUERY_FLAG_SYSTEMTIME,
                                                &time, &size, nullptr) ||
      !::SystemTimeToFileTime(&time, &file_time)) {
    return 0;
  }
  return (static_cast<uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
}

// Whether the reply's Last-Modified is a strong validator: its Date is at least one second later.
bool LastModifiedIsStrong(HINTERNET request) {
  constexpr uint64_t kOneSecond = 10000000;
  const uint64_t modified = QueryTime(request, HTTP_QUERY_LAST_MODIFIED);
  const uint64_t date = QueryTime(request, HTTP_QUERY_DATE);
  return modified != 0 && date != 0 && date >= modified + kOneSecond;
}

uint32_t ShowProxyCredentialsDialog(InternetHandle request, HWND parent) {
  return WininetFunctions::Get()->internet_error_dlg(
      parent, request, ERROR_INTERNET_INCORRECT_PASSWORD,
      FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
      nullptr);
}

}  // namespace

// The callback context of one WinINet session. WinINet calls back with it on its own threads, also
// after the downloader has moved on to the next session or is gone: once cancelled, a session never
// touches the downloader again. It lives until WinINet has reported its connection handle closed,
// the last callback that can carry it. Every callback runs under the session's lock, which is
// recursive because WinINet may call back on a thread that is inside a callback (or a close).
class WininetDownloader::Session : public base::RefCountedThreadSafe<Session> {
 public:
  // Where the reads of one request put their bytes and count. A read that WinINet left pending
  // writes into both when it completes, also after its request was closed and replaced by a resume:
  // so each request has its own, kept until WinINet reports that request's handle closed, and what
  // a closed request delivers never reaches the next one.
  struct Reads {
    char buffer[1024];
    DWORD count = 0;
  };

  class AutoLock {
   public:
    explicit AutoLock(Session* session) : session_(session) {
      ::EnterCriticalSection(&session_->lock_);
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
    ~AutoLock() { ::LeaveCriticalSection(&session_->lock_); }

   private:
    Session* const session_;
  };

  Session(WininetDownloader* downloader, InternetHandle handle)
      : downloader_(downloader), handle_(handle) {
    ::InitializeCriticalSection(&lock_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Cuts the session off from the downloader, then waits for a callback in progress (one reading a
  // body that keeps coming stops at its next read).
  void Cancel() {
    cancelled_ = true;
    AutoLock lock(this);
  }
  bool cancelled() const { return cancelled_.load(); }

  WininetDownloader* downloader() const { return downloader_; }
  InternetHandle handle() const { return handle_; }
  // The session handle, given up by the session: whoever takes it closes it.
  InternetHandle TakeHandle() {
    AutoLock lock(this);
    return std::exchange(handle_, nullptr);
  }
  void CloseHandle() {
    if (InternetHandle handle = TakeHandle()) WininetFunctions::Get()->internet_close_handle(handle);
  }

  // On the owner thread, before the request is sent.
  void OnRequestOpened(InternetHandle request) {
    AutoLock lock(this);
    reads_[request] = std::make_unique<Reads>();
  }
  // Under the lock: the reads of a request of this session that WinINet has not reported closed.
  Reads* ReadsOf(InternetHandle request) {
    auto it = reads_.find(request);
    return it == reads_.end() ? nullptr : it->second.get();
  }

  // WinINet holds the session from the connection's creation until it reports the connection
  // closed.
  void OnConnectionOpened(InternetHandle connection) {
    connection_ = connection;
    wininet_reference_ = this;
  }
  // Under the lock.
  void OnHandleClosing(InternetHandle handle) {
    // WinINet reports a handle closed after its last read has completed.
    reads_.erase(handle);
    if (handle != connection_ || !connection_) return;
    connection_ = nullptr;
    terminated_.Signal();
    // The caller holds a reference of its own until it has left the lock.
    wininet_reference_ = nullptr;
  }
  // Signaled once WinINet has reported the connection closed.
  base::WaitableEvent& terminated() { return terminated_; }

  // Under the lock: an end (completion or failure) of the download was posted, so later completions
  // of its requests (closed handles report an error) are not this download's business any more.
  bool end_posted() const { return end_posted_; }
  void set_end_posted() { end_posted_ = true; }

 private:
  friend class base::RefCountedThreadSafe<Session>;
  ~Session() { ::DeleteCriticalSection(&lock_); }

  CRITICAL_SECTION lock_;
  std::atomic<bool> cancelled_{false};
  bool end_posted_ = false;
  WininetDownloader* const downloader_;
  InternetHandle handle_;
  InternetHandle connection_ = nullptr;
  std::map<InternetHandle, std::unique_ptr<Reads>> reads_;
  scoped_refptr<Session> wininet_reference_;
  base::WaitableEvent terminated_{base::WaitableEvent::ResetPolicy::MANUAL,
                                  base::WaitableEvent::InitialState::NOT_SIGNALED};
};

// Waits, on a thread of its own, for WinINet to report a closed session's connection closed (after
// the requests on it), so that the next session of the downloader begins after the last one ended.
// It touches no handle: the closing thread closes them in order, and a handle closed there may
// already belong to someone else.
class WininetTerminationThread {
 public:
  explicit WininetTerminationThread(scoped_refptr<WininetDownloader::Session> session)
      : thread_("Wininet Termination") {
    if (thread_.Start()) {
      thread_.task_runner()->PostTask(FROM_HERE, base::BindOnce(&Run, std::move(session)));
    } else {
      LOG(ERROR) << "Could not start the WinINet termination thread";
      Run(std::move(session));
    }
  }
  WininetTerminationThread(const WininetTerminationThread&) = delete;
  WininetTerminationThread& operator=(const WininetTerminationThread&) = delete;
  // Waits for the session to be closed.
  ~WininetTerminationThread() { thread_.Stop(); }

 private:
  static void Run(scoped_refptr<WininetDownloader::Session> session) {
    LOG(INFO) << "Waiting for WinINET to finish";
    // Bounded: XP may never call back for a closed connection, and a WinINet that reads the rest of
    // a body or finishes a pending read before it closes a request holds the connection for as long
    // as that takes. The session object stays alive for WinINet's late callbacks until it reports
    // the connection closed.
    if (!session->terminated().TimedWait(kTerminationWait))
      LOG(WARNING) << "WinINet has not finished closing the connection, going on";
  }

  base::Thread thread_;
};

bool CrackedUrl::Parse(const std::wstring& address) {
  const WininetFunctions* wininet = WininetFunctions::Get();
  if (!wininet) return false;
  std::wstring host_buffer(kMaxHostLength + 1, L'\0');
  std::wstring path_buffer(kMaxPathLength + 1, L'\0');
  std::wstring extra_buffer(kMaxPathLength + 1, L'\0');
  URL_COMPONENTSW components = {};
  components.dwStructSize = sizeof(components);
  components.lpszHostName = host_buffer.data();
  components.dwHostNameLength = static_cast<DWORD>(host_buffer.size());
  components.lpszUrlPath = path_buffer.data();
  components.dwUrlPathLength = static_cast<DWORD>(path_buffer.size());
  components.lpszExtraInfo = extra_buffer.data();
  components.dwExtraInfoLength = static_cast<DWORD>(extra_buffer.size());
  // No ICU_DECODE: an escaped character must reach the server as it was written ("%2F" is not a
  // path separator).
  if (!wininet->internet_crack_url(address.c_str(), 0, 0, &components)) return false;
  std::wstring full_path = path_buffer.substr(0, components.dwUrlPathLength) +
                           extra_buffer.substr(0, components.dwExtraInfoLength);
  if (full_path.size() > kMaxPathLength) return false;
  scheme = components.nScheme;
  host = host_buffer.substr(0, components.dwHostNameLength);
  port = components.nPort;
  path = std::move(full_path);
  return true;
}

WininetDownloader::WininetDownloader(PackageFetcherUIDelegate* ui_delegate,
                                     PackageFetcherObserver* progress_observer)
    : ui_delegate_(ui_delegate), progress_observer_(progress_observer) {
  CHECK(ui_delegate_) << "A downloader needs a UI delegate";
}

WininetDownloader::~WininetDownloader() {
  if (session_ && !session_->cancelled()) Close();
  termination_thread_.reset();
}

// static
std::wstring WininetDownloader::GetUserAgent() {
  return L"Varnu NetInstaller/" + base::UTF8ToWide(ProductInfo::GetVersion());
}

bool WininetDownloader::IsHostAllowed(const std::wstring& host) const {
  if (allowed_hosts_.empty()) return true;
  for (const std::wstring& suffix : allowed_hosts_) {
    if (suffix.empty() || suffix.size() > host.size() ||
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    // A suffix such as "localhost" names a host, not the end of any name: "evil-localhost" is
    // someone else's. It matches the whole host or one below it.
    const size_t start = host.size() - suffix.size();
    if (suffix[0] == L'.' || start == 0 || host[start - 1] == L'.')
      return true;
  }
  return false;
}

std::string WininetDownloader::GetErrorText() const {
  base::AutoLock lock(lock_);
  return error_text_;
}

void WininetDownloader::AppendErrorText(const std::string& text, DWORD system_error) {
  base::AutoLock lock(lock_);
  if (system_error != ERROR_SUCCESS) {
    LOG(ERROR) << text << ": " << logging::SystemErrorCodeToString(system_error);
  } else {
    LOG(ERROR) << text;
  }
  error_text_ += text + "\n";
}

void WininetDownloader::SetState(DownloaderState state) {
  state_ = state;
  LOG(INFO) << "Downloader state: " << static_cast<int>(state);
}

bool WininetDownloader::Start(const std::wstring& address, const std::string& body,
                              base::OnceClosure completion, std::unique_ptr<ResponseWriter> writer,
                              std::unique_ptr<DownloadObserver> observer) {
  LOG(INFO) << "Starting download from " << address;
  if (!StartRequest(address, body, std::move(completion), std::move(writer), std::move(observer))) {
    // Nothing was sent: the writer lets its file go now rather than at the next download.
    writer_->Close();
    return false;
  }
  return true;
}

bool WininetDownloader::StartRequest(const std::wstring& address, const std::string& body,
                                     base::OnceClosure completion,
                                     std::unique_ptr<ResponseWriter> writer,
                                     std::unique_ptr<DownloadObserver> observer) {
  // A request still running belongs to the owner's previous call; it ends here, unheard.
  if (session_ && !session_->cancelled()) Close();
  {
    base::AutoLock lock(lock_);
    error_text_.clear();
  }
  CHECK(writer && observer);
  writer_ = std::move(writer);
  observer_ = std::move(observer);
  completion_ = std::move(completion);
  owner_runner_ = base::SingleThreadTaskRunner::GetCurrentDefault();
  if (!weak_this_) weak_this_ = weak_factory_.GetWeakPtr();
  address_ = address;
  SetState(DownloaderState::IDLE);

  CrackedUrl url;
  if (!url.Parse(address)) {
    AppendErrorText(
        base::StringPrintf("Could not parse URL %s", base::WideToUTF8(address).c_str()));
    return false;
  }
  if (!IsHostAllowed(url.host)) {
    AppendErrorText(base::StringPrintf("Domain disallowed %s", base::WideToUTF8(url.host).c_str()));
    return false;
  }
  if (termination_thread_) {
    VLOG(1) << "Waiting for previous WinINET invocation to terminate.";
    termination_thread_.reset();
  }
  expected_size_ = 0;
  received_size_ = 0;
  request_start_size_ = 0;
  furthest_size_ = 0;
  request_start_furthest_ = 0;
  credited_size_ = 0;
  resend_credit_left_ = max_response_size_;
  crediting_resent_ = false;
  validator_.clear();
  validator_is_etag_ = false;
  // Every download gets its full retries, also after an earlier one used them up.
  ResetFailures();
  new_window_at_send_ = true;

  const WininetFunctions* wininet = WininetFunctions::Get();
  const std::wstring user_agent = GetUserAgent();
  HINTERNET handle = wininet
                         ? wininet->internet_open(user_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                                  nullptr, nullptr, INTERNET_FLAG_ASYNC)
                         : nullptr;
  if (!handle) {
    const DWORD error = wininet ? ::GetLastError() : static_cast<DWORD>(ERROR_SUCCESS);
    AppendErrorText(
        base::StringPrintf("InternetOpen failed for %s", base::WideToUTF8(user_agent).c_str()),
        error);
    return false;
  }
  session_ = base::MakeRefCounted<Session>(this, handle);
  SetTimeouts(handle, settings_);
  wininet->internet_set_status_callback(handle, &WininetDownloader::InternetStatusCallback);
  body_ = body;
  connection_ = wininet->internet_connect(handle, url.host.c_str(), url.port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0,
                                          reinterpret_cast<DWORD_PTR>(session_.get()));
  if (!connection_) {
    const DWORD error = ::GetLastError();
    AppendErrorText(base::StringPrintf("InternetConnect failed for %s:%d",
                                       base::WideToUTF8(url.host).c_str(), url.port),
                    error);
    Close();
    return false;
  }
  session_->OnConnectionOpened(connection_);
  SetTimeouts(connection_, settings_);
  observer_->OnRequestStarted(received_size_);
  // Before the send: its completion may arrive on another thread before the send returns.
  SetState(DownloaderState::REQUEST_SENT);
  if (!OpenRequest(url, std::wstring())) {
    LOG(ERROR) << "Could not send Request";
    Close();
    SetState(DownloaderState::IDLE);
    return false;
  }
  ArmWatchdog(WatchInterval(settings_));
  return true;
}

bool WininetDownloader::OpenRequest(const CrackedUrl& url, const std::wstring& extra_headers) {
  VLOG(1) << "Opening internet request";
  const WininetFunctions* wininet = WininetFunctions::Get();
  DWORD flags = INTERNET_FLAG_RELOAD;
  if (url.scheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  const bool is_post = !body_.empty();
  auto describe = [&](const char* what) {
    return base::StringPrintf("%s failed for %s:%d%s, scheme %d, payload empty %d", what,
                              base::WideToUTF8(url.host).c_str(), url.port,
                              base::WideToUTF8(url.path).c_str(), url.scheme, is_post ? 0 : 1);
  };
  HINTERNET request = wininet->http_open_request(
      connection_, is_post ? L"POST" : L"GET", url.path.c_str(), L"HTTP/1.1", nullptr, nullptr,
      flags, reinterpret_cast<DWORD_PTR>(session_.get()));
  if (!request) {
    const DWORD error = ::GetLastError();
    AppendErrorText(describe("HttpOpenRequest"), error);
    return false;
  }
  session_->OnRequestOpened(request);
  request_ = request;
  SetTimeouts(request, settings_);
  NoteActivity();
  if (new_window_at_send_.exchange(false)) StartTransferWindow();
  request_live_ = true;
  VLOG(1) << (is_post ? "Sending POST request" : "Sending GET request");
  const BOOL sent = wininet->http_send_request(
      request, extra_headers.empty() ? nullptr : extra_headers.c_str(),
      static_cast<DWORD>(extra_headers.size()), is_post ? body_.data() : nullptr,
      is_post ? static_cast<DWORD>(body_.size()) : 0);
  const DWORD send_error = sent ? ERROR_SUCCESS : ::GetLastError();
  if (!sent && send_error != ERROR_IO_PENDING) {
    AppendErrorText(describe("HttpSendRequest"), send_error);
    request_live_ = false;
    return false;
  }
  if (after_send_) after_send_.Run();
  return true;
}

// static
void CALLBACK WininetDownloader::InternetStatusCallback(InternetHandle handle, DWORD_PTR context,
                                                        DWORD status, void* information,
                                                        DWORD information_length) {
  VLOG(2) << "InternatStatusCallback called with code " << status;
  auto* raw_session = reinterpret_cast<Session*>(context);
  if (!raw_session) return;
  // The owner may drop its reference meanwhile (a new session, or its end).
  scoped_refptr<Session> session(raw_session);
  Session::AutoLock lock(session.get());
  if (status == INTERNET_STATUS_HANDLE_CLOSING) session->OnHandleClosing(handle);
  if (session->cancelled()) {
    VLOG(1) << "Wininet request cancelled. unregistering the callback.";
    if (session->handle())
      WininetFunctions::Get()->internet_set_status_callback(session->handle(), nullptr);
    return;
  }
  WininetDownloader* downloader = session->downloader();
  // A completion of a request that a resume has replaced.
  if (status == INTERNET_STATUS_REQUEST_COMPLETE && handle != downloader->request_.load()) return;
  downloader->OnStatus(session.get(), status, information, information_length);
}

void WininetDownloader::OnStatus(Session* session, DWORD status, void* information,
                                 DWORD information_length) {
  switch (status) {
    case INTERNET_STATUS_CONNECTED_TO_SERVER: {
      const char* text = static_cast<const char*>(information);
      observer_->OnServerAddress(text ? std::string(text, strnlen(text, information_length))
                                      : std::string());
      break;
    }
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      if (session->end_posted()) break;
      NoteActivity();
      const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
      const DWORD error = AsInternetError(result ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR);
      observer_->OnWininetError(error);
      if (error == ERROR_SUCCESS) {
        VLOG(2) << "Handling request completion";
        OnRequestComplete(session);
      } else if (IsConnectivityError(error)) {
        LOG(WARNING) << "Request completed with an error indicating connectivity issues: " << error;
        CheckRetriesAndResume(session, error);
      } else {
        AppendErrorText(base::StringPrintf("Request completed with an unexpected error: %d",
                                           static_cast<int>(error)));
        PostFail(session);
      }
      break;
    }
    case INTERNET_STATUS_REDIRECT: {
      VLOG(1) << "Redirect occured";
      const wchar_t* text = static_cast<const wchar_t*>(information);
      const std::wstring address = text ? text : L"";
      observer_->OnRedirected(address);
      CrackedUrl url;
      bool refused = false;
      if (!url.Parse(address)) {
        AppendErrorText(base::StringPrintf("Redirect URL failed to parse %s",
                                           base::WideToUTF8(address).c_str()));
        refused = true;
      } else if (!IsHostAllowed(url.host)) {
        AppendErrorText(
            base::StringPrintf("Redirect URL is disallowed %s", base::WideToUTF8(address).c_str()));
        refused = true;
      }
      if (refused) {
        // Closing the request keeps WinINet from following the redirect; what WinINet reports for
        // it afterwards is not a result, so the failure is posted here. The connection is left to
        // the closing threads: closing it here would close the replaced requests still waiting
        // there too, reading their bodies on this thread.
        PostFail(session);
        if (HINTERNET request = request_.exchange(nullptr))
          WininetFunctions::Get()->internet_close_handle(request);
      }
      break;
    }
    default:
      break;
  }
}

void WininetDownloader::OnRequestComplete(Session* session) {
  switch (state_.load()) {
    case DownloaderState::REQUEST_SENT:
      if (HandleInitialCompletion(session)) HandleCompletionInProgress(session);
      break;
    case DownloaderState::RECEIVING:
      HandleCompletionInProgress(session);
      break;
    default:
      break;
  }
}

bool WininetDownloader::HandleInitialCompletion(Session* session) {
  LOG(INFO) << "Initial request completion";
  const WininetFunctions* wininet = WininetFunctions::Get();
  HINTERNET request = request_.load();
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!wininet->http_query_info(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                &size, nullptr)) {
    const DWORD error = ::GetLastError();
    AppendErrorText("Could not obtain HTTP response code", error);
    PostFail(session);
    return false;
  }
  observer_->OnHttpStatus(status);
  for (const wchar_t* name : {L"Date", L"Server", L"X-Served-By", L"Content-Length"})
    observer_->OnHeader(name, QueryResponseHeader(request, name));

  switch (status) {
    case HTTP_STATUS_OK: {
      if (request_start_size_ > 0) {
        // The server ignored the Range: this is the whole response again.
        LOG(WARNING) << "Server sent the whole response to a range request, starting over";
        if (!writer_->Restart()) {
          PostFail(session);
          return false;
        }
        received_size_ = 0;
        request_start_size_ = 0;
        NoteStartOver();
      }
      RememberValidator(request);
      DWORD length = 0;
      size = sizeof(length);
      if (wininet->http_query_info(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                   &length, &size, nullptr)) {
        expected_size_ = length;
        VLOG(1) << "Expected total size: " << expected_size_;
      } else {
        expected_size_ = 0;
        PLOG(INFO) << "Could not get Content-Length from response";
      }
      if (progress_observer_) {
        PostToOwner(session, base::BindOnce(
                                 [](PackageFetcherObserver* observer, uint32_t total) {
                                   observer->SetTotalProgress(static_cast<int>(total));
                                 },
                                 progress_observer_, expected_size_));
      }
      break;
    }
    case HTTP_STATUS_PARTIAL_CONTENT: {
      std::string problem;
      if (!PartialAnswerFits(request, &problem)) {
        RestartFromZero(session, problem);
        return false;
      }
      break;
    }
    case HTTP_STATUS_PROXY_AUTH_REQ: {
      LOG(WARNING) << "Request completed with a proxy authentication request";
      // The user's answer may take its time: it is not the server's silence.
      EndOfRequest();
      new_window_at_send_ = true;
      scoped_refptr<Session> current(session);
      ui_delegate_->RunUICallbackAndPostReply(
          UICallbackRequest(base::BindOnce(&ShowProxyCredentialsDialog, request), owner_runner_,
                            base::BindOnce(
                                [](base::WeakPtr<WininetDownloader> weak,
                                   scoped_refptr<Session> session, uint32_t result) {
                                  WininetDownloader* self = weak.get();
                                  if (self && self->session_ == session && !session->cancelled())
                                    self->OnProxyCredentials(result);
                                },
                                weak_this_, current)));
      return false;
    }
    case HTTP_STATUS_BAD_GATEWAY:
    case HTTP_STATUS_SERVICE_UNAVAIL:
    case HTTP_STATUS_GATEWAY_TIMEOUT:
      LOG(WARNING) << "Download failed with " << status << " error";
      CheckRetriesAndResume(session, status);
      return false;
    default:
      AppendErrorText(base::StringPrintf("Request completed with an unexpected HTTP status %d",
                                         static_cast<int>(status)));
      PostFail(session);
      return false;
  }
  SetState(DownloaderState::RECEIVING);
  return true;
}

void WininetDownloader::HandleCompletionInProgress(Session* session) {
  VLOG(2) << "Additional data downloaded";
  const WininetFunctions* wininet = WininetFunctions::Get();
  const HINTERNET request = request_.load();
  Session::Reads* const reads = session->ReadsOf(request);
  CHECK(reads) << "A completion of a request that the session does not hold";
  auto write_buffer = [&]() {
    NoteActivity();
    if (!CheckResponseGrowth(session, reads->count)) return false;
    if (!writer_->Write(reads->buffer, static_cast<int>(reads->count))) {
      PostFail(session);
      return false;
    }
    const uint32_t before = received_size_;
    received_size_ += reads->count;
    window_bytes_ += reads->count;
    reads->count = 0;
    uint64_t counted = 0;
    bool new_ground = false;
    if (crediting_resent_ && before < furthest_size_) {
      const uint64_t resent = std::min(received_size_, furthest_size_) - before;
      const uint64_t credit = std::min(resent, resend_credit_left_);
      resend_credit_left_ -= credit;
      counted += credit;
    }
    if (received_size_ > furthest_size_) {
      counted += received_size_ - std::max(before, furthest_size_);
      furthest_size_ = received_size_;
      crediting_resent_ = false;
      new_ground = true;
    }
    if (counted > 0) {
      credited_size_ += counted;
      // New data at the lowest rate or better: the time without progress begins again, and once
      // it comes past the furthest point, the failures before it no longer count as failures in a
      // row. Less than that, however often, is not progress (a server that drips), and the time
      // spent on bytes that a server starts over with, once the download's credit for them is
      // spent, counts as time without it. The bytes sent again give back the time only: starts
      // over that each break off before the furthest point (a server that stops at the same byte
      // each time) are failures in a row, and the retries end them.
      if (NewBytesAtTheLowestRate()) ResetFailures(/*retries_too=*/new_ground);
    }
    if (window_bytes_ >= settings_.min_transfer_bytes) StartTransferWindow();
    VLOG(2) << "Downloaded size: " << received_size_;
    if (progress_observer_) {
      PostToOwner(session, base::BindOnce(
                               [](PackageFetcherObserver* observer, uint32_t current) {
                                 observer->SetCurrentProgress(static_cast<int>(current));
                               },
                               progress_observer_, received_size_));
    }
    return true;
  };

  if (reads->count > 0 && !write_buffer()) return;
  // WinINet answers at once while it holds data: a fast or endless body is read here, under the
  // session's lock, until it pauses, unless the session is cancelled.
  while (!session->cancelled()) {
    reads->count = 0;
    if (!wininet->internet_read_file(request, reads->buffer, sizeof(reads->buffer),
                                     &reads->count)) {
      const DWORD error = AsInternetError(::GetLastError());
      if (error == ERROR_IO_PENDING) {
        VLOG(2) << "More data pending";
        return;
      }
      reads->count = 0;
      if (IsReadConnectivityError(error)) {
        LOG(ERROR) << "Download interrupted by loss of connectivity: " << error;
        ResumeAfterInterruption(session, error);
      } else {
        LOG(ERROR) << "Download interrupted for unknown reason: " << error;
        PostFail(session);
      }
      return;
    }
    if (reads->count == 0) {
      VLOG(1) << "Done reading from Internet";
      if (received_size_ < expected_size_) {
        LOG(WARNING) << "Download completed, but we are below response size";
        ResumeAfterInterruption(session, ERROR_INTERNET_CONNECTION_ABORTED);
      } else {
        EndOfRequest();
        session->set_end_posted();
        PostToOwner(session, base::BindOnce(&WininetDownloader::Complete, base::Unretained(this)));
      }
      return;
    }
    if (!write_buffer()) return;
  }
}

void WininetDownloader::ResumeAfterInterruption(Session* session, uint32_t error) {
  EndOfRequest();
  if (received_size_ <= request_start_furthest_) {
    // Resuming at once would ask again for what just brought nothing, as fast as the server drops.
    CheckRetriesAndResume(session, error);
    return;
  }
  PostToOwner(session, base::BindOnce(&WininetDownloader::ResumeDownload, base::Unretained(this)));
}

void WininetDownloader::CheckRetriesAndResume(Session* session, uint32_t error) {
  EndOfRequest();
  if (retry_count_ > 1 && progress_observer_) progress_observer_->NotifyStalled();
  // The next request comes after a pause, which is not the server's slowness.
  new_window_at_send_ = true;
  // The time-outs spend the same budget as the pauses between retries: however a server stalls, a
  // download without progress ends in about max_retries x retry_delay.
  if (retry_count_ > max_retries_ || FailingTooLong()) {
    AppendErrorText(
        base::StringPrintf("Number of retries exceeded, last error: %d", static_cast<int>(error)));
    PostFail(session);
    return;
  }
  LOG(INFO) << "Retrying " << retry_count_ << " of " << max_retries_;
  ++retry_count_;
  PostToOwner(session, base::BindOnce(&WininetDownloader::ResumeDownload, base::Unretained(this)),
              retry_delay_);
}

void WininetDownloader::ResumeDownload() {
  observer_->OnRequestFinished(received_size_);
  // The request replaced may have a body still to come (a 503's, a part that does not fit).
  CloseWininetHandlesAside(session_.get(), request_.exchange(nullptr), nullptr);
  LOG(INFO) << "Attempting download resume";
  CrackedUrl url;
  if (!url.Parse(address_)) {
    AppendErrorText(
        base::StringPrintf("Cannot parse URL on resume %s", base::WideToUTF8(address_).c_str()));
    Fail();
    return;
  }
  if (retry_count_ < 2) observer_->OnRequestFinished(received_size_);
  observer_->OnRetry(retry_count_);
  if (received_size_ > 0 && validator_.empty()) {
    // Nothing tells whether the server still has the file begun: a part of what it sends now could
    // belong to another one.
    LOG(WARNING) << "No strong validator to resume with, starting over";
    if (!writer_->Restart()) {
      Fail();
      return;
    }
    received_size_ = 0;
    expected_size_ = 0;
    NoteStartOver();
  }
  std::wstring header = L"Range: bytes=" + std::to_wstring(received_size_) + L"-";
  // The server answers with the whole file (200) when its file is no longer the one begun.
  if (received_size_ > 0) header += L"\r\nIf-Range: " + validator_;
  request_start_size_ = received_size_;
  request_start_furthest_ = furthest_size_;
  // Before the send, as in Start.
  SetState(DownloaderState::REQUEST_SENT);
  if (!connection_ || !OpenRequest(url, header)) {
    LOG(ERROR) << "Could not resume downloading";
    Fail();
  }
}

void WininetDownloader::OnProxyCredentials(uint32_t result) {
  if (result == ERROR_INTERNET_FORCE_RETRY) {
    LOG(INFO) << "Logged in to proxy - resuming download";
    ResumeDownload();
  } else if (result == ERROR_SUCCESS || result == ERROR_CANCELLED) {
    LOG(ERROR) << "The user cancelled the prompt for proxy credentials";
    Fail();
  } else {
    LOG(ERROR) << "Failed to obtain credentials for proxy";
    Fail();
  }
}

void WininetDownloader::Complete() {
  ResetFailures();
  Close();
  LOG(INFO) << "Download completed";
  SetState(DownloaderState::COMPLETED);
  // The completion may start the next download or delete this downloader.
  base::OnceClosure completion = std::move(completion_);
  if (completion) std::move(completion).Run();
}

void WininetDownloader::Fail() {
  LOG(ERROR) << "Download failed";
  Close();
  SetState(DownloaderState::FAILED);
  base::OnceClosure completion = std::move(completion_);
  if (completion) std::move(completion).Run();
}

void WininetDownloader::Stop() {
  LOG(INFO) << "Stopping the download";
  Close();
  SetState(DownloaderState::STOPPED);
}

void WininetDownloader::Close() {
  VLOG(1) << "Closing download session";
  request_live_ = false;
  if (observer_) observer_->OnRequestFinished(received_size_);
  // After this no callback of the session touches this object, so the writer and the handles are
  // this thread's alone.
  if (session_) session_->Cancel();
  if (writer_) writer_->Close();
  HINTERNET request = request_.exchange(nullptr);
  if (connection_) {
    // A refused or abandoned reply ends here at once, however much of its body is still to come.
    CloseWininetHandlesAside(session_.get(), request, std::exchange(connection_, nullptr),
                             session_->TakeHandle());
    termination_thread_.reset();
    termination_thread_ = std::make_unique<WininetTerminationThread>(session_);
  } else {
    if (request) WininetFunctions::Get()->internet_close_handle(request);
    if (session_) session_->CloseHandle();
  }
}

void WininetDownloader::PostToOwner(Session* session, base::OnceClosure task,
                                    base::TimeDelta delay) {
  owner_runner_->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(
          [](base::WeakPtr<WininetDownloader> weak, scoped_refptr<Session> session,
             base::OnceClosure task) {
            WininetDownloader* self = weak.get();
            if (self && self->session_ == session && !session->cancelled()) std::move(task).Run();
          },
          weak_this_, scoped_refptr<Session>(session), std::move(task)),
      delay);
}

void WininetDownloader::PostFail(Session* session) {
  EndOfRequest();
  session->set_end_posted();
  PostToOwner(session, base::BindOnce(&WininetDownloader::Fail, base::Unretained(this)));
}

void WininetDownloader::NoteActivity() { last_activity_us_ = NowMicroseconds(); }

void WininetDownloader::StartTransferWindow() {
  window_start_us_ = NowMicroseconds();
  window_bytes_ = 0;
}

void WininetDownloader::ResetFailures(bool retries_too) {
  if (retries_too) retry_count_ = 0;
  failures_since_us_ = NowMicroseconds();
  progress_size_ = credited_size_;
}

void WininetDownloader::NoteStartOver() {
  crediting_resent_ = furthest_size_ > 0 && resend_credit_left_ > 0;
}

bool WininetDownloader::NewBytesAtTheLowestRate() const {
  const int64_t gained = static_cast<int64_t>(credited_size_ - progress_size_);
  const int64_t floor = settings_.min_transfer_bytes;
  const int64_t window_us = settings_.min_transfer_window.InMicroseconds();
  const int64_t elapsed_us = NowMicroseconds() - failures_since_us_.load();
  // The floor's bytes, and as many for each window since the last progress: a server that sends
  // its old bytes again, or waits, has to make up for that time with new ones.
  return gained > 0 && gained >= floor &&
         (window_us <= 0 || gained * window_us >= floor * elapsed_us);
}

base::TimeDelta WininetDownloader::FailuresBudget() const {
  return retry_delay_ * (max_retries_ + 1) + settings_.receive_timeout;
}

bool WininetDownloader::FailingTooLong() const {
  return base::TimeDelta::FromMicroseconds(NowMicroseconds() - failures_since_us_.load()) >
         FailuresBudget();
}

bool WininetDownloader::PartialAnswerFits(InternetHandle request, std::string* problem) {
  const std::wstring range = QueryResponseHeader(request, L"Content-Range");
  int64_t first = 0, last = 0, total = 0;
  if (!ParseContentRange(range, &first, &last, &total)) {
    *problem = "unreadable Content-Range \"" + base::WideToUTF8(range) + "\"";
    return false;
  }
  if (first != request_start_size_) {
    *problem = base::StringPrintf("it starts at %lld, not at %u", static_cast<long long>(first),
                                  request_start_size_);
    return false;
  }
  if (total >= 0 && expected_size_ != 0 && total != expected_size_) {
    *problem = base::StringPrintf("its total is %lld, not %u", static_cast<long long>(total),
                                  expected_size_);
    return false;
  }
  const int64_t length = QueryContentLength(request);
  if (length >= 0 && length != last - first + 1) {
    *problem = base::StringPrintf("its Content-Length %lld does not match its range",
                                  static_cast<long long>(length));
    return false;
  }
  // From byte 0 nothing of the old file is kept: whatever file this is, it is the one downloaded.
  // A later part continues the file only when it says so with the validator that was sent: a
  // server that ignores If-Range sends a part of whatever file it has now.
  if (first > 0) {
    const wchar_t* name = validator_is_etag_ ? L"ETag" : L"Last-Modified";
    const std::wstring carried = QueryResponseHeader(request, name);
    if (validator_.empty() || carried != validator_) {
      *problem = base::WideToUTF8(std::wstring(L"its ") + name + L" \"" + carried +
                                  L"\" is not the \"" + validator_ + L"\" sent");
      return false;
    }
  }
  // A download whose first answer carried no body (a 503, say) starts its file here: a resume must
  // continue this one.
  if (first == 0) RememberValidator(request);
  if (expected_size_ == 0) {
    // A download whose first answer carried no body (a 503, say) learns its size only here: without
    // it, a body that breaks off would count as the whole file.
    if (total >= 0) {
      expected_size_ = static_cast<uint32_t>(total);
    } else if (last + 1 <= 0xffffffffll) {
      expected_size_ = static_cast<uint32_t>(last + 1);
    }
    VLOG(1) << "Expected total size: " << expected_size_;
  }
  return true;
}

void WininetDownloader::RememberValidator(InternetHandle request) {
  // The file as this answer has it: a resume must continue this one or start over. A weak ETag
  // may stand for other bytes; with one, a date is no validator either, and a date is one only
  // when the answer was made at least a second after it (two versions within one second share
  // it).
  const std::wstring etag = QueryResponseHeader(request, L"ETag");
  validator_is_etag_ = !etag.empty() && etag.rfind(L"W/", 0) != 0;
  validator_.clear();
  if (validator_is_etag_) {
    validator_ = etag;
  } else if (etag.empty() && LastModifiedIsStrong(request)) {
    validator_ = QueryResponseHeader(request, L"Last-Modified");
  }
}

void WininetDownloader::RestartFromZero(Session* session, const std::string& reason) {
  LOG(WARNING) << "The partial answer does not continue this download (" << reason
               << "), starting over";
  if (!writer_->Restart()) {
    PostFail(session);
    return;
  }
  received_size_ = 0;
  request_start_size_ = 0;
  expected_size_ = 0;
  NoteStartOver();
  validator_.clear();
  validator_is_etag_ = false;
  // Counted, so that a server that never answers in one piece is given up.
  CheckRetriesAndResume(session, ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

bool WininetDownloader::CheckResponseGrowth(Session* session, uint32_t count) {
  const uint64_t after = static_cast<uint64_t>(received_size_) + count;
  if (after > max_response_size_) {
    AppendErrorText(base::StringPrintf("Response larger than %u bytes", max_response_size_));
    PostFail(session);
    return false;
  }
  if (expected_size_ != 0 && after > expected_size_) {
    // More than the file has: whatever this is, it is not kept.
    RestartFromZero(session, base::StringPrintf("more than the announced %u bytes", expected_size_));
    return false;
  }
  return true;
}

void WininetDownloader::ArmWatchdog(base::TimeDelta delay) {
  owner_runner_->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(
          [](base::WeakPtr<WininetDownloader> weak, scoped_refptr<Session> session) {
            if (WininetDownloader* self = weak.get()) self->CheckProgress(std::move(session));
          },
          weak_this_, session_),
      delay);
}

void WininetDownloader::CheckProgress(scoped_refptr<Session> session) {
  if (session_ != session || session->cancelled()) return;
  const base::TimeDelta timeout = settings_.receive_timeout;
  base::TimeDelta next = WatchInterval(settings_);
  HINTERNET stalled = nullptr;
  {
    Session::AutoLock lock(session.get());
    if (session->cancelled() || session->end_posted()) return;
    if (request_live_) {
      const int64_t now = NowMicroseconds();
      const base::TimeDelta idle = base::TimeDelta::FromMicroseconds(now - last_activity_us_.load());
      const base::TimeDelta window = settings_.min_transfer_window;
      const base::TimeDelta window_age =
          base::TimeDelta::FromMicroseconds(now - window_start_us_.load());
      const base::TimeDelta budget_left =
          FailuresBudget() - base::TimeDelta::FromMicroseconds(now - failures_since_us_.load());
      if (idle < timeout && FailingTooLong()) {
        // A request that keeps bringing bytes without progress (a server that sends again what
        // it sent before) would hold the download past its budget until it ends.
        LOG(WARNING) << "No progress for "
                     << base::TimeDelta::FromMicroseconds(now - failures_since_us_.load())
                            .InSecondsF()
                     << " s, abandoning the request";
        observer_->OnWininetError(ERROR_INTERNET_TIMEOUT);
        stalled = request_.exchange(nullptr);
        CheckRetriesAndResume(session.get(), ERROR_INTERNET_TIMEOUT);
      } else if (idle < timeout && settings_.min_transfer_bytes > 0 && window_age >= window) {
        // A window that reached the floor has been followed by a new one: this one did not.
        LOG(WARNING) << "Only " << window_bytes_.load() << " bytes received in "
                     << window_age.InSecondsF() << " s, abandoning the request";
        observer_->OnWininetError(ERROR_INTERNET_TIMEOUT);
        stalled = request_.exchange(nullptr);
        // Counted whatever it brought: a server that drips makes no progress worth the name.
        CheckRetriesAndResume(session.get(), ERROR_INTERNET_TIMEOUT);
      } else if (idle < timeout) {
        next = timeout - idle;
        if (settings_.min_transfer_bytes > 0) next = std::min(next, window - window_age);
        next = std::min(next, budget_left);
      } else {
        // WinINet does not always give up on a silent server by itself (not every version honours
        // its receive time-out for asynchronous requests): the request is abandoned here, as if
        // WinINet had timed it out.
        LOG(WARNING) << "Nothing received for " << idle.InSecondsF() << " s, abandoning the request";
        observer_->OnWininetError(ERROR_INTERNET_TIMEOUT);
        stalled = request_.exchange(nullptr);
        ResumeAfterInterruption(session.get(), ERROR_INTERNET_TIMEOUT);
        // A resume sent at once is looked at when the budget runs out, as the request was.
        next = std::min(next, std::max(budget_left, base::TimeDelta()));
      }
    }
  }
  // Closed outside the session's lock: WinINet may call back for it on another thread.
  CloseWininetHandlesAside(session.get(), stalled, nullptr);
  ArmWatchdog(next);
}
