#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_UI_PROXY_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_UI_PROXY_H_

#include <atomic>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"

// Stands for the fetch's owner before the fetch's threads: every call, from the worker thread or
// from WinINet's threads, is posted to the thread that made the proxy (the UI thread), where the
// owner's observer or delegate is called while it is still attached.
class PackageFetcherUIProxy : public PackageFetcherObserver,
                              public PackageFetcherUIDelegate,
                              public base::RefCountedThreadSafe<PackageFetcherUIProxy> {
 public:
  // |delegate| is required, |observer| may be null.
  PackageFetcherUIProxy(PackageFetcherUIDelegate* delegate, PackageFetcherObserver* observer);
  PackageFetcherUIProxy(const PackageFetcherUIProxy&) = delete;
  PackageFetcherUIProxy& operator=(const PackageFetcherUIProxy&) = delete;

  // From here on, tasks still on their way find nothing to call, and UI requests are dropped.
  void Detach();

  // PackageFetcherObserver:
  void SetTotalProgress(int total) override;
  void SetCurrentProgress(int current) override;
  void NotifyStalled() override;
  void NotifyStatusChanged(int status) override;

  // PackageFetcherUIDelegate:
  void RunUICallbackAndPostReply(UICallbackRequest request) override;

 private:
  friend class base::RefCountedThreadSafe<PackageFetcherUIProxy>;
  ~PackageFetcherUIProxy() override;

  // On the UI thread.
  void DoSetTotalProgress(int total);
  void DoSetCurrentProgress(int current);
  void DoNotifyStalled();
  void DoNotifyStatusChanged(int status);
  void DoRunUICallbackAndPostReply(UICallbackRequest request);

  const scoped_refptr<base::SingleThreadTaskRunner> ui_runner_;
  std::atomic<PackageFetcherObserver*> observer_;
  std::atomic<PackageFetcherUIDelegate*> delegate_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_UI_PROXY_H_
