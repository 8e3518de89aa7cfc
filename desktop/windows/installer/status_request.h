#ifndef DESKTOP_WINDOWS_INSTALLER_STATUS_REQUEST_H_
#define DESKTOP_WINDOWS_INSTALLER_STATUS_REQUEST_H_

#include <memory>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"

class Status;

// One computation of the Status of an install folder, shared by its owner and the posted tasks.
// The owner cancels it by dropping the callback; the computed Status then dies with the request.
class StatusRequest : public base::RefCountedThreadSafe<StatusRequest> {
 public:
  using Callback = base::OnceCallback<void(std::unique_ptr<Status>)>;

  StatusRequest(const base::FilePath& install_folder, bool replace_tarvex_installation,
                Callback callback);
  StatusRequest(const StatusRequest&) = delete;
  StatusRequest& operator=(const StatusRequest&) = delete;

  const base::FilePath& install_folder() const { return install_folder_; }
  bool replace_tarvex_installation() const { return replace_tarvex_installation_; }
  // On the owner's thread.
  void Cancel();
  bool cancelled() const { return callback_.is_null(); }

 private:
  friend class base::RefCountedThreadSafe<StatusRequest>;
  friend void FetchStatus(const scoped_refptr<StatusRequest>& request);
  ~StatusRequest();

  // On a worker: computes the Status in a COM apartment of its own.
  void Compute();
  // On the owner's thread: hands the Status over unless cancelled.
  void Reply();

  const base::FilePath install_folder_;
  const bool replace_tarvex_installation_;
  // Touched on the owner's thread only.
  Callback callback_;
  // Written by Compute, taken by Reply (which runs after it).
  std::unique_ptr<Status> status_;
};

// Computes the request's Status on the worker pool as a blocking task and replies on the calling
// thread, which must run a task runner.
void FetchStatus(const scoped_refptr<StatusRequest>& request);

#endif  // DESKTOP_WINDOWS_INSTALLER_STATUS_REQUEST_H_
