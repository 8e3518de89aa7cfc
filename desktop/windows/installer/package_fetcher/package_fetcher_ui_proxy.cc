/*
 * Forwards every observer and delegate call, from any thread, to the single-thread runner captured
 * when the proxy was built. Each call is posted as a task that binds a scoped_refptr to the proxy,
 * so the proxy outlives every queued task. On that runner's thread a Do method loads the atomic
 * observer or delegate pointer and calls it only if it is non-null. Detach nulls both pointers, so
 * tasks already queued become no-ops and a dropped UI request is destroyed without its callback or
 * reply running.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher_ui_proxy.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"

// The building thread must have a default single-thread runner; it becomes ui_runner_ for the
// proxy's whole life, whatever thread later calls in.
PackageFetcherUIProxy::PackageFetcherUIProxy(PackageFetcherUIDelegate* delegate,
                                             PackageFetcherObserver* observer)
    : ui_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()),
      observer_(observer),
      delegate_(delegate) {}

PackageFetcherUIProxy::~PackageFetcherUIProxy() = default;

// The stores are atomic, so Detach and a Do method may run on different threads without a data
// race. A Do method that loaded the pointer before the store still makes its call.
void PackageFetcherUIProxy::Detach() {
  observer_.store(nullptr);
  delegate_.store(nullptr);
}

void PackageFetcherUIProxy::SetTotalProgress(int total) {
  // Binding scoped_refptr(this) keeps a reference until the task runs or is destroyed, so the
  // proxy cannot be freed while a call is queued. The int argument is copied into the task.
  ui_runner_->PostTask(base::Location("SetTotalProgress", __FILE__, __LINE__),
                       base::BindOnce(&PackageFetcherUIProxy::DoSetTotalProgress,
                                      scoped_refptr<PackageFetcherUIProxy>(this), total));
}

void PackageFetcherUIProxy::SetCurrentProgress(int current) {
  ui_runner_->PostTask(base::Location("SetCurrentProgress", __FILE__, __LINE__),
                       base::BindOnce(&PackageFetcherUIProxy::DoSetCurrentProgress,
                                      scoped_refptr<PackageFetcherUIProxy>(this), current));
}

void PackageFetcherUIProxy::NotifyStalled() {
  ui_runner_->PostTask(base::Location("NotifyStalled", __FILE__, __LINE__),
                       base::BindOnce(&PackageFetcherUIProxy::DoNotifyStalled,
                                      scoped_refptr<PackageFetcherUIProxy>(this)));
}

void PackageFetcherUIProxy::NotifyStatusChanged(int status) {
  ui_runner_->PostTask(base::Location("NotifyStatusChanged", __FILE__, __LINE__),
                       base::BindOnce(&PackageFetcherUIProxy::DoNotifyStatusChanged,
                                      scoped_refptr<PackageFetcherUIProxy>(this), status));
}

void PackageFetcherUIProxy::RunUICallbackAndPostReply(UICallbackRequest request) {
  // The request is moved into the task, so the caller's copy is empty afterwards; its callbacks
  // travel to the UI thread untouched.
  ui_runner_->PostTask(base::Location("RunUICallbackAndPostReply", __FILE__, __LINE__),
                       base::BindOnce(&PackageFetcherUIProxy::DoRunUICallbackAndPostReply,
                                      scoped_refptr<PackageFetcherUIProxy>(this),
                                      std::move(request)));
}

void PackageFetcherUIProxy::DoSetTotalProgress(int total) {
  // A null observer is allowed from the start (the constructor accepts null) and after Detach;
  // both cases drop the call.
  if (PackageFetcherObserver* observer = observer_.load())
    observer->SetTotalProgress(total);
}

void PackageFetcherUIProxy::DoSetCurrentProgress(int current) {
  if (PackageFetcherObserver* observer = observer_.load())
    observer->SetCurrentProgress(current);
}

void PackageFetcherUIProxy::DoNotifyStalled() {
  if (PackageFetcherObserver* observer = observer_.load())
    observer->NotifyStalled();
}

void PackageFetcherUIProxy::DoNotifyStatusChanged(int status) {
  if (PackageFetcherObserver* observer = observer_.load())
    observer->NotifyStatusChanged(status);
}

// With no delegate the request is destroyed right here, so neither the UI callback nor the reply
// to reply_runner ever runs.
void PackageFetcherUIProxy::DoRunUICallbackAndPostReply(UICallbackRequest request) {
  if (PackageFetcherUIDelegate* delegate = delegate_.load())
    delegate->RunUICallbackAndPostReply(std::move(request));
}
