#ifndef BASE_LAZY_INSTANCE_HELPERS_H_
#define BASE_LAZY_INSTANCE_HELPERS_H_

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "base/at_exit.h"

namespace base {

// Whether the current AtExitManager deletes a lazily created process-wide object.
enum class LazyPointerLifetime { kDeleteAtExit, kLeaky };

namespace internal {

// The value of a process-wide pointer while one thread creates its object.
template <typename T>
T* LazyPointerBusyMarker() {
  return reinterpret_cast<T*>(uintptr_t{1});
}

template <typename T>
void DeleteLazyPointer(void* pointer) {
  auto* state = static_cast<std::atomic<T*>*>(pointer);
  delete state->exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace internal

// The object behind a process-wide pointer (a static std::atomic<T*> starting at null), created by
// |create| on first use. The first caller swaps null for a busy marker and creates the object;
// callers that arrive meanwhile yield their time slice until it is published. The current
// AtExitManager deletes the object and resets the pointer to null, so a later use creates a new
// one; a kLeaky object lives until the process ends. |create| must not return null.
template <typename T, typename CreateFunction>
T* GetOrCreateLazyPointer(std::atomic<T*>& state, CreateFunction create,
                          LazyPointerLifetime lifetime = LazyPointerLifetime::kDeleteAtExit) {
  T* instance = state.load(std::memory_order_acquire);
  if (instance && instance != internal::LazyPointerBusyMarker<T>()) return instance;

  T* expected = nullptr;
  if (state.compare_exchange_strong(expected, internal::LazyPointerBusyMarker<T>(),
                                    std::memory_order_acq_rel, std::memory_order_acquire)) {
    instance = create();
    state.store(instance, std::memory_order_release);
    if (lifetime == LazyPointerLifetime::kDeleteAtExit)
      AtExitManager::RegisterCallback(&internal::DeleteLazyPointer<T>, &state);
    return instance;
  }
  while ((instance = state.load(std::memory_order_acquire)) == internal::LazyPointerBusyMarker<T>())
    Sleep(0);
  // Deleted by the at-exit work between the swap and now: start again.
  if (!instance) return GetOrCreateLazyPointer(state, create, lifetime);
  return instance;
}

}  // namespace base

#endif  // BASE_LAZY_INSTANCE_HELPERS_H_
