#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_OBSERVER_H_

#include <windows.h>

#include <cstdint>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"

// What the package fetcher and its downloaders tell their owner, and what they ask of it.

// The values passed to PackageFetcherObserver::NotifyStatusChanged. 6, 7 and 8 end an attempt;
// PACKAGE_READY ends the fetch.
enum PackageFetcherStatus : int32_t {
  STARTED = 0,
  FETCHING_DOWNLOAD_URL = 1,
  DOWNLOADING = 2,
  EXTRACTING = 3,
  FETCHING_ADDITIONAL_FILES = 4,
  PACKAGE_READY = 5,
  INITIALIZATION_FAILED = 6,
  DOWNLOAD_FAILED = 7,
  UNPACKING_FAILED = 8,
};

// Progress, stalls and status changes. During a download the total is the Content-Length of a 200
// reply and the current value the bytes received so far; during unpacking the total is the number
// of archive entries and the current value the index of the entry being extracted.
class PackageFetcherObserver {
 public:
  virtual ~PackageFetcherObserver() = default;
  virtual void SetTotalProgress(int total) = 0;
  virtual void SetCurrentProgress(int current) = 0;
  // A downloader schedules a retry after more than one failure in a row.
  virtual void NotifyStalled() = 0;
  // |status| is a PackageFetcherStatus.
  virtual void NotifyStatusChanged(int status) = 0;
};

// A request to run something on the UI thread (the proxy-credentials dialog): the UI callback takes
// the parent window and returns a Windows result code, which goes to |reply| on |reply_runner|.
struct UICallbackRequest {
  UICallbackRequest();
  UICallbackRequest(base::OnceCallback<uint32_t(HWND)> ui_callback,
                    scoped_refptr<base::SequencedTaskRunner> reply_runner,
                    base::OnceCallback<void(uint32_t)> reply);
  UICallbackRequest(UICallbackRequest&&) noexcept;
  UICallbackRequest& operator=(UICallbackRequest&&) noexcept;
  ~UICallbackRequest();

  base::OnceCallback<uint32_t(HWND)> ui_callback;
  scoped_refptr<base::SequencedTaskRunner> reply_runner;
  base::OnceCallback<void(uint32_t)> reply;
};

// May be called from any thread (downloaders call it from WinINet's threads). An implementation
// runs the UI callback on its UI thread and posts the reply with the result to the request's
// runner; one that cannot show anything posts the reply with a failure code without running the
// callback.
class PackageFetcherUIDelegate {
 public:
  virtual ~PackageFetcherUIDelegate() = default;
  virtual void RunUICallbackAndPostReply(UICallbackRequest request) = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_OBSERVER_H_
