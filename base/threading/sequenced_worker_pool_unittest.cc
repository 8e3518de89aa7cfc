/*
 * Exercises SequencedWorkerPool through its public runners: tasks of one name run in order without
 * overlap, and tasks of different names run at once. Shutdown runs queued work, drops delayed
 * tasks and refuses later posts, and each live runner holds a pool reference. The last two tests
 * make a task of the pool own the pool's last reference, so the pool is destroyed on one of its
 * own workers: once after the task ran, and once when Shutdown drops it unrun. They pass only if
 * neither case hangs nor crashes.
 */
#include "base/threading/sequenced_worker_pool.h"

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Long enough that a wait times out only when the pool is stuck, so a fault fails the test instead
// of hanging it.
constexpr TimeDelta kGenerousTimeout = TimeDelta::FromSeconds(60);

TEST(SequencedWorkerPoolTest, TasksOfOneNameRunInOrderWithoutOverlap) {
  // Two workers, so two tasks of one name could overlap if the pool did not keep them apart.
  auto pool = MakeRefCounted<SequencedWorkerPool>(2, "OrderTest");
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 100; ++i) {
    // A new runner for the same name each time: the sequence is the name's, not the runner's.
    ASSERT_TRUE(pool->GetSequencedTaskRunner("same")->PostTask(
        FROM_HERE, BindOnce(
                       [](std::vector<int>* order, std::atomic<int>* running,
                          std::atomic<bool>* overlapped, int i) {
                         // fetch_add returns the count from before this task entered; anything but
                         // 0 means another task of the name was running at the same time.
                         if (running->fetch_add(1) != 0) *overlapped = true;
                         order->push_back(i);
                         running->fetch_sub(1);
                       },
                       &order, &running, &overlapped, i)));
  }
  // Shutdown returns only after all 100 tasks ran, so order can be read here without a lock.
  pool->Shutdown();
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(100u, order.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i, order[i]);
}

TEST(SequencedWorkerPoolTest, DifferentNamesRunConcurrently) {
  auto pool = MakeRefCounted<SequencedWorkerPool>(2, "ConcurrencyTest");
  WaitableEvent first_running;
  WaitableEvent second_running;
  std::atomic<bool> both_saw_each_other{true};
  // Each task signals its own event and then waits for the other's. Both waits succeed only if the
  // two tasks run at the same moment on the two workers; run one after the other, the first would
  // time out.
  auto meet = [](WaitableEvent* mine, WaitableEvent* other, std::atomic<bool>* ok) {
    mine->Signal();
    if (!other->TimedWait(kGenerousTimeout)) *ok = false;
  };
  pool->GetSequencedTaskRunner("a")->PostTask(
      FROM_HERE, BindOnce(meet, &first_running, &second_running, &both_saw_each_other));
  pool->GetSequencedTaskRunner("b")->PostTask(
      FROM_HERE, BindOnce(meet, &second_running, &first_running, &both_saw_each_other));
  pool->Shutdown();
  EXPECT_TRUE(both_saw_each_other.load());
}

TEST(SequencedWorkerPoolTest, ShutdownRunsQueuedTasksDropsDelayedOnesAndRefusesLaterPosts) {
  // One worker: the first task holds it until release, so the five counting tasks queue behind it.
  auto pool = MakeRefCounted<SequencedWorkerPool>(1, "ShutdownTest");
  scoped_refptr<SequencedTaskRunner> runner = pool->GetSequencedTaskRunner("s");
  WaitableEvent release;
  std::atomic<int> ran{0};
  runner->PostTask(FROM_HERE, BindOnce([](WaitableEvent* e) { e->TimedWait(kGenerousTimeout); },
                                       &release));
  for (int i = 0; i < 5; ++i)
    runner->PostTask(FROM_HERE, BindOnce([](std::atomic<int>* ran) { ++*ran; }, &ran));
  // An hour away, so it is still pending at Shutdown; had it run, ran would be 105 instead of 5.
  runner->PostDelayedTask(FROM_HERE, BindOnce([](std::atomic<int>* ran) { *ran += 100; }, &ran),
                          TimeDelta::FromHours(1));
  release.Signal();
  pool->Shutdown();
  EXPECT_EQ(5, ran.load());
  EXPECT_TRUE(pool->IsShutdownInProgress());
  // The runner outlives Shutdown, but posts through it now fail.
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] {})));
}

TEST(SequencedWorkerPoolTest, RunnersHoldThePool) {
  auto pool = MakeRefCounted<SequencedWorkerPool>(1, "RefTest");
  EXPECT_TRUE(pool->HasOneRef());
  scoped_refptr<SequencedTaskRunner> a = pool->GetSequencedTaskRunner("a");
  // The same name twice gives two runner objects, each holding the pool, hence a count of 2.
  scoped_refptr<SequencedTaskRunner> b = pool->GetSequencedTaskRunner("a");
  EXPECT_FALSE(pool->HasOneRef());
  EXPECT_EQ(2, pool->LiveTaskRunnerCount());
  a = nullptr;
  b = nullptr;
  // With both runners gone only the test's reference remains; the runners the pool caches per name
  // do not count.
  EXPECT_TRUE(pool->HasOneRef());
  EXPECT_EQ(0, pool->LiveTaskRunnerCount());
}

