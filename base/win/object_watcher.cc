#include "base/win/object_watcher.h"

#include <stdint.h>

#include <map>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace base {
namespace win {

namespace {

// The watches in progress, by number. The wait thread gets a watch's number, not a pointer: the
// system may still call it after UnregisterWaitEx has returned (Wine's pool does, now and then), and
// then the number is simply no longer listed, where a pointer would lead to freed memory or to
// whichever watch is now at that address.
class Watches {
 public:
  // Never destroyed: a wait thread may call in while the process exits.
  static Watches& Get() {
    static Watches* const watches = new Watches;
    return *watches;
  }

  void* Add(scoped_refptr<SequencedTaskRunner> task_runner, RepeatingClosure notification) {
    AutoLock lock(lock_);
    // Numbers are not reused while listed, even once they wrap around on 32-bit.
    do {
      ++last_number_;
    } while (last_number_ == 0 || watches_.count(last_number_));
    watches_[last_number_] = {std::move(task_runner), std::move(notification)};
    return reinterpret_cast<void*>(last_number_);
  }

  // Nothing is posted for |param| once this returns.
  void Remove(void* param) {
    Watch removed;
    {
      AutoLock lock(lock_);
      auto it = watches_.find(reinterpret_cast<uintptr_t>(param));
      if (it == watches_.end())
        return;
      removed = std::move(it->second);
      watches_.erase(it);
    }
    // |removed| lets go of the task runner here, outside the lock.
  }

  void Notify(void* param) {
    AutoLock lock(lock_);
    auto it = watches_.find(reinterpret_cast<uintptr_t>(param));
    // Posting under the lock is what makes Remove final.
    if (it != watches_.end())
      it->second.task_runner->PostTask(FROM_HERE, it->second.notification);
  }

 private:
  struct Watch {
    scoped_refptr<SequencedTaskRunner> task_runner;
    RepeatingClosure notification;
  };

  Lock lock_;
  uintptr_t last_number_ = 0;
  std::map<uintptr_t, Watch> watches_;
};

}  // namespace

ObjectWatcher::ObjectWatcher() = default;

ObjectWatcher::~ObjectWatcher() {
  StopWatching();
}

bool ObjectWatcher::StartWatchingOnce(HANDLE object, Delegate* delegate) {
  return StartWatchingInternal(object, delegate, true);
}

bool ObjectWatcher::StartWatchingMultipleTimes(HANDLE object, Delegate* delegate) {
  return StartWatchingInternal(object, delegate, false);
}

bool ObjectWatcher::StartWatchingInternal(HANDLE object, Delegate* delegate,
                                          bool execute_only_once) {
  CHECK(delegate);
  if (wait_object_) {
    LOG(ERROR) << "already watching an object";
    return false;
  }
  CHECK(SequencedTaskRunner::HasCurrentDefault()) << "watching needs a task runner";
  object_ = object;
  run_once_ = execute_only_once;
  wait_param_ = Watches::Get().Add(
      SequencedTaskRunner::GetCurrentDefault(),
      BindRepeating(&ObjectWatcher::Signal, weak_factory_.GetWeakPtr(), delegate));

  // The notification runs on a pool thread, not in the wait thread itself: Wine's pool does not
  // serialise a callback that it runs in the wait thread with UnregisterWaitEx, which may then
  // crash, or return while the callback still runs.
  ULONG flags = WT_EXECUTEDEFAULT;
  if (execute_only_once)
    flags |= WT_EXECUTEONLYONCE;
  if (!::RegisterWaitForSingleObject(&wait_object_, object, &DoneWaiting, wait_param_, INFINITE,
                                     flags)) {
    PLOG(ERROR) << "RegisterWaitForSingleObject";
    wait_object_ = nullptr;
    Reset();
    return false;
  }
  return true;
}

bool ObjectWatcher::StopWatching() {
  if (!wait_object_)
    return false;
  // Blocks until a callback in progress has returned, as documented; Reset() does not rely on it.
  if (!::UnregisterWaitEx(wait_object_, INVALID_HANDLE_VALUE))
    PLOG(ERROR) << "UnregisterWaitEx";
  wait_object_ = nullptr;
  Reset();
  return true;
}

void CALLBACK ObjectWatcher::DoneWaiting(void* param, BOOLEAN timed_out) {
  (void)timed_out;
  Watches::Get().Notify(param);
}

void ObjectWatcher::Signal(Delegate* delegate) {
  const HANDLE object = object_;
  // Reset first: the delegate may start watching again, or destroy this watcher.
  if (run_once_)
    StopWatching();
  delegate->OnObjectSignaled(object);
}

void ObjectWatcher::Reset() {
  // No notification is posted after this, and one already posted finds its weak pointer invalid.
  Watches::Get().Remove(wait_param_);
  wait_param_ = nullptr;
  weak_factory_.InvalidateWeakPtrs();
  object_ = nullptr;
  run_once_ = true;
}

}  // namespace win
}  // namespace base
