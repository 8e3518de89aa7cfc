#ifndef BASE_WIN_OBJECT_WATCHER_H_
#define BASE_WIN_OBJECT_WATCHER_H_

#include <windows.h>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"

namespace base {
namespace win {

// Tells a delegate, on the sequence that started watching, that a kernel object (a process, an
// event...) was signaled. A system wait thread waits (RegisterWaitForSingleObject) and posts the
// notification to the watcher's task runner. Once StopWatching returns, or the watcher is destroyed,
// the delegate is not called any more, even for a signal that was already on its way.
class ObjectWatcher {
 public:
  class Delegate {
   public:
    virtual void OnObjectSignaled(HANDLE object) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  ObjectWatcher();
  ObjectWatcher(const ObjectWatcher&) = delete;
  ObjectWatcher& operator=(const ObjectWatcher&) = delete;
  ~ObjectWatcher();

  // Watches until the first signal (watching has stopped when the delegate is called). Needs a
  // current SequencedTaskRunner; false on failure or when already watching.
  bool StartWatchingOnce(HANDLE object, Delegate* delegate);
  // Calls the delegate for every signal until stopped. The object should reset itself (an automatic
  // event, not a process), or the delegate is called over and over.
  bool StartWatchingMultipleTimes(HANDLE object, Delegate* delegate);

  // False when it was not watching.
  bool StopWatching();
  bool IsWatching() const { return wait_object_ != nullptr; }
  HANDLE GetWatchedObject() const { return object_; }

 private:
  friend class ObjectWatcherTestPeer;

  static void CALLBACK DoneWaiting(void* param, BOOLEAN timed_out);

  bool StartWatchingInternal(HANDLE object, Delegate* delegate, bool execute_only_once);
  void Signal(Delegate* delegate);
  void Reset();

  HANDLE object_ = nullptr;
  HANDLE wait_object_ = nullptr;
  // What the wait thread is given for this watch; a call with it after the watch stopped is harmless.
  void* wait_param_ = nullptr;
  bool run_once_ = true;
  // The notification, bound to a weak pointer so that stopping cancels one already posted.
  WeakPtrFactory<ObjectWatcher> weak_factory_{this};
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_OBJECT_WATCHER_H_
