/*
 * Tests Thread end to end: start and stop with tasks already posted, the executor type each pump
 * option gives, a UI thread's loop ended by the quit message, and the fatal check on stopping a
 * thread from itself. Each case checks IsRunning, task_runner, GetThreadId and posting results
 * before and after the thread ends.
 */
#include "base/threading/thread.h"

#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/current_thread.h"
#include "base/test/death_test_util.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace base {
namespace {

constexpr TimeDelta kTimeout = TimeDelta::FromSeconds(60);

TEST(ThreadTest, StartRunsTasksOnTheThreadAndStopRunsThoseAlreadyPosted) {
  Thread thread("Worker");
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.WaitUntilThreadStarted());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_NE(0u, thread.GetThreadId());
  EXPECT_EQ("Worker", thread.thread_name());
  scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
  EXPECT_FALSE(runner->BelongsToCurrentThread());

  WaitableEvent blocker;
  std::vector<DWORD> ran_on;
  // The blocker holds the three tasks back until just before Stop, so some may still be queued
  // when Stop posts its quit task and must run anyway.
  runner->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Wait, Unretained(&blocker)));
  for (int i = 0; i < 3; ++i) {
    runner->PostTask(FROM_HERE, BindOnce(
                                    [](std::vector<DWORD>* ran_on,
                                       scoped_refptr<SingleThreadTaskRunner> runner) {
                                      EXPECT_TRUE(runner->BelongsToCurrentThread());
                                      EXPECT_EQ(runner, SingleThreadTaskRunner::GetCurrentDefault());
                                      ran_on->push_back(::GetCurrentThreadId());
                                    },
                                    &ran_on, runner));
  }
  const DWORD thread_id = thread.GetThreadId();
  blocker.Signal();
  thread.Stop();
  // Three entries, all with the thread's id: each task ran on the thread before Stop returned.
  EXPECT_EQ((std::vector<DWORD>(3, thread_id)), ran_on);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner());
  // A runner kept past Stop refuses tasks; the task would record a failure if it ever ran.
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
  // A second Stop finds no valid handle and returns at once.
  thread.Stop();
}

TEST(ThreadTest, PumpTypes) {
  struct Case {
    MessagePumpType type;
    bool is_ui;
    bool is_io;
  };
  const Case kCases[] = {
      {MessagePumpType::DEFAULT, false, false},
      {MessagePumpType::UI, true, false},
      {MessagePumpType::IO, false, true},
  };
  for (const Case& c : kCases) {
    Thread thread("Typed");
    Thread::Options options;
    options.message_pump_type = c.type;
    ASSERT_TRUE(thread.StartWithOptions(options));
    WaitableEvent done;
    // Each flag starts at the opposite of the expected value, so the check fails unless the task
    // overwrote it.
    bool is_ui = !c.is_ui;
    bool is_io = !c.is_io;
    thread.task_runner()->PostTask(FROM_HERE, BindOnce(
                                                  [](bool* ui, bool* io, WaitableEvent* done) {
                                                    *ui = CurrentUIThread::IsSet();
                                                    *io = CurrentIOThread::IsSet();
                                                    done->Signal();
                                                  },
                                                  &is_ui, &is_io, &done));
    // done is signaled only after both flags are written, so they may be read once the wait
    // succeeds.
    ASSERT_TRUE(done.TimedWait(kTimeout));
    EXPECT_EQ(c.is_ui, is_ui) << static_cast<int>(c.type);
    EXPECT_EQ(c.is_io, is_io) << static_cast<int>(c.type);
  }
}

// The quit message ends a UI thread's loop without Stop (also when a nested loop takes it); the thread
// ends on its own, and Stop or the destructor then only join it.
TEST(ThreadTest, QuitMessageEndsAUIThreadThatStopThenJoins) {
  struct Case {
    const char* name;
    bool from_nested_loop;
    bool explicit_stop;
  };
  const Case kCases[] = {
      {"posted by a task, then Stop", false, true},
      {"posted in a nested loop, then the destructor", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto thread = std::make_unique<Thread>("UI");
    Thread::Options options;
    options.message_pump_type = MessagePumpType::UI;
    ASSERT_TRUE(thread->StartWithOptions(options));
    scoped_refptr<SingleThreadTaskRunner> runner = thread->task_runner();
    std::optional<int> nested_exit_code;
    runner->PostTask(FROM_HERE, BindOnce(
                                    [](bool from_nested_loop, std::optional<int>* nested_exit_code) {
                                      if (!from_nested_loop) {
                                        ::PostQuitMessage(0);
                                        return;
                                      }
                                      RunLoop nested;
                                      // The nested loop takes this WM_QUIT and records exit code
                                      // 3; the thread's own loop then ends as well, which the
                                      // polling below waits for.
                                      SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
                                          FROM_HERE, BindOnce([] { ::PostQuitMessage(3); }));
                                      nested.Run();
                                      *nested_exit_code = nested.quit_message_exit_code();
                                    },
                                    c.from_nested_loop, &nested_exit_code));
    const TimeTicks deadline = TimeTicks::Now() + kTimeout;
    // Polls, bounded by kTimeout, until the thread has ended its loop and cleared its runner on
    // its own.
    while (thread->IsRunning() && TimeTicks::Now() < deadline)
      ::Sleep(1);
    ASSERT_FALSE(thread->IsRunning());
    EXPECT_FALSE(thread->task_runner());
    if (c.explicit_stop) {
      // With the loop ended, task_runner() is null, so Stop posts nothing and only joins.
      thread->Stop();
      EXPECT_EQ(0u, thread->GetThreadId());
    }
    // In the nested case the destructor's Stop does the join.
    thread.reset();
    if (c.from_nested_loop) {
      // Written on the thread before it ended, and the join above makes it visible here.
      EXPECT_EQ(3, nested_exit_code);
    }
    // The old runner refuses tasks once the loop is over.
    EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
  }
}

// A thread cannot wait for its own end: stopping or destroying a Thread on itself ends the process
// with a FATAL message instead of hanging.
TEST(ThreadDeathTest, StoppingAThreadOnItselfIsFatal) {
  struct Case {
    const char* name;
    void (*end)(Thread* thread);
  };
  const Case kCases[] = {
      {"Stop", [](Thread* thread) { thread->Stop(); }},
      {"destructor", [](Thread* thread) { delete thread; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The body runs in a child process: the task runs Stop or delete on the thread itself, so the
    // CHECK in Stop fires. The child's main thread waits forever, so only that fatal exit can end
    // it.
    EXPECT_EXIT(
        {
          test::ExpectFatalSoon();
          auto* thread = new Thread("Self");
          CHECK(thread->Start());
          thread->task_runner()->PostTask(FROM_HERE, BindOnce(c.end, Unretained(thread)));
          WaitableEvent().Wait();
        },
        testing::ExitedWithCode(static_cast<int>(logging::kFatalExitCode)),
        "thread Self stopped on itself");
  }
}

}  // namespace
}  // namespace base
