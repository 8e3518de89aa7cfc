/*
 * Tests the global thread pool and SequencedWorkerPool on Windows: in-order sequences, replies
 * returned to the posting thread, delayed tasks, COM STA runners and the rules of shutdown. Each
 * test builds a pool with ThreadPoolInstance::Create and Start, and tears it down with Shutdown,
 * JoinForTesting and Set(nullptr), in that order. The fixture does this for the TEST_F cases, and
 * the shutdown tests do it inline. Progress on other threads is seen through WaitableEvents
 * bounded by kTimeout, so a deadlock fails instead of hanging, and through atomic counters read
 * after joins. Death cases run in an EXPECT_EXIT child armed by ExpectFatalSoon.
 */
#include "base/task/thread_pool.h"

#include <objbase.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/death_test_util.h"
#include "base/threading/sequenced_worker_pool.h"
#include "gtest/gtest.h"

// Windows 7 and later; the project builds against the Vista headers, and this test only runs on newer.
extern "C" HRESULT WINAPI CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier);

namespace base {
namespace {

// Bound on every wait in these tests: long enough for a slow machine, yet a deadlock still ends as
// a failure rather than a hung run.
constexpr TimeDelta kTimeout = TimeDelta::FromSeconds(60);
// More than one worker, so tasks of a sequence really can land on different threads and overlap
// would show.
constexpr int kWorkers = 4;

// Each TEST_F gets a fresh global pool, started before the body and torn down after it.
class ThreadPoolTest : public testing::Test {
 protected:
  ThreadPoolTest() {
    ThreadPoolInstance::Create("TestPool");
    ThreadPoolInstance::Get()->Start(kWorkers);
  }
  // Shutdown first runs the remaining BLOCK_SHUTDOWN work and refuses new posts. JoinForTesting
  // then waits for the worker threads to exit, and only after that is the global cleared, so the
  // next test can Create its own.
  ~ThreadPoolTest() override {
    ThreadPoolInstance::Get()->Shutdown();
    ThreadPoolInstance::Get()->JoinForTesting();
    ThreadPoolInstance::Set(nullptr);
  }
};

TEST_F(ThreadPoolTest, SequencesRunInOrderWithoutOverlap) {
  constexpr int kSequences = 3;
  constexpr int kTasksPerSequence = 500;
  // Per-sequence record; next and ok are plain fields because the sequence lets only one task
  // touch them at a time, and the main thread reads them only after done is signalled.
  struct SequenceState {
    scoped_refptr<SequencedTaskRunner> runner;
    std::atomic<bool> running{false};
    int next = 0;
    bool ok = true;
    WaitableEvent done;
  };
  std::vector<std::unique_ptr<SequenceState>> sequences;
  for (int s = 0; s < kSequences; ++s) {
    sequences.push_back(std::make_unique<SequenceState>());
    // MayBlock is used so the pool may give these tasks their own workers instead of treating them
    // as short CPU work.
    sequences.back()->runner = ThreadPool::CreateSequencedTaskRunner({MayBlock()});
  }
  // Interleaved so that the sequences compete for the workers.
  for (int i = 0; i < kTasksPerSequence; ++i) {
    // Posting round-robin puts all three sequences in the queue at once, so they compete for the
    // workers.
    for (auto& sequence : sequences) {
      sequence->runner->PostTask(
          FROM_HERE, BindOnce(
                         [](SequenceState* state, int index) {
                           // exchange returns the old flag: true means another task of this
                           // sequence is still inside, which is an overlap.
                           if (state->running.exchange(true))
                             state->ok = false;
                           // Both the runner's own check and the current default runner must
                           // recognise the running task's sequence.
                           if (!state->runner->RunsTasksInCurrentSequence() ||
                               !SequencedTaskRunner::GetCurrentDefault()
                                    ->RunsTasksInCurrentSequence()) {
                             state->ok = false;
                           }
                           // Task i must see next == i; if task 3 ran before task 2, it would see
                           // 2 and clear ok.
                           if (state->next++ != index)
                             state->ok = false;
                           state->running = false;
                           // Tasks run in order, so when the last one signals, all 500 have
                           // finished.
                           if (index == kTasksPerSequence - 1)
                             state->done.Signal();
                         },
                         sequence.get(), i));
    }
  }
  for (auto& sequence : sequences) {
    ASSERT_TRUE(sequence->done.TimedWait(kTimeout));
    EXPECT_TRUE(sequence->ok);
    EXPECT_EQ(kTasksPerSequence, sequence->next);
    // The main thread is not part of the sequence, so the runner must answer false here.
    EXPECT_FALSE(sequence->runner->RunsTasksInCurrentSequence());
  }
}

TEST_F(ThreadPoolTest, ReplyRunsOnThePostingThread) {
  // The executor gives the main thread a task runner to which the reply is posted back, and
  // run_loop runs it.
  SingleThreadTaskExecutor executor;
  RunLoop run_loop;
  std::atomic<DWORD> task_thread{0};
  DWORD reply_thread = 0;
  // The task stores the worker's thread id, and the reply stores its own and quits the loop.
  ThreadPool::PostTaskAndReply(
      FROM_HERE, {MayBlock()},
      BindOnce([](std::atomic<DWORD>* thread) { *thread = ::GetCurrentThreadId(); }, &task_thread),
      BindOnce(
          [](DWORD* thread, OnceClosure quit) {
            *thread = ::GetCurrentThreadId();
            std::move(quit).Run();
          },
          &reply_thread, run_loop.QuitClosure()));
  run_loop.Run();
  // 0 is the initial value, so a changed value shows the task ran before the reply ended the loop.
  EXPECT_NE(0u, task_thread.load());
  EXPECT_NE(::GetCurrentThreadId(), task_thread.load());
  EXPECT_EQ(::GetCurrentThreadId(), reply_thread);

  RunLoop result_loop;
  int result = 0;
  // The task's return value, 42, is passed to the reply after its bound pointer and closure.
  ThreadPool::PostTaskAndReplyWithResult(
      FROM_HERE, {}, BindOnce([] { return 42; }),
      BindOnce(
          [](int* out, OnceClosure quit, int value) {
            *out = value;
            std::move(quit).Run();
          },
          &result, result_loop.QuitClosure()));
  result_loop.Run();
  EXPECT_EQ(42, result);
}

TEST_F(ThreadPoolTest, DelayedTasksRun) {
  WaitableEvent done;
  // True means the delayed post was accepted; the 10 ms delay must pass before done is signalled.
  EXPECT_TRUE(ThreadPool::PostDelayedTask(FROM_HERE, {},
                                          BindOnce(&WaitableEvent::Signal, Unretained(&done)),
                                          TimeDelta::FromMilliseconds(10)));
  EXPECT_TRUE(done.TimedWait(kTimeout));
}

TEST_F(ThreadPoolTest, COMSTARunnerRunsInASingleThreadedApartment) {
  scoped_refptr<SingleThreadTaskRunner> runner = ThreadPool::CreateCOMSTATaskRunner({});
  WaitableEvent done;
  // Starting from MTA means a call that wrote nothing leaves a value that fails the check below.
  APTTYPE type = APTTYPE_MTA;
  APTTYPEQUALIFIER qualifier;
  runner->PostTask(FROM_HERE, BindOnce(
                                  [](APTTYPE* type, APTTYPEQUALIFIER* qualifier, WaitableEvent* done) {
                                    ::CoGetApartmentType(type, qualifier);
                                    done->Signal();
                                  },
                                  &type, &qualifier, &done));
  ASSERT_TRUE(done.TimedWait(kTimeout));
  // Either STA kind counts as single-threaded; the type is streamed so a failure shows what was
  // found.
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
}

// The quit message ends a COM STA thread's loop (COM or a window may post it there); the pool's
// shutdown then only joins the thread.
TEST_F(ThreadPoolTest, ShutdownAfterTheQuitMessageEndedACOMSTAThread) {
  scoped_refptr<SingleThreadTaskRunner> runner = ThreadPool::CreateCOMSTATaskRunner({});
  // PostQuitMessage on the runner's own thread ends that thread's message loop.
  ASSERT_TRUE(runner->PostTask(FROM_HERE, BindOnce([] { ::PostQuitMessage(0); })));
  // The runner refuses tasks once the thread has left its loop and cleaned up.
  const TimeTicks deadline = TimeTicks::Now() + kTimeout;
  // Polls every millisecond until a post is refused, which shows the thread has left its loop, or
  // the deadline passes.
  while (runner->PostTask(FROM_HERE, DoNothing()) && TimeTicks::Now() < deadline)
    ::Sleep(1);
  // Asserts refusal, so leaving the loop by deadline still fails the test.
  ASSERT_FALSE(runner->PostTask(FROM_HERE, DoNothing()));
  // Shutdown must still return with that thread already gone; the destructor then shuts down
  // again.
  ThreadPoolInstance::Get()->Shutdown();
}

// Only a pool's own threads may not shut it down: a worker or COM STA thread of one pool shuts down
// (or drops the last reference to) another pool, whose posted tasks all run first.
TEST_F(ThreadPoolTest, AThreadOfOnePoolShutsDownAnother) {
  // Each case names the thread kind, supplies the runner whose thread does the shutting down, and
  // chooses between Shutdown and releasing the last reference.
  struct Case {
    const char* name;
    scoped_refptr<SequencedTaskRunner> (*runner)();
    bool drop_last_reference;
  };
  const Case kCases[] = {
      {"worker", [] { return ThreadPool::CreateSequencedTaskRunner({MayBlock()}); }, false},
      {"COM STA thread",
       [] {
         // Wraps the single-thread runner so all cases share one function type.
         return scoped_refptr<SequencedTaskRunner>(ThreadPool::CreateCOMSTATaskRunner({}));
       },
       false},
      {"worker, last reference", [] { return ThreadPool::CreateSequencedTaskRunner({MayBlock()}); },
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new two-thread pool for each case, so one case's shutdown never affects the next.
    auto other = MakeRefCounted<SequencedWorkerPool>(2, "Other");
    std::atomic<int> ran{0};
    // Twenty tasks on one named sequence; all must have run by the time done is signalled.
    for (int i = 0; i < 20; ++i) {
      other->GetSequencedTaskRunner("Writes")->PostTask(
          FROM_HERE, BindOnce([](std::atomic<int>* ran) { ++*ran; }, &ran));
    }
    WaitableEvent done;
    // other is moved into the task, so in the last-reference case the task holds the only
    // reference.
    ASSERT_TRUE(c.runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](scoped_refptr<SequencedWorkerPool> other, bool drop_last_reference,
                          WaitableEvent* done) {
                         // Either an explicit Shutdown or, with drop_last_reference, only the
                         // release below ends the other pool.
                         if (!drop_last_reference)
                           other->Shutdown();
                         // Releases the reference on the first pool's thread, before signalling.
                         other = nullptr;
                         done->Signal();
                       },
                       std::move(other), c.drop_last_reference, &done)));
    ASSERT_TRUE(done.TimedWait(kTimeout));
    // 20 shows the other pool ran every posted task before its shutdown or release finished.
    EXPECT_EQ(20, ran.load());
  }
}

