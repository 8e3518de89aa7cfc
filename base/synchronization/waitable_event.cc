/*
 * Wraps a Windows event handle that is created or adopted in the constructor. Signal, Reset and
 * the waits pass that handle to the event APIs. A failure to create the event or to wait is fatal
 * through PCHECK, which also reports the system error.
 */
#include "base/synchronization/waitable_event.h"

#include <vector>

#include "base/logging.h"

namespace base {

WaitableEvent::WaitableEvent(ResetPolicy reset_policy, InitialState initial_state)
    : handle_(::CreateEventW(nullptr, reset_policy == ResetPolicy::MANUAL,
                             initial_state == InitialState::SIGNALED, nullptr)) {
  PCHECK(handle_.is_valid()) << "CreateEvent";
}

WaitableEvent::WaitableEvent(win::ScopedHandle event_handle) : handle_(std::move(event_handle)) {
  CHECK(handle_.is_valid());
}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Signal() {
  ::SetEvent(handle_.get());
}

void WaitableEvent::Reset() {
  ::ResetEvent(handle_.get());
}

void WaitableEvent::Wait() {
  const DWORD result = ::WaitForSingleObject(handle_.get(), INFINITE);
  PCHECK(result == WAIT_OBJECT_0) << "WaitForSingleObject";
}

bool WaitableEvent::TimedWait(TimeDelta wait_delta) {
  const DWORD result = ::WaitForSingleObject(handle_.get(), wait_delta.ToWaitMilliseconds());
  PCHECK(result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) << "WaitForSingleObject";
  return result == WAIT_OBJECT_0;
}

bool WaitableEvent::IsSignaled() {
  // A zero-length TimedWait answers without blocking.
  return TimedWait(TimeDelta());
}

size_t WaitableEvent::WaitMany(WaitableEvent** events, size_t count) {
  CHECK(count > 0 && count <= MAXIMUM_WAIT_OBJECTS);
  std::vector<HANDLE> handles;
  for (size_t i = 0; i < count; ++i)
    handles.push_back(events[i]->handle());
  const DWORD result =
      ::WaitForMultipleObjects(static_cast<DWORD>(count), handles.data(), FALSE, INFINITE);
  // Rejects WAIT_FAILED and abandoned-wait results, which lie outside this range.
  PCHECK(result < WAIT_OBJECT_0 + count) << "WaitForMultipleObjects";
  return result - WAIT_OBJECT_0;
}

}  // namespace base
