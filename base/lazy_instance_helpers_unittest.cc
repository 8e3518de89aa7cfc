/*
 * Exercises GetOrCreateLazyPointer with sixteen threads racing on one process-wide pointer,
 * checking that exactly one object is created and shared, that the enclosing
 * ShadowingAtExitManager deletes it and resets the pointer to null, that a later call creates a
 * fresh object, and that a kLeaky object survives its manager. Counts of constructions and
 * destructions are the evidence.
 */
#include "base/lazy_instance_helpers.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::atomic<int> g_created{0};
std::atomic<int> g_deleted{0};

class Counted {
 public:
  Counted() {
    ++g_created;
    // Widens the window in which other threads find the busy marker.
    Sleep(20);
  }
  ~Counted() { ++g_deleted; }
};

std::atomic<Counted*> g_instance{nullptr};

Counted* GetCounted() {
  return GetOrCreateLazyPointer(g_instance, [] { return new Counted; });
}

TEST(LazyInstanceHelpersTest, RacingThreadsShareOneObjectUntilExit) {
  g_created = 0;
  g_deleted = 0;
  Counted* first = nullptr;
  {
    ShadowingAtExitManager at_exit;
    constexpr int kThreads = 16;
    std::vector<Counted*> seen(kThreads, nullptr);
    // Threads spin until go is set, so they call GetCounted close together and can arrive while
    // the busy marker is in place.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) Sleep(0);
        seen[i] = GetCounted();
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(1, g_created.load());
    first = seen[0];
    ASSERT_NE(nullptr, first);
    for (Counted* pointer : seen) EXPECT_EQ(first, pointer);
    EXPECT_EQ(first, g_instance.load());
    EXPECT_EQ(0, g_deleted.load());
  }
  EXPECT_EQ(1, g_deleted.load());
  EXPECT_EQ(nullptr, g_instance.load());

  // A second manager in the same test shows that the reset pointer leads to a new object, which
  // ProcessCallbacksNow then deletes.
  ShadowingAtExitManager at_exit;
  EXPECT_NE(nullptr, GetCounted());
  EXPECT_EQ(2, g_created.load());
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(2, g_deleted.load());
  EXPECT_EQ(nullptr, g_instance.load());
}

std::atomic<Counted*> g_leaky_instance{nullptr};

TEST(LazyInstanceHelpersTest, LeakyObjectOutlivesTheAtExitManager) {
  g_deleted = 0;
  Counted* leaky = nullptr;
  {
    ShadowingAtExitManager at_exit;
    leaky = GetOrCreateLazyPointer(
        g_leaky_instance, [] { return new Counted; }, LazyPointerLifetime::kLeaky);
  }
  EXPECT_EQ(0, g_deleted.load());
  EXPECT_EQ(leaky, g_leaky_instance.load());
}

}  // namespace
}  // namespace base
