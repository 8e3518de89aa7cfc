/*
 * Checks that a manual event stays signaled until Reset, while an automatic one is consumed by
 * each successful wait. Also checks that an adopted handle wakes a waiter when set from another
 * thread, and that WaitMany reports the signaled event's index.
 */
#include "base/synchronization/waitable_event.h"

#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WaitableEventTest, ResetPolicies) {
  WaitableEvent manual(WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::SIGNALED);
  EXPECT_TRUE(manual.IsSignaled());
  EXPECT_TRUE(manual.IsSignaled()) << "a manual event stays signaled";
  manual.Reset();
  EXPECT_FALSE(manual.IsSignaled());

  WaitableEvent automatic(WaitableEvent::ResetPolicy::AUTOMATIC);
  EXPECT_FALSE(automatic.TimedWait(TimeDelta::FromMilliseconds(1)));
  automatic.Signal();
  EXPECT_TRUE(automatic.IsSignaled());
  EXPECT_FALSE(automatic.IsSignaled()) << "an automatic event resets when a wait consumes it";
}

TEST(WaitableEventTest, WakesAWaiterOnAnotherThreadAndWrapsAHandle) {
  // The adopted event is manual-reset and starts unsignaled, so the wait below can only succeed
  // through the other thread's SetEvent.
  WaitableEvent event(win::ScopedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
  std::thread signaler([&event] { ::SetEvent(event.handle()); });
  EXPECT_TRUE(event.TimedWait(TimeDelta::FromSeconds(60)));
  signaler.join();

  WaitableEvent first;
  WaitableEvent second;
  second.Signal();
  WaitableEvent* events[] = {&first, &second};
  EXPECT_EQ(1u, WaitableEvent::WaitMany(events, 2));
}

}  // namespace
}  // namespace base