// A later Shutdown returns at once, also on a thread of the pool: a task that runs while its pool
// shuts down may call it without waiting for itself.
TEST(ThreadPoolShutdownTest, LaterShutdownFromATaskOfThePoolReturns) {
  auto pool = MakeRefCounted<SequencedWorkerPool>(2, "Later");
  WaitableEvent started;
  WaitableEvent release;
  std::atomic<bool> returned{false};
  // The task blocks until released, then calls Shutdown while the owner's Shutdown is already
  // waiting for it.
  pool->GetSequencedTaskRunner("Writes")->PostTask(
      FROM_HERE, BindOnce(
                     [](SequencedWorkerPool* pool, WaitableEvent* started, WaitableEvent* release,
                        std::atomic<bool>* returned) {
                       started->Signal();
                       release->Wait();
                       pool->Shutdown();
                       *returned = true;
                     },
                     Unretained(pool.get()), &started, &release, &returned));
  ASSERT_TRUE(started.TimedWait(kTimeout));
  // The owner's Shutdown waits for the running task, so it has to run on its own thread.
  std::thread owner([&pool] { pool->Shutdown(); });
  const TimeTicks deadline = TimeTicks::Now() + kTimeout;
  // Release only once shutdown is in progress, so the task's call is the later one.
  while (!pool->IsShutdownInProgress() && TimeTicks::Now() < deadline)
    ::Sleep(1);
  release.Signal();
  owner.join();
  // owner.join returns only after the task ends, and returned shows its nested Shutdown did not
  // wait for itself.
  EXPECT_TRUE(returned);
}

