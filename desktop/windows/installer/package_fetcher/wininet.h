#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_H_

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "desktop/windows/installer/package_fetcher/download_observer.h"
#include "desktop/windows/installer/package_fetcher/network_settings.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"

// This header leaves out <wininet.h>, which cannot share a translation unit with <winhttp.h>; its
// handles are passed as what they are, pointers.
using InternetHandle = void*;

enum class DownloaderState : int {
  IDLE = 0,
  REQUEST_SENT = 1,
  RECEIVING = 2,
  STOPPED = 3,
  FAILED = 4,
  COMPLETED = 5,
};

// An address split by InternetCrackUrlW. Percent-escapes are kept as given.
struct CrackedUrl {
  // INTERNET_SCHEME_* (INTERNET_SCHEME_HTTPS is 4).
  int scheme = 0;
  std::wstring host;
  uint16_t port = 0;
  // With the query.
  std::wstring path;

  // False when InternetCrackUrlW refuses |address| or a part is too long.
  bool Parse(const std::wstring& address);
};

class WininetTerminationThread;

// One HTTP or HTTPS request at a time through asynchronous WinINet, streamed into a ResponseWriter.
// Interrupted downloads resume with a Range request and If-Range when the first answer gave a
// strong validator, and start over otherwise: a 206 is kept only when it carries the validator
// that was sent, so that a file changed on the server is never spliced. Failing servers are retried
// after a delay; a request that receives nothing for the receive time-out, or less than the lowest
// transfer rate, counts as a failing server. Only bytes past the furthest point received, and the
// bytes that starts over send again up to one size limit per download, at the lowest rate or better
// since the last progress, are progress: a download that goes the retries' budget without it ends,
// also while a server sends again what it sent before. A proxy that wants
// credentials is answered through the UI delegate, and hosts off the allow-list are refused.
// The time limits and retry figures come from GetNetworkSettings() when the downloader is made.
// The completion callback runs on the thread that called Start.
class WininetDownloader {
 public:
  // |ui_delegate| is required; |progress_observer| may be null. Neither is owned; both are called
  // from WinINet's threads as well.
  WininetDownloader(PackageFetcherUIDelegate* ui_delegate,
                    PackageFetcherObserver* progress_observer);
  WininetDownloader(const WininetDownloader&) = delete;
  WininetDownloader& operator=(const WininetDownloader&) = delete;
  ~WininetDownloader();

  // Sends a POST with |body|, or a GET when it is empty. On a thread with a task executor, which
  // becomes the owner thread. True: |completion| will run once on the owner thread, after the state
  // became COMPLETED or FAILED, unless Stop comes first. False: nothing was sent, |completion| will
  // not run, and the reason is in the error text.
  bool Start(const std::wstring& address, const std::string& body, base::OnceClosure completion,
             std::unique_ptr<ResponseWriter> writer, std::unique_ptr<DownloadObserver> observer);
  // Ends the current request without running its completion.
  void Stop();

  // One line ending in "\n" for each error recorded since the last Start.
  std::string GetErrorText() const;

  DownloaderState state() const { return state_.load(); }
  int retry_count() const { return retry_count_.load(); }
  int max_retries() const { return max_retries_; }
  void set_max_retries(int max_retries) { max_retries_ = max_retries; }
  // A response that would grow past |size| bytes ends the download as failed.
  void set_max_response_size(uint32_t size) { max_response_size_ = size; }
  // Host suffixes, compared from the end and case-sensitively; one without a leading dot matches
  // only the whole host or a name below it, and an empty one nothing. An empty list allows every
  // host.
  void set_allowed_hosts(std::vector<std::wstring> hosts) { allowed_hosts_ = std::move(hosts); }
  bool IsHostAllowed(const std::wstring& host) const;

  // The pause before a retry.
  void set_retry_delay_for_testing(base::TimeDelta delay) { retry_delay_ = delay; }
  // Runs on the owner thread each time a request has been handed to WinINet, before the owner goes
  // on: a slow owner, for whom the reply is there before the send returns.
  void set_after_send_for_testing(base::RepeatingClosure after_send) {
    after_send_ = std::move(after_send);
  }

  static std::wstring GetUserAgent();

 private:
  class Session;
  friend class WininetTerminationThread;

  static void CALLBACK InternetStatusCallback(InternetHandle handle, DWORD_PTR context,
                                              DWORD status, void* information,
                                              DWORD information_length);

  bool StartRequest(const std::wstring& address, const std::string& body,
                    base::OnceClosure completion, std::unique_ptr<ResponseWriter> writer,
                    std::unique_ptr<DownloadObserver> observer);

  // On WinINet's threads, with the session's lock held.
  void OnStatus(Session* session, DWORD status, void* information, DWORD information_length);
  void OnRequestComplete(Session* session);
  bool HandleInitialCompletion(Session* session);
  void HandleCompletionInProgress(Session* session);
  void CheckRetriesAndResume(Session* session, uint32_t error);
  // A resume that must wait when the request it replaces brought no data.
  void ResumeAfterInterruption(Session* session, uint32_t error);
  // Drops what was written, for a partial answer that does not continue this file, and asks again
  // from the start after the retry delay.
  void RestartFromZero(Session* session, const std::string& reason);
  // False, with the failure or restart under way, when |count| more bytes may not be kept.
  bool CheckResponseGrowth(Session* session, uint32_t count);
  // Takes the strong validator of an answer that begins the file, or none.
  void RememberValidator(InternetHandle request);
  // Whether a 206 answer of the current request continues the file where it was asked to.
  bool PartialAnswerFits(InternetHandle request, std::string* problem);
  // The request in flight is no longer watched (it ended, or its end is posted).
  void EndOfRequest() { request_live_ = false; }
  void NoteActivity();
  // A new window of the lowest transfer rate begins now.
  void StartTransferWindow();
  // Failures in a row begin again: the time budget, and the count unless |retries_too| is false.
  void ResetFailures(bool retries_too = true);
  // The file starts over from its first byte: what comes up to the furthest point is sent again.
  void NoteStartOver();
  // Whether the bytes past the furthest point of the last progress have come at the lowest rate
  // or better since then.
  bool NewBytesAtTheLowestRate() const;
  // How long a download may go without progress, and whether it has.
  base::TimeDelta FailuresBudget() const;
  bool FailingTooLong() const;

