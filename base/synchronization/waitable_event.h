#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <windows.h>

#include "base/time/time.h"
#include "base/win/scoped_handle.h"

namespace base {

// A Windows event object. A manual-reset event stays signaled until Reset; an automatic one releases
// one waiter and turns unsignaled again.
class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL, AUTOMATIC };
  enum class InitialState { SIGNALED, NOT_SIGNALED };

  explicit WaitableEvent(ResetPolicy reset_policy = ResetPolicy::MANUAL,
                         InitialState initial_state = InitialState::NOT_SIGNALED);
  // Takes ownership of an existing event handle.
  explicit WaitableEvent(win::ScopedHandle event_handle);
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;
  ~WaitableEvent();

  void Signal();
  void Reset();
  void Wait();
  // True when signaled within |wait_delta| (TimeDelta::Max() waits forever).
  bool TimedWait(TimeDelta wait_delta);
  // Does not wait. On an automatic event a true answer consumes the signal.
  bool IsSignaled();

  HANDLE handle() const { return handle_.get(); }
  // Gives up the handle; the event is unusable afterwards.
  win::ScopedHandle Take() { return std::move(handle_); }

  // Waits for any of |events|; the index of the one that was signaled.
  static size_t WaitMany(WaitableEvent** events, size_t count);

 private:
  win::ScopedHandle handle_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