// Shutdown waits for the pool's threads: called on one of them it would wait for itself, and ends
// the process with a FATAL message instead. The named pools (SequencedWorkerPool) run on the same
// machinery.
TEST(ThreadPoolDeathTest, ShutdownFromAThreadOfThePoolIsFatal) {
  struct Case {
    const char* name;
    // Posts a task that shuts down the pool it runs in.
    void (*post_shutdown_task)();
  };
  const Case kCases[] = {
      {"worker",
       [] {
         // Each case runs inside the death-test child, so the pool it creates never touches the
         // parent's.
         ThreadPoolInstance::Create("DeathPool");
         ThreadPoolInstance::Get()->Start(2);
         ThreadPool::PostTask(FROM_HERE, BindOnce([] { ThreadPoolInstance::Get()->Shutdown(); }));
       }},
      {"COM STA thread",
       [] {
         ThreadPoolInstance::Create("DeathPool");
         ThreadPoolInstance::Get()->Start(2);
         ThreadPool::CreateCOMSTATaskRunner({})->PostTask(
             FROM_HERE, BindOnce([] { ThreadPoolInstance::Get()->Shutdown(); }));
       }},
      {"named pool",
       [] {
         // The task holds a reference of its own, so the pool stays alive while it shuts itself
         // down.
         auto pool = MakeRefCounted<SequencedWorkerPool>(2, "DeathPool");
         pool->GetSequencedTaskRunner("Writes")->PostTask(
             FROM_HERE,
             BindOnce([](scoped_refptr<SequencedWorkerPool> pool) { pool->Shutdown(); }, pool));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // ExpectFatalSoon sends logs to stderr and arms the hang timer. The empty event's Wait parks
    // the main thread for good, so the child ends only through the FATAL check, with
    // kFatalExitCode and the quoted message, or through the timer.
    EXPECT_EXIT(
        {
          test::ExpectFatalSoon();
          c.post_shutdown_task();
          WaitableEvent().Wait();
        },
        testing::ExitedWithCode(static_cast<int>(logging::kFatalExitCode)),
        "thread pool shut down from one of its own threads");
  }
}

// Every worker is held by a blocker while tasks of each shutdown behavior queue up behind them; the
// blockers are released once Shutdown has begun.
TEST(ThreadPoolShutdownTest, ShutdownBehaviors) {
  ThreadPoolInstance::Create("ShutdownPool");
  ThreadPoolInstance* pool = ThreadPoolInstance::Get();
  // Two workers: the two blockers below occupy both.
  pool->Start(2);

  WaitableEvent release_blockers;
  WaitableEvent blockers_started[2];
  // One blocker per worker, so every task posted next stays queued.
  for (WaitableEvent& started : blockers_started) {
    ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::BLOCK_SHUTDOWN},
                         BindOnce(
                             [](WaitableEvent* started, WaitableEvent* release) {
                               started->Signal();
                               release->Wait();
                             },
                             &started, &release_blockers));
  }
  // Both workers must be held before anything else is queued.
  for (WaitableEvent& started : blockers_started)
    ASSERT_TRUE(started.TimedWait(kTimeout));

  constexpr int kTasks = 20;
  std::atomic<int> block_ran{0};
  std::atomic<int> skip_ran{0};
  std::atomic<int> continue_ran{0};
  auto count = [](std::atomic<int>* counter) { ++*counter; };
  // A BLOCK_SHUTDOWN sequence, counted in block_ran along with the plain BLOCK_SHUTDOWN posts.
  scoped_refptr<SequencedTaskRunner> blocking_sequence =
      ThreadPool::CreateSequencedTaskRunner({TaskShutdownBehavior::BLOCK_SHUTDOWN});
  // Each round queues two blocking tasks and one of each other behaviour: 40, 20 and 20 tasks in
  // all.
  for (int i = 0; i < kTasks; ++i) {
    ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::BLOCK_SHUTDOWN},
                         BindOnce(count, &block_ran));
    blocking_sequence->PostTask(FROM_HERE, BindOnce(count, &block_ran));
    ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::SKIP_ON_SHUTDOWN},
                         BindOnce(count, &skip_ran));
    ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN},
                         BindOnce(count, &continue_ran));
  }

  // Shutdown blocks until BLOCK_SHUTDOWN work is done, and the blockers still hold the workers, so
  // it runs on its own thread.
  std::thread shutdown([pool] { pool->Shutdown(); });
  // The blockers are released only after shutdown has started, so the queued skip and continue
  // tasks are dropped rather than run.
  while (!pool->IsShutdownStarted())
    ::Sleep(1);
  release_blockers.Signal();
  shutdown.join();
  // 2 * 20 = 40: every queued blocking task ran before Shutdown returned.
  EXPECT_EQ(2 * kTasks, block_ran.load());
  EXPECT_EQ(0, skip_ran.load());
  EXPECT_EQ(0, continue_ran.load());

  // Posts after shutdown fail whatever the behavior, and nothing they held runs.
  const TaskShutdownBehavior kBehaviors[] = {TaskShutdownBehavior::BLOCK_SHUTDOWN,
                                              TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
                                              TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN};
  std::atomic<int> late_ran{0};
  // Each behaviour is refused once shutdown is complete.
  for (TaskShutdownBehavior behavior : kBehaviors)
    EXPECT_FALSE(ThreadPool::PostTask(FROM_HERE, {behavior}, BindOnce(count, &late_ran)));
  EXPECT_FALSE(blocking_sequence->PostTask(FROM_HERE, BindOnce(count, &late_ran)));
  // Joining first means any task that still ran would have finished before late_ran is read.
  pool->JoinForTesting();
  EXPECT_EQ(0, late_ran.load());
  EXPECT_EQ(2 * kTasks, block_ran.load());
  ThreadPoolInstance::Set(nullptr);
}

