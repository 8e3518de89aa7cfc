#include "base/task/single_thread_task_executor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {


class ExecutorTest : public testing::TestWithParam<MessagePumpType> {
 protected:
  SingleThreadTaskExecutor executor_{GetParam()};
};

TEST_P(ExecutorTest, DelayedTasksRunInDueOrder) {
  std::vector<std::string> order;
  auto record = [&order](const char* name) { order.push_back(name); };
  scoped_refptr<SingleThreadTaskRunner> runner = executor_.task_runner();
  // A task's due time lies between the clock read before and after its post: the poster can be
  // held up between two posts on a busy machine, so the order is judged against those bounds.
  struct Due {
    TimeTicks earliest;
    TimeTicks latest;
  };
  std::map<std::string, Due> due;
  auto post = [&](const char* name, int milliseconds) {
    const TimeDelta delay = TimeDelta::FromMilliseconds(milliseconds);
    const TimeTicks before = TimeTicks::Now();
    runner->PostDelayedTask(FROM_HERE, BindOnce(record, name), delay);
    due[name] = {before + delay, TimeTicks::Now() + delay};
  };
  RunLoop run_loop;
  post("30ms", 30);
  post("10ms-a", 10);
  post("10ms-b", 10);
  runner->PostTask(FROM_HERE, BindOnce(record, "now"));
  post("20ms", 20);
  runner->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), TimeDelta::FromMilliseconds(40));
  run_loop.Run();

  ASSERT_EQ(5u, order.size());
  EXPECT_EQ("now", order[0]);
  std::vector<std::string> delayed(order.begin() + 1, order.end());
  std::vector<std::string> names = delayed;
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"10ms-a", "10ms-b", "20ms", "30ms"}), names);
  // The same delay posted later is never due earlier: posting order decides.
  EXPECT_LT(std::find(delayed.begin(), delayed.end(), "10ms-a"),
            std::find(delayed.begin(), delayed.end(), "10ms-b"));
  // No task runs before one that was certainly due earlier. (Posted without a hold-up, this is
  // exactly "10ms-a", "10ms-b", "20ms", "30ms".)
  for (size_t i = 0; i < delayed.size(); ++i) {
    for (size_t j = i + 1; j < delayed.size(); ++j) {
      EXPECT_GE(due[delayed[j]].latest, due[delayed[i]].earliest)
          << delayed[i] << " ran before " << delayed[j];
    }
  }
}

TEST_P(ExecutorTest, RunUntilIdleRunsTasksPostedByTasksButNotFutureOnes) {
  int ran = 0;
  scoped_refptr<SingleThreadTaskRunner> runner = executor_.task_runner();
  runner->PostTask(FROM_HERE, BindOnce(
                                  [](scoped_refptr<SingleThreadTaskRunner> runner, int* ran) {
                                    ++*ran;
                                    runner->PostTask(FROM_HERE, BindOnce([](int* ran) { ++*ran; }, ran));
                                  },
                                  runner, &ran));
  runner->PostDelayedTask(FROM_HERE, BindOnce([](int* ran) { *ran += 100; }, &ran),
                          TimeDelta::FromHours(1));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(2, ran);
}

// A task runs a nested loop (as a modal dialog would); queued tasks keep running inside it, in
// order, and the outer loop goes on afterwards.
TEST_P(ExecutorTest, NestedRunLoop) {
  std::vector<std::string> order;
  scoped_refptr<SingleThreadTaskRunner> runner = executor_.task_runner();
  RunLoop outer;
  runner->PostTask(FROM_HERE, BindOnce(
                                  [](std::vector<std::string>* order,
                                     scoped_refptr<SingleThreadTaskRunner> runner) {
                                    order->push_back("outer task");
                                    EXPECT_FALSE(RunLoop::IsNestedOnCurrentThread());
                                    RunLoop nested;
                                    runner->PostTask(FROM_HERE, BindOnce(
                                                                    [](std::vector<std::string>* order) {
                                                                      EXPECT_TRUE(RunLoop::IsNestedOnCurrentThread());
                                                                      order->push_back("nested task");
                                                                    },
                                                                    order));
                                    runner->PostTask(FROM_HERE, nested.QuitClosure());
                                    nested.Run();
                                    order->push_back("nested loop returned");
                                  },
                                  &order, runner));
  runner->PostTask(FROM_HERE, BindOnce([](std::vector<std::string>* order) {
                                order->push_back("queued before");
                              }, &order));
  runner->PostTask(FROM_HERE, outer.QuitClosure());
  outer.Run();
  EXPECT_EQ((std::vector<std::string>{"outer task", "queued before", "nested task",
                                      "nested loop returned"}),
            order);
}

// Quitting the outer loop from inside a nested one takes effect when the nested one returns.
TEST_P(ExecutorTest, OuterQuitWaitsForTheNestedLoop) {
  RunLoop outer;
  bool nested_returned = false;
  executor_.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](RunLoop* outer, bool* nested_returned) {
                       RunLoop nested;
                       outer->Quit();
                       SingleThreadTaskRunner::GetCurrentDefault()->PostTask(FROM_HERE,
                                                                             nested.QuitClosure());
                       nested.Run();
                       *nested_returned = true;
                     },
                     &outer, &nested_returned));
  outer.Run();
  EXPECT_TRUE(nested_returned);
}

TEST_P(ExecutorTest, QuitClosureFromAnotherThread) {
  Thread thread("Quitter");
  ASSERT_TRUE(thread.Start());
  RunLoop run_loop;
  thread.task_runner()->PostTask(FROM_HERE, run_loop.QuitClosure());
  run_loop.Run();
}

INSTANTIATE_TEST_SUITE_P(AllPumps, ExecutorTest,
                         testing::Values(MessagePumpType::DEFAULT, MessagePumpType::UI,
                                         MessagePumpType::IO));