// The last reference dropped by a task of the pool itself must neither deadlock nor crash.
TEST(SequencedWorkerPoolTest, LastReferenceDroppedOnAWorker) {
  // Its destructor drops what becomes the pool's last reference and then signals, so released
  // shows that the pool's destruction returned.
  struct RunnerHolder {
    ~RunnerHolder() {
      runner = nullptr;
      released->Signal();
    }
    scoped_refptr<SequencedTaskRunner> runner;
    WaitableEvent* released;
  };
  WaitableEvent released;
  WaitableEvent go;
  {
    auto pool = MakeRefCounted<SequencedWorkerPool>(1, "SelfReleaseTest");
    scoped_refptr<SequencedTaskRunner> runner = pool->GetSequencedTaskRunner("s");
    auto holder = std::make_unique<RunnerHolder>();
    holder->runner = runner;
    holder->released = &released;
    // The bound task owns the holder, so the holder dies when the pool destroys the task after
    // running it, on the worker.
    runner->PostTask(FROM_HERE, BindOnce([](WaitableEvent* go, std::unique_ptr<RunnerHolder>) {
                                           go->TimedWait(kGenerousTimeout);
                                         },
                                         &go, std::move(holder)));
    // The test lets go of its runner and the pool while the task still waits on go, leaving the
    // holder's runner as the only reference.
    runner = nullptr;
    pool = nullptr;
    // Only now may the task finish; destroying it then destroys the pool on its own worker, where
    // the pool cannot join that worker itself.
    go.Signal();
  }
  EXPECT_TRUE(released.TimedWait(kGenerousTimeout));
}

// A delayed task that fell due is moved behind the running task of its sequence; Shutdown then drops
// it on a worker, outside any sequence. When it holds the last reference, the pool must still not try
// to join the worker that is dropping it.
TEST(SequencedWorkerPoolTest, LastReferenceHeldByATaskDroppedAtShutdown) {
  struct RunnerHolder {
    ~RunnerHolder() {
      // Waits until the test has let go of the pool, so that this is the last reference.
      may_release->TimedWait(kGenerousTimeout);
      runner = nullptr;
      released->Signal();
    }
    scoped_refptr<SequencedTaskRunner> runner;
    WaitableEvent* may_release;
    WaitableEvent* released;
  };
  WaitableEvent blocker_started;
  WaitableEvent release_blocker;
  WaitableEvent may_release;
  WaitableEvent released;
  std::atomic<bool> dropped_task_ran{false};

  // Two workers: the blocker holds one on sequence s, and the other stays free to move the due
  // delayed task and run other.
  auto pool = MakeRefCounted<SequencedWorkerPool>(2, "DroppedHolderTest");
  scoped_refptr<SequencedTaskRunner> runner = pool->GetSequencedTaskRunner("s");
  runner->PostTask(FROM_HERE, BindOnce(
                                  [](WaitableEvent* started, WaitableEvent* release) {
                                    started->Signal();
                                    release->TimedWait(kGenerousTimeout);
                                  },
                                  &blocker_started, &release_blocker));
  // The blocker must be running before the delayed post, so the moved task ends up queued behind
  // it rather than run.
  ASSERT_TRUE(blocker_started.TimedWait(kGenerousTimeout));

  auto holder = std::make_unique<RunnerHolder>();
  holder->runner = runner;
  holder->may_release = &may_release;
  holder->released = &released;
  constexpr TimeDelta kDelay = TimeDelta::FromMilliseconds(1);
  // The bound task owns the holder, so dropping the task unrun is what destroys the holder.
  ASSERT_TRUE(runner->PostDelayedTask(
      FROM_HERE,
      BindOnce([](std::atomic<bool>* ran, std::unique_ptr<RunnerHolder>) { *ran = true; },
               &dropped_task_ran, std::move(holder)),
      kDelay));
  const TimeTicks due = TimeTicks::Now() + kDelay;
  // Sleeps until the delay has surely passed, so the delayed task is due.
  while (TimeTicks::Now() <= due)
    ::Sleep(1);
  // The idle worker moves due delayed tasks to their sequences before it takes this one.
  WaitableEvent other_ran;
  pool->GetSequencedTaskRunner("other")->PostTask(
      FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&other_ran)));
  // Once other has run, the free worker has taken it and so has already moved the due task behind
  // the blocker.
  ASSERT_TRUE(other_ran.TimedWait(kGenerousTimeout));

  // Shutdown blocks until the blocker returns, so it runs on a thread of its own while the test
  // waits to release the blocker.
  std::thread shutdown([pool] { pool->Shutdown(); });
  // The blocker is released only once Shutdown is in progress, so the moved task is dropped
  // instead of run after it.
  while (!pool->IsShutdownInProgress())
    ::Sleep(1);
  release_blocker.Signal();
  shutdown.join();
  runner = nullptr;
  // After these two lines, the holder's runner is the pool's last reference, held by a task
  // Shutdown dropped.
  pool = nullptr;
  // Lets the holder's destructor go on and drop the pool's last reference on the worker that
  // dropped the task.
  may_release.Signal();
  EXPECT_TRUE(released.TimedWait(kGenerousTimeout));
  // The dropped task's body never ran; only its bound arguments were destroyed.
  EXPECT_FALSE(dropped_task_ran.load());
}

}  // namespace
}  // namespace base