// A running SKIP_ON_SHUTDOWN task holds Shutdown up; a running CONTINUE_ON_SHUTDOWN one does not.
TEST(ThreadPoolShutdownTest, RunningTasks) {
  ThreadPoolInstance::Create("RunningPool");
  ThreadPoolInstance* pool = ThreadPoolInstance::Get();
  pool->Start(2);
  WaitableEvent skip_started;
  WaitableEvent continue_started;
  WaitableEvent release_skip;
  WaitableEvent release_continue;
  std::atomic<bool> skip_finished{false};
  // finished may be null; the CONTINUE_ON_SHUTDOWN task passes nullptr because nothing checks its
  // end.
  auto blocker = [](WaitableEvent* started, WaitableEvent* release, std::atomic<bool>* finished) {
    started->Signal();
    release->Wait();
    if (finished)
      *finished = true;
  };
  // One task of each behaviour; with two workers, both run at once.
  ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::SKIP_ON_SHUTDOWN},
                       BindOnce(blocker, &skip_started, &release_skip, &skip_finished));
  ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN},
                       BindOnce(blocker, &continue_started, &release_continue, nullptr));
  ASSERT_TRUE(skip_started.TimedWait(kTimeout));
  ASSERT_TRUE(continue_started.TimedWait(kTimeout));

  std::thread shutdown([pool] { pool->Shutdown(); });
  while (!pool->IsShutdownStarted())
    ::Sleep(1);
  // Released only after shutdown has started; join returning with skip_finished true shows
  // Shutdown waited for the running skip task.
  release_skip.Signal();
  shutdown.join();
  EXPECT_TRUE(skip_finished.load());
  // Shutdown returned while the CONTINUE_ON_SHUTDOWN task still waits.
  release_continue.Signal();
  // The continue task is released first; otherwise JoinForTesting would wait on the worker it
  // holds.
  pool->JoinForTesting();
  ThreadPoolInstance::Set(nullptr);
}

