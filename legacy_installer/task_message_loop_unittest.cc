#include "legacy_installer/task_message_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace brenlo {
namespace {

constexpr UINT kTask = WM_USER + 1;

// Records the tasks it gets; posts the quit message after |quit_after| of them.
class RecordingTarget : public TaskTarget {
 public:
  explicit RecordingTarget(size_t quit_after = 1) : quit_after_(quit_after) {}
  void OnTask(const MSG& message) override {
    wparams.push_back(message.wParam);
    threads.push_back(::GetCurrentThreadId());
    ticks.push_back(::GetTickCount());
    EXPECT_EQ(nullptr, message.hwnd);
    EXPECT_EQ(kTask, message.message);
    if (wparams.size() == quit_after_) ::PostQuitMessage(0);
  }

  std::vector<WPARAM> wparams;
  std::vector<DWORD> threads;
  std::vector<DWORD> ticks;

 private:
  size_t quit_after_;
};

TEST(TaskMessageLoop, TasksWithoutDelayRunInOrderOnTheNextTurns) {
  TaskMessageLoop loop;
  RecordingTarget target(3);
  loop.Register(&target);
  loop.PostTask(0, kTask, &target, 1);
  loop.PostTask(0, kTask, &target, 2);
  loop.PostTask(0, kTask, &target, 3);
  EXPECT_TRUE(target.wparams.empty());
  EXPECT_TRUE(loop.Run());
  EXPECT_EQ((std::vector<WPARAM>{1, 2, 3}), target.wparams);
}

TEST(TaskMessageLoop, DelayedTaskArrivesLaterOnThePostingThread) {
  TaskMessageLoop loop;
  RecordingTarget target(2);
  loop.Register(&target);
  const DWORD start = ::GetTickCount();
  loop.PostTask(300, kTask, &target, 7);
  loop.PostTask(0, kTask, &target, 8);
  EXPECT_TRUE(loop.Run());
  ASSERT_EQ((std::vector<WPARAM>{8, 7}), target.wparams);
  EXPECT_GE(target.ticks[1] - start, 250u);
  EXPECT_EQ(::GetCurrentThreadId(), target.threads[1]);
  EXPECT_EQ(0u, loop.PendingCountForTesting());
}

TEST(TaskMessageLoop, TaskOfAnUnregisteredTargetIsDropped) {
  TaskMessageLoop loop;
  RecordingTarget gone;
  RecordingTarget stays;
  loop.Register(&gone);
  loop.Register(&stays);
  loop.PostTask(0, kTask, &gone, 1);
  loop.PostTask(20, kTask, &gone, 2);
  loop.Unregister(&gone);
  loop.PostTask(100, kTask, &stays, 3);
  EXPECT_TRUE(loop.Run());
  EXPECT_TRUE(gone.wparams.empty());
  EXPECT_EQ(std::vector<WPARAM>{3}, stays.wparams);
}

TEST(TaskMessageLoop, ResultIsTheQuitCode) {
  const struct {
    int code;
    bool result;
  } cases[] = {{0, true}, {1, false}, {2, false}};
  for (const auto& c : cases) {
    TaskMessageLoop loop;
    ::PostQuitMessage(c.code);
    EXPECT_EQ(c.result, loop.Run()) << c.code;
  }
}

// A download reads chunk after chunk, each task posting the next, so a posted message always
// waits; Windows hands out the quit message only when none does. A quit (the user closed the
// dialog) still ends the loop before the next task.
TEST(TaskMessageLoop, QuitEndsTheLoopWhileTasksKeepComing) {
  class Endless : public TaskTarget {
   public:
    explicit Endless(TaskMessageLoop* loop) : loop_(loop) {}
    void OnTask(const MSG&) override {
      if (++runs == 10) ::PostQuitMessage(1);
      // Bounded, so that a loop that does not stop fails the test instead of hanging it.
      if (runs < 100000) loop_->PostTask(0, kTask, this, 0);
    }
    int runs = 0;

   private:
    TaskMessageLoop* loop_;
  };
  TaskMessageLoop loop;
  Endless target(&loop);
  loop.Register(&target);
  loop.PostTask(0, kTask, &target, 0);
  EXPECT_FALSE(loop.Run());
  EXPECT_EQ(10, target.runs);
  // The task still queued must not reach a later test's target.
  MSG left;
  while (::PeekMessageW(&left, nullptr, kTask, kTask, PM_REMOVE)) {
  }
}

// Timers fire on timer-queue threads while the loop's thread keeps posting: the set of pending
// tasks is changed from both sides, and a timer may fire before its creation has returned.
TEST(TaskMessageLoop, ManyShortTimersWhilePosting) {
  constexpr size_t kTasks = 3000;
  TaskMessageLoop loop;
  RecordingTarget target(kTasks);
  loop.Register(&target);
  for (size_t i = 0; i < kTasks; ++i) loop.PostTask(1, kTask, &target, i);
  EXPECT_TRUE(loop.Run());
  EXPECT_EQ(kTasks, target.wparams.size());
  EXPECT_EQ(0u, loop.PendingCountForTesting());
}

TEST(TaskMessageLoop, DestructionCancelsTimersThatHaveNotFired) {
  RecordingTarget target;
  {
    TaskMessageLoop loop;
    loop.Register(&target);
    loop.PostTask(200, kTask, &target, 1);
    EXPECT_EQ(1u, loop.PendingCountForTesting());
  }
  ::Sleep(300);
  MSG message;
  EXPECT_FALSE(::PeekMessageW(&message, nullptr, kTask, kTask, PM_REMOVE));
}

}  // namespace
}  // namespace brenlo
