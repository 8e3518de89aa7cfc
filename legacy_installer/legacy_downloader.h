#ifndef LEGACY_INSTALLER_LEGACY_DOWNLOADER_H_
#define LEGACY_INSTALLER_LEGACY_DOWNLOADER_H_

#include <windows.h>

#include <wininet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "legacy_installer/progress_observer.h"
#include "legacy_installer/task_message_loop.h"

namespace brenlo {

struct InternetFunctions;

// How long a request may wait on the server, and how much a download may bring. The time-outs are
// the engine's (desktop/windows/installer/package_fetcher/network_settings.h), mirrored here:
// brenlo is built apart for Windows XP and cannot link the engine's code.
struct LegacyDownloadLimits {
  DWORD connect_timeout_ms = 30 * 1000;
  DWORD send_timeout_ms = 60 * 1000;
  // Waiting for the next bytes of the reply; its whole head must also have come within this time
  // of the request's sending, however many bytes keep coming.
  DWORD receive_timeout_ms = 60 * 1000;
  // Several times the installer for XP and Vista (some tens of megabytes): a server that sends
  // without end fails the download long before it fills the disk.
  uint64_t max_size = 256 * 1024 * 1024;
};

// An address split by InternetCrackUrlW (no user, password or query).
struct LegacyCrackedUrl {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;

  bool Parse(const wchar_t* url, DWORD length = 0);
};

// Downloads one HTTP or HTTPS resource into a file with synchronous WinINet calls, one step per
// task of the loop, resuming with "Range" requests and retrying transient failures after a pause.
// A request is sent on a thread of its own while the loop's thread waits for the reply's head and
// keeps answering the parent window meanwhile.
// Ends the loop with code 0 on success, 1 on failure. After a success the file stays open for
// reading only, so that nobody can change or delete it until this object is destroyed; a download
// that failed, or that is destroyed unfinished, deletes its file.
class LegacyDownloader : public TaskTarget {
 public:
  static constexpr UINT kTaskMessage = WM_USER + 1;
  static constexpr DWORD kRetryDelayMs = 6000;
  static constexpr int kRetryLimit = 10;

  // Asks the user for proxy credentials for |request|; returns what InternetErrorDlg returns.
  using ProxyCredentialsPrompt = DWORD (*)(HWND parent, HINTERNET request);

  LegacyDownloader(TaskMessageLoop* loop, HWND parent, ProgressObserver* observer,
                   DWORD retry_delay_ms = kRetryDelayMs,
                   ProxyCredentialsPrompt prompt = &ShowProxyCredentialsDialog);
  ~LegacyDownloader() override;
  LegacyDownloader(const LegacyDownloader&) = delete;
  LegacyDownloader& operator=(const LegacyDownloader&) = delete;

  // Set before Start.
  void set_limits(const LegacyDownloadLimits& limits) { limits_ = limits; }

  // Empty allows every host.
  void set_allowed_host_suffixes(std::vector<std::wstring> suffixes) {
    allowed_host_suffixes_ = std::move(suffixes);
  }

  bool Start(const std::wstring& url, const std::wstring& path);

  // Ends the download, finished or not (the user cancelled it, or the file is of no use), and
  // deletes its file.
  void Abandon();

  void OnTask(const MSG& message) override;

  // True for a host that is one of the allowed names, or ends in one at a "." boundary, in any
  // letter case; or for any host when the list is empty.
  bool IsHostAllowed(const std::wstring& host) const;

  // WinINet's status callback of the session (context: the downloader).
  static void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                                void* information, DWORD length);

  static DWORD ShowProxyCredentialsDialog(HWND parent, HINTERNET request);

 private:
  // kResendPending: a request failed on its way, it is sent again when the delay is over.
  enum State {
    kNotStarted = 0,
    kWaitingForHeaders = 1,
    kReading = 2,
    kFailed = 3,
    kDone = 4,
    kResendPending = 5
  };

  bool OpenRequest(const LegacyCrackedUrl& url, const std::wstring& headers);
  // Sends request_ and waits for the reply's head; sets the last error when it fails. A head that
  // does not come in time, or a quit posted meanwhile (the user closed the dialog), gives the
  // request up: |given_up| is then true and request_ has gone to the closer.
  bool SendAwaitingHead(const std::wstring& headers, bool* given_up);
  // How long the request may still wait for its head (0: no longer).
  DWORD HeadTimeLeft(DWORD send_started) const;
  void SendRequest(DWORD delay_ms);
  void OnResponseHeaders();
  void ReadChunk();
  // A resend after a reply that ended short: at once when the request brought the transfer further
  // than ever before, else counted against the retry limit, after the delay.
  void Resume();
  void Retry();
  void Fail();
  void Finish();
  HINTERNET TakeRequest();
  void CloseRequest();
  void CloseHandles();
  void SetTimeouts(HINTERNET handle);

  InternetFunctions* internet_;
  State state_ = kNotStarted;
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  // Also taken by the redirect notification, on the sending thread.
  HINTERNET volatile request_ = nullptr;
  std::wstring url_;
  std::wstring path_;
  std::vector<std::wstring> allowed_host_suffixes_;
  LegacyDownloadLimits limits_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  // Start created (or emptied) the file at path_, and it was not deleted since.
  bool created_file_ = false;
  // The finished file, open for reading only until the downloader goes.
  HANDLE held_file_ = INVALID_HANDLE_VALUE;
  uint64_t total_ = 0;
  uint64_t downloaded_ = 0;
  // The furthest the transfer has come, and how far it had come when the current request was sent.
  uint64_t furthest_ = 0;
  uint64_t furthest_at_request_ = 0;
  HWND parent_;
  ProgressObserver* observer_;
  TaskMessageLoop* loop_;
  int retry_count_ = 0;
  // Set by the notification that the current request went out (on the sending thread).
  volatile LONG request_sent_ = 0;
  volatile LONG request_sent_at_ = 0;
  // The loop's thread.
  const DWORD thread_id_;
  const DWORD retry_delay_ms_;
  const ProxyCredentialsPrompt prompt_;
};

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_LEGACY_DOWNLOADER_H_
