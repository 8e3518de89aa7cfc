#include "base/threading/thread.h"

#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/current_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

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
  EXPECT_EQ((std::vector<DWORD>(3, thread_id)), ran_on);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner());
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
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
    bool is_ui = !c.is_ui;
    bool is_io = !c.is_io;
    thread.task_runner()->PostTask(FROM_HERE, BindOnce(
                                                  [](bool* ui, bool* io, WaitableEvent* done) {
                                                    *ui = CurrentUIThread::IsSet();
                                                    *io = CurrentIOThread::IsSet();
                                                    done->Signal();
                                                  },
                                                  &is_ui, &is_io, &done));
    ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(60)));
    EXPECT_EQ(c.is_ui, is_ui) << static_cast<int>(c.type);
    EXPECT_EQ(c.is_io, is_io) << static_cast<int>(c.type);
  }
}

}  // namespace
}  // namespace base
