#ifndef BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
#define BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_

#include <windows.h>

#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

// Waits on a condition guarded by |lock|, which the waiter holds. Wake-ups may be spurious: wait in a
// loop that checks the condition.
class ConditionVariable {
 public:
  explicit ConditionVariable(Lock* lock) : lock_(lock) {}
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void Wait() { ::SleepConditionVariableSRW(&cv_, &lock_->srw_lock_, INFINITE, 0); }
  void TimedWait(TimeDelta max_time) {
    ::SleepConditionVariableSRW(&cv_, &lock_->srw_lock_, max_time.ToWaitMilliseconds(), 0);
  }
  void Signal() { ::WakeConditionVariable(&cv_); }
  void Broadcast() { ::WakeAllConditionVariable(&cv_); }

 private:
  Lock* const lock_;
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
