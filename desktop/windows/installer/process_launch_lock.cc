/*
 * Hands out one process-wide lock, created on the first call without a race between threads.
 */
#include "desktop/windows/installer/process_launch_lock.h"

#include <atomic>

#include "base/lazy_instance_helpers.h"

base::Lock& GetProcessLaunchLock() {
  static std::atomic<base::Lock*> lock{nullptr};
  return *base::GetOrCreateLazyPointer(lock, [] { return new base::Lock(); });
}
