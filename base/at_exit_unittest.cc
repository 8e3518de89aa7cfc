/*
 * Tests AtExitManager for run order, repeated runs, work registered while running, shadowing,
 * concurrent registration and registration with no manager. Each test that registers work creates
 * a ShadowingAtExitManager, which the constructor accepts even when another manager is already on
 * top.
 */
#include "base/at_exit.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace base {
namespace {

void AppendName(void* param) {
  static_cast<std::string*>(param)->append("c");
}

TEST(AtExitTest, RunsNewestFirstOnDestruction) {
  std::string order;
  {
    ShadowingAtExitManager manager;
    AtExitManager::RegisterTask([&order] { order += "a"; });
    AtExitManager::RegisterTask([&order] { order += "b"; });
    AtExitManager::RegisterCallback(&AppendName, &order);
    EXPECT_EQ("", order);
  }
  // a, b and c were registered in that order and run newest first, giving "cba"; the callback's
  // param reaches AppendName as &order.
  EXPECT_EQ("cba", order);
}

TEST(AtExitTest, ProcessCallbacksNowRunsEachOnce) {
  ShadowingAtExitManager manager;
  int runs = 0;
  AtExitManager::RegisterTask([&runs] { ++runs; });
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(1, runs);
  // The first call emptied the stack, so the second finds nothing to run.
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(1, runs);
}

TEST(AtExitTest, WorkRegisteredWhileRunningRuns) {
  std::string order;
  {
    ShadowingAtExitManager manager;
    AtExitManager::RegisterTask([&order] {
      order += "outer ";
      AtExitManager::RegisterTask([&order] { order += "inner"; });
    });
  }
  // The inner task is registered while the outer one runs, and it still runs before the destructor
  // returns.
  EXPECT_EQ("outer inner", order);
}

TEST(AtExitTest, ShadowKeepsTheOuterManagersWork) {
  std::string order;
  {
    ShadowingAtExitManager outer;
    AtExitManager::RegisterTask([&order] { order += "outer"; });
    {
      ShadowingAtExitManager inner;
      AtExitManager::RegisterTask([&order] { order += "inner,"; });
    }
    // Destroying inner ran only its own task; outer's task waits until outer is destroyed.
    EXPECT_EQ("inner,", order);
  }
  EXPECT_EQ("inner,outer", order);
}

TEST(AtExitTest, RegistersFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::atomic<int> runs{0};
  {
    ShadowingAtExitManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&runs] {
        for (int i = 0; i < kPerThread; ++i)
          AtExitManager::RegisterTask([&runs] { ++runs; });
      });
    }
    for (std::thread& thread : threads)
      thread.join();
  }
  // 8 threads times 200 registrations gives 1600 tasks, each run once.
  EXPECT_EQ(kThreads * kPerThread, runs.load());
}

std::string* g_logged = nullptr;

bool CaptureLog(int severity, const char*, int, size_t message_start, const std::string& str) {
  if (g_logged && severity == logging::LOGGING_ERROR)
    *g_logged += str.substr(message_start);
  return true;
}

// Swaps in CaptureLog to collect ERROR text, then restores the previous handler before the checks
// so later logging is unaffected.
TEST(AtExitTest, RegisteringWithoutAManagerLogsAndDrops) {
  std::string logged;
  g_logged = &logged;
  const logging::LogMessageHandlerFunction previous = logging::GetLogMessageHandler();
  logging::SetLogMessageHandler(&CaptureLog);
  bool ran = false;
  AtExitManager::RegisterTask([&ran] { ran = true; });
  logging::SetLogMessageHandler(previous);
  g_logged = nullptr;
  EXPECT_NE(std::string::npos, logged.find("without an AtExitManager")) << logged;
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace base