// A reply whose task is dropped at shutdown never runs, and what it holds is destroyed on the posting
// thread (it may hold objects of that thread), not on the worker that dropped the task.
TEST(ThreadPoolShutdownTest, ReplyOfADroppedTaskIsDestroyedOnThePostingThread) {
  struct RecordsDestructionThread {
    // The destructor records the thread on which the reply's bound state is destroyed.
    explicit RecordsDestructionThread(DWORD* thread) : thread(thread) {}
    ~RecordsDestructionThread() { *thread = ::GetCurrentThreadId(); }
    DWORD* thread;
  };
  // The executor gives the main thread a queue to which the reply's cleanup can be posted.
  SingleThreadTaskExecutor executor;
  ThreadPoolInstance::Create("DroppedReplyPool");
  ThreadPoolInstance* pool = ThreadPoolInstance::Get();
  // One worker, held by the blocker, so the SKIP_ON_SHUTDOWN task below stays queued.
  pool->Start(1);
  WaitableEvent blocker_started;
  WaitableEvent release_blocker;
  ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::BLOCK_SHUTDOWN},
                       BindOnce(
                           [](WaitableEvent* started, WaitableEvent* release) {
                             started->Signal();
                             release->Wait();
                           },
                           &blocker_started, &release_blocker));
  ASSERT_TRUE(blocker_started.TimedWait(kTimeout));

  DWORD reply_destroyed_on = 0;
  bool task_ran = false;
  bool reply_ran = false;
  // The reply owns a RecordsDestructionThread, so its destruction thread can be observed.
  ASSERT_TRUE(ThreadPool::PostTaskAndReply(
      FROM_HERE, {TaskShutdownBehavior::SKIP_ON_SHUTDOWN},
      BindOnce([](bool* ran) { *ran = true; }, &task_ran),
      BindOnce([](bool* ran, std::unique_ptr<RecordsDestructionThread>) { *ran = true; },
               &reply_ran, std::make_unique<RecordsDestructionThread>(&reply_destroyed_on))));

  std::thread shutdown([pool] { pool->Shutdown(); });
  while (!pool->IsShutdownStarted())
    ::Sleep(1);
  // Once shutdown has started, releasing the blocker lets the worker drop the queued skip task.
  release_blocker.Signal();
  shutdown.join();
  // The worker drops the queued task before it ends.
  pool->JoinForTesting();
  // Runs whatever was posted to the main thread, where the reply's state is expected to be
  // destroyed.
  RunLoop().RunUntilIdle();
  EXPECT_FALSE(task_ran);
  EXPECT_FALSE(reply_ran);
  EXPECT_EQ(::GetCurrentThreadId(), reply_destroyed_on);
  ThreadPoolInstance::Set(nullptr);
}

