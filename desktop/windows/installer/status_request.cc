/*
 * Runs Status::Initialize for one request on the thread pool and hands the result back on the
 * posting thread. FetchStatus binds the ref-counted request into both tasks, so it outlives either
 * side. Cancel only drops the callback, and Reply then lets the computed Status die with the
 * request.
 */
#include "desktop/windows/installer/status_request.h"

#include <objbase.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/thread_pool.h"
#include "desktop/windows/installer/status.h"

StatusRequest::StatusRequest(const base::FilePath& install_folder, bool replace_tarvex_installation,
                             Callback callback)
    : install_folder_(install_folder),
      replace_tarvex_installation_(replace_tarvex_installation),
      callback_(std::move(callback)) {}

StatusRequest::~StatusRequest() = default;

void StatusRequest::Cancel() {
  callback_.Reset();
}

void StatusRequest::Compute() {
  // Shortcuts and the install log are read through COM objects of this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  status_ = std::make_unique<Status>(replace_tarvex_installation_);
  status_->Initialize(install_folder_);
  if (SUCCEEDED(com))
    ::CoUninitialize();
}

void StatusRequest::Reply() {
  if (callback_)
    std::move(callback_).Run(std::move(status_));
}

void FetchStatus(const scoped_refptr<StatusRequest>& request) {
  if (!base::ThreadPool::PostTaskAndReply(
          FROM_HERE, {base::MayBlock(), base::TaskShutdownBehavior::SKIP_ON_SHUTDOWN},
          base::BindOnce(&StatusRequest::Compute, request),
          base::BindOnce(&StatusRequest::Reply, request))) {
    LOG(ERROR) << "Cannot start the status computation of " << request->install_folder().value();
  }
}