TEST(SingleThreadTaskExecutorTest, CurrentDefaultAndUnrunTasksAtDestruction) {
  EXPECT_FALSE(SingleThreadTaskRunner::HasCurrentDefault());
  bool destroyed = false;
  struct SetOnDestruction {
    explicit SetOnDestruction(bool* flag) : flag(flag) {}
    ~SetOnDestruction() { *flag = true; }
    bool* flag;
  };
  scoped_refptr<SingleThreadTaskRunner> runner;
  {
    SingleThreadTaskExecutor executor;
    runner = executor.task_runner();
    EXPECT_EQ(runner, SingleThreadTaskRunner::GetCurrentDefault());
    EXPECT_EQ(runner.get(), SequencedTaskRunner::GetCurrentDefault().get());
    EXPECT_TRUE(runner->BelongsToCurrentThread());
    EXPECT_TRUE(runner->PostTask(FROM_HERE, BindOnce([](std::unique_ptr<SetOnDestruction>) {},
                                                     std::make_unique<SetOnDestruction>(&destroyed))));
  }
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(SingleThreadTaskRunner::HasCurrentDefault());
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
}

// The runner outlives its executor: it then belongs to no thread, not even the one that had the
// executor.
TEST(SingleThreadTaskExecutorTest, RunnerOfAGoneExecutorBelongsToNoThread) {
  scoped_refptr<SingleThreadTaskRunner> runner;
  std::thread([&runner] {
    {
      SingleThreadTaskExecutor executor;
      runner = executor.task_runner();
      EXPECT_TRUE(runner->BelongsToCurrentThread());
    }
    EXPECT_FALSE(runner->BelongsToCurrentThread());
    EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
  }).join();
}

// Windows hands the id of an ended thread to a later thread (under Wine after some hundred threads):
// the runner of the ended thread's executor does not take the new thread for its own.
TEST(SingleThreadTaskExecutorTest, RunnerDoesNotClaimAThreadThatGotTheIdAgain) {
  scoped_refptr<SingleThreadTaskRunner> runner;
  DWORD ended_thread_id = 0;
  std::thread([&runner, &ended_thread_id] {
    SingleThreadTaskExecutor executor;
    runner = executor.task_runner();
    ended_thread_id = ::GetCurrentThreadId();
  }).join();

  constexpr int kMaxThreads = 5000;
  bool id_reused = false;
  for (int i = 0; i < kMaxThreads && !id_reused; ++i) {
    std::thread([&] {
      if (::GetCurrentThreadId() != ended_thread_id)
        return;
      id_reused = true;
      EXPECT_FALSE(runner->BelongsToCurrentThread());
      EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] { ADD_FAILURE(); })));
    }).join();
  }
  if (!id_reused)
    GTEST_SKIP() << "no thread got id " << ended_thread_id << " again within " << kMaxThreads;
}

TEST(TaskRunnerTest, ReplyRunsOnThePostingThreadAfterTheTask) {
  SingleThreadTaskExecutor executor;
  Thread worker("Worker");
  ASSERT_TRUE(worker.Start());
  DWORD task_thread = 0;
  DWORD reply_thread = 0;
  bool task_ran_before_reply = false;
  RunLoop run_loop;
  worker.task_runner()->PostTaskAndReply(
      FROM_HERE, BindOnce([](DWORD* thread) { *thread = ::GetCurrentThreadId(); }, &task_thread),
      BindOnce(
          [](DWORD* thread, DWORD* task_thread, bool* ordered, OnceClosure quit) {
            *thread = ::GetCurrentThreadId();
            *ordered = *task_thread != 0;
            std::move(quit).Run();
          },
          &reply_thread, &task_thread, &task_ran_before_reply, run_loop.QuitClosure()));
  run_loop.Run();
  EXPECT_EQ(worker.GetThreadId(), task_thread);
  EXPECT_EQ(::GetCurrentThreadId(), reply_thread);
  EXPECT_TRUE(task_ran_before_reply);
}

TEST(TaskRunnerTest, ReplyWithResult) {
  SingleThreadTaskExecutor executor;
  Thread worker("Worker");
  ASSERT_TRUE(worker.Start());
  RunLoop run_loop;
  std::string result;
  worker.task_runner()->PostTaskAndReplyWithResult(
      FROM_HERE, BindOnce([] { return std::to_string(::GetCurrentThreadId()); }),
      BindOnce(
          [](std::string* out, OnceClosure quit, std::string value) {
            *out = value;
            std::move(quit).Run();
          },
          &result, run_loop.QuitClosure()));
  run_loop.Run();
  EXPECT_EQ(std::to_string(worker.GetThreadId()), result);
}

// Quit from several threads at once, while the loop's thread takes a quit closure: every call must
// see the same RunLoop, and the posted quits that arrive after it is gone must do nothing.
TEST(RunLoopTest, QuitFromManyThreadsAtOnce) {
  SingleThreadTaskExecutor executor;
  constexpr int kRounds = 200;
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    auto run_loop = std::make_unique<RunLoop>();
    WaitableEvent go;
    std::vector<std::thread> quitters;
    for (int i = 0; i < kThreads; ++i) {
      quitters.emplace_back([&go, loop = run_loop.get(), i] {
        go.Wait();
        if (i % 2)
          loop->Quit();
        else
          loop->QuitClosure().Run();
      });
    }
    go.Signal();
    RepeatingClosure quit = run_loop->QuitClosure();
    run_loop->Run();
    for (std::thread& quitter : quitters)
      quitter.join();
    run_loop.reset();
    quit.Run();
    // Runs the quits posted after the first one: they find no RunLoop.
    RunLoop().RunUntilIdle();
  }
}

}  // namespace
}  // namespace base