// Threads keep posting BLOCK_SHUTDOWN tasks while Shutdown runs: every post that was accepted has run
// when Shutdown returns, and every refused task is destroyed without running.
TEST(ThreadPoolShutdownTest, PostingWhileShuttingDown) {
  // Twenty rounds vary where Shutdown lands among the posts.
  constexpr int kRounds = 20;
  constexpr int kPosters = 4;
  for (int round = 0; round < kRounds; ++round) {
    ThreadPoolInstance::Create("RacePool");
    ThreadPoolInstance* pool = ThreadPoolInstance::Get();
    pool->Start(kWorkers);
    std::atomic<int> accepted{0};
    std::atomic<int> ran{0};
    std::atomic<int> ran_after_shutdown_returned{0};
    std::atomic<bool> shutdown_returned{false};
    WaitableEvent go;
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
      // The posters capture locals by reference; they are joined before the round's locals go out
      // of scope.
      posters.emplace_back([&] {
        go.Wait();
        scoped_refptr<SequencedTaskRunner> sequence =
            ThreadPool::CreateSequencedTaskRunner({TaskShutdownBehavior::BLOCK_SHUTDOWN});
        // Each poster posts until the pool refuses.
        for (int posted = 0;; ++posted) {
          auto task = BindOnce(
              [](std::atomic<int>* ran, std::atomic<int>* late, std::atomic<bool>* returned) {
                ++*ran;
                if (returned->load())
                  ++*late;
              },
              &ran, &ran_after_shutdown_returned, &shutdown_returned);
          // Odd counts go to the poster's sequence and even ones straight to the pool, so both
          // paths race with Shutdown.
          const bool ok =
              posted % 2 ? sequence->PostTask(FROM_HERE, std::move(task))
                         : ThreadPool::PostTask(FROM_HERE, {TaskShutdownBehavior::BLOCK_SHUTDOWN},
                                                std::move(task));
          if (!ok)
            break;
          // Counted only when accepted, so accepted equals the number of tasks that must run.
          ++accepted;
        }
      });
    }
    go.Signal();
    // Waits for at least 100 accepted posts, so Shutdown overlaps active posting.
    while (accepted.load() < 100)
      ::Sleep(0);
    pool->Shutdown();
    // Set after Shutdown returns; any task that then sees it true ran too late.
    shutdown_returned = true;
    for (std::thread& poster : posters)
      poster.join();
    // Equality before JoinForTesting shows Shutdown ran every accepted BLOCK_SHUTDOWN task.
    EXPECT_EQ(accepted.load(), ran.load());
    EXPECT_EQ(0, ran_after_shutdown_returned.load());
    pool->JoinForTesting();
    // Still equal after the join: nothing else ran once Shutdown had returned.
    EXPECT_EQ(accepted.load(), ran.load());
    ThreadPoolInstance::Set(nullptr);
  }
}

}  // namespace
}  // namespace base
