#include "base/win/object_watcher.h"

#include "base/functional/bind.h"
#include "base/logging.h"

namespace base {
namespace win {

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
  task_runner_ = SequencedTaskRunner::GetCurrentDefault();
  object_ = object;
  run_once_ = execute_only_once;
  callback_ = BindRepeating(&ObjectWatcher::Signal, weak_factory_.GetWeakPtr(), delegate);

  // The notification runs on a pool thread, not in the wait thread itself: Wine's pool does not
  // serialise a callback that it runs in the wait thread with UnregisterWaitEx, which may then
  // crash, or return while the callback still runs on a watcher that is going away.
  ULONG flags = WT_EXECUTEDEFAULT;
  if (execute_only_once)
    flags |= WT_EXECUTEONLYONCE;
  if (!::RegisterWaitForSingleObject(&wait_object_, object, &DoneWaiting, this, INFINITE, flags)) {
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
  // Blocks until a callback in progress has returned; none starts afterwards.
  if (!::UnregisterWaitEx(wait_object_, INVALID_HANDLE_VALUE))
    PLOG(ERROR) << "UnregisterWaitEx";
  wait_object_ = nullptr;
  Reset();
  return true;
}

void CALLBACK ObjectWatcher::DoneWaiting(void* param, BOOLEAN timed_out) {
  (void)timed_out;
  auto* that = static_cast<ObjectWatcher*>(param);
  // Neither member changes while the wait is registered.
  that->task_runner_->PostTask(FROM_HERE, that->callback_);
}

void ObjectWatcher::Signal(Delegate* delegate) {
  const HANDLE object = object_;
  // Reset first: the delegate may start watching again, or destroy this watcher.
  if (run_once_)
    StopWatching();
  delegate->OnObjectSignaled(object);
}

void ObjectWatcher::Reset() {
  weak_factory_.InvalidateWeakPtrs();
  callback_.Reset();
  task_runner_ = nullptr;
  object_ = nullptr;
  run_once_ = true;
}

}  // namespace win
}  // namespace base