  // On the owner thread.
  bool OpenRequest(const CrackedUrl& url, const std::wstring& extra_headers);
  void ResumeDownload();
  void OnProxyCredentials(uint32_t result);
  void Complete();
  void Fail();
  void Close();
  void SetState(DownloaderState state);
  // The watch of the session's requests: a request that has received nothing for the receive
  // time-out, or less than the lowest transfer rate, is closed and handled as a time-out.
  void ArmWatchdog(base::TimeDelta delay);
  void CheckProgress(scoped_refptr<Session> session);

  // Posts |task| to the owner thread; it runs only while |session| is the open session.
  void PostToOwner(Session* session, base::OnceClosure task,
                   base::TimeDelta delay = base::TimeDelta());
  void PostFail(Session* session);
  // Logs |text| as an error, with the message of |system_error| when a failed call gave one (a
  // text that names its own error code, or none, is logged alone), and adds it to the error text.
  void AppendErrorText(const std::string& text, DWORD system_error = ERROR_SUCCESS);

  std::atomic<DownloaderState> state_{DownloaderState::IDLE};
  InternetHandle connection_ = nullptr;
  // Also read by late callbacks, to tell a completion of an earlier request from this one's.
  std::atomic<InternetHandle> request_{nullptr};
  std::wstring address_;
  std::string body_;
  std::vector<std::wstring> allowed_hosts_;
  std::unique_ptr<ResponseWriter> writer_;
  std::unique_ptr<DownloadObserver> observer_;
  uint32_t expected_size_ = 0;
  // The read buffer and count are each request's own, kept by the session (Session::ReadsOf).
  uint32_t received_size_ = 0;
  // What had been received when the current request was sent (its Range start).
  uint32_t request_start_size_ = 0;
  // The most this download has held, and that figure when the current request was sent: a server
  // that ignores the Range starts the file over, and only getting past this counts as progress.
  uint32_t furthest_size_ = 0;
  uint32_t request_start_furthest_ = 0;
  scoped_refptr<base::SingleThreadTaskRunner> owner_runner_;
  // The callback context of the open session, made anew for each session.
  scoped_refptr<Session> session_;
  std::unique_ptr<WininetTerminationThread> termination_thread_;
  PackageFetcherUIDelegate* const ui_delegate_;
  PackageFetcherObserver* const progress_observer_;
  base::OnceClosure completion_;
  mutable base::Lock lock_;
  std::string error_text_;  // Guarded by lock_.
  std::atomic<int> retry_count_{0};
  const NetworkSettings settings_ = GetNetworkSettings();
  int max_retries_ = settings_.max_retries;
  base::TimeDelta retry_delay_ = settings_.retry_delay;
  uint32_t max_response_size_ = settings_.max_download_size;
  // The strong validator of the answer that began the file (a strong ETag; without any ETag, a
  // Last-Modified that is strong by its Date), sent as If-Range with every resume. Empty: a resume
  // starts over.
  std::wstring validator_;
  bool validator_is_etag_ = false;
  // A request has been sent and its end not yet handled: the watchdog looks at it.
  std::atomic<bool> request_live_{false};
  // In microseconds of base::TimeTicks: the last sign of life of the current request, and the
  // start of the current run of failures (the last progress).
  std::atomic<int64_t> last_activity_us_{0};
  std::atomic<int64_t> failures_since_us_{0};
  // The bytes that count towards progress: those past the furthest point, and those that a start
  // over sends again (a server that ignores a resume's Range, or one without a validator, sends the
  // whole file again, at whatever rate its line allows), as long as the download's credit for them
  // lasts. The credit is one pool per download, as large as its size limit, that the bytes sent
  // again by all its starts over spend: a steady line completes however often it has to start
  // over, and a server that starts each answer over with a few bytes more is given up once the
  // pool is spent. So whatever a server does, a download's progress never counts more than twice
  // its size limit. The bytes sent again give back the time budget but not the retries: a server
  // that stops at the same byte each time is given up once its starts over use up the retries.
  uint64_t credited_size_ = 0;
  uint64_t resend_credit_left_ = 0;
  // The reply being read is a start over that has not yet passed the furthest point.
  bool crediting_resent_ = false;
  // The credited figure at the last progress.
  uint64_t progress_size_ = 0;
  // The window of the lowest transfer rate: its start (as above) and the bytes received in it. A
  // window spans resumes that follow at once; the request after a pause (a retry, the proxy's
  // dialog) begins a new one.
  std::atomic<int64_t> window_start_us_{0};
  std::atomic<uint32_t> window_bytes_{0};
  std::atomic<bool> new_window_at_send_{true};
  base::RepeatingClosure after_send_;
  // Taken on the owner thread, copied on WinINet's threads.
  base::WeakPtr<WininetDownloader> weak_this_;
  base::WeakPtrFactory<WininetDownloader> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_H_
