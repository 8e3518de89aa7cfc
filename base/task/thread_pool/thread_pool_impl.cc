/*
 * Runs posted tasks on the worker threads started by Start, and on COM STA threads made on
 * request. Each task joins a Sequence, which sits in ready_sequences_ at most once. A worker pops
 * the Sequence, runs one closure with lock_ released, and requeues it while closures remain.
 * Delayed tasks wait in a map keyed by due time until a worker promotes them. lock_ guards all
 * queues and counters, and Shutdown sleeps until blocking_tasks_ reaches zero.
 */
#include "base/task/thread_pool/thread_pool_impl.h"

#include <objbase.h>

#include "base/logging.h"
#include "base/threading/thread.h"

namespace base {
namespace internal {

namespace {

thread_local const Sequence* g_current_sequence = nullptr;
// Set when each worker and COM STA thread begins. Shutdown checks it to refuse a call from the
// pool's own threads.
thread_local const ThreadPoolImpl* g_current_pool = nullptr;

class PooledSequencedTaskRunner : public SequencedTaskRunner {
 public:
  PooledSequencedTaskRunner(scoped_refptr<ThreadPoolImpl> pool, const TaskTraits& traits,
                            scoped_refptr<Sequence> sequence)
      : pool_(std::move(pool)), traits_(traits), sequence_(std::move(sequence)) {}

  bool PostDelayedTask(const Location& from_here, OnceClosure task, TimeDelta delay) override {
    return pool_->PostTask(sequence_, from_here, traits_, std::move(task), delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    // Workers set g_current_sequence only around each task, so this is true only from inside a
    // running task of this sequence.
    return g_current_sequence == sequence_.get();
  }

 private:
  ~PooledSequencedTaskRunner() override = default;

  const scoped_refptr<ThreadPoolImpl> pool_;
  const TaskTraits traits_;
  const scoped_refptr<Sequence> sequence_;
};

// A COM single-threaded apartment thread pumping Windows messages.
class COMSTAThread : public Thread {
 public:
  explicit COMSTAThread(const ThreadPoolImpl* pool) : Thread("ThreadPoolCOMSTA"), pool_(pool) {}
  ~COMSTAThread() override { Stop(); }

 private:
  void Init() override {
    g_current_pool = pool_;
    // This runs on the new thread before its first task. CoInitializeEx also succeeds with S_FALSE
    // when COM is already initialized there, and every success needs a matching CoUninitialize,
    // hence the flag.
    com_initialized_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void CleanUp() override {
    if (com_initialized_)
      ::CoUninitialize();
  }

  const ThreadPoolImpl* const pool_;
  bool com_initialized_ = false;
};

}  // namespace

ThreadPoolImpl::ThreadPoolImpl() = default;

ThreadPoolImpl::~ThreadPoolImpl() {
  CHECK(workers_.empty()) << "destroying a thread pool with running workers";
}

void ThreadPoolImpl::Start(int max_threads) {
  CHECK_GT(max_threads, 0);
  AutoLock lock(lock_);
  CHECK(!started_) << "thread pool started twice";
  started_ = true;
  // Threads are spawned while lock_ is held. Each one blocks in WorkerMain until Start returns,
  // then finds any tasks queued before Start.
  for (int i = 0; i < max_threads; ++i)
    workers_.emplace_back([this] { WorkerMain(); });
  work_available_.Broadcast();
}

void ThreadPoolImpl::Shutdown() {
  // The swapped-out delayed tasks and COM threads are destroyed at the end of this call, after
  // lock_ is released. Their destructors and remaining tasks may post to the pool, which takes
  // lock_.
  std::map<std::pair<TimeTicks, uint64_t>, Task> dropped_delayed;
  std::vector<std::unique_ptr<Thread>> com_threads;
  {
    AutoLock lock(lock_);
    // A later call waits for nothing, so a task of the pool may make it.
    if (shutdown_started_)
      return;
    CHECK(!RunsTasksOnCurrentThread())
        << "thread pool shut down from one of its own threads: it would wait for itself";
    shutdown_started_ = true;
    dropped_delayed.swap(delayed_tasks_);
    com_threads.swap(com_threads_);
    if (!started_) {
      LOG(WARNING) << "thread pool shut down before it started; its tasks are dropped";
      blocking_tasks_ = 0;
    }
    // Workers drain the queues, dropping what may be skipped.
    work_available_.Broadcast();
    while (blocking_tasks_ > 0)
      blocking_tasks_done_.Wait();
  }
  // Run their queued tasks and end.
  com_threads.clear();
}

bool ThreadPoolImpl::IsShutdownStarted() const {
  AutoLock lock(lock_);
  return shutdown_started_;
}

bool ThreadPoolImpl::RunsTasksOnCurrentThread() const {
  return g_current_pool == this;
}

void ThreadPoolImpl::JoinForTesting() {
  // Workers are moved out under the lock and joined outside it, because a worker needs lock_ to
  // see join_requested_. A worker leaves only when no sequence is ready, so delayed tasks not yet
  // due stay queued.
  std::vector<std::thread> workers;
  {
    AutoLock lock(lock_);
    join_requested_ = true;
    work_available_.Broadcast();
    workers.swap(workers_);
  }
  for (std::thread& worker : workers)
    worker.join();
}

bool ThreadPoolImpl::PostTask(scoped_refptr<Sequence> sequence, const Location& from_here,
                              const TaskTraits& traits, OnceClosure task, TimeDelta delay) {
  CHECK(task) << "posting a null task from " << from_here.ToString();
  if (!sequence)
    sequence = MakeRefCounted<Sequence>();
  Task pending{from_here, std::move(task), traits.shutdown_behavior(), std::move(sequence)};
  {
    AutoLock lock(lock_);
    if (shutdown_started_)
      return false;  // |pending| is destroyed outside the lock.
    if (delay.is_positive()) {
      // A delayed task is never counted in blocking_tasks_. Shutdown never waits for it and drops
      // it if it is not yet due.
      if (pending.shutdown_behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN)
        pending.shutdown_behavior = TaskShutdownBehavior::SKIP_ON_SHUTDOWN;
      // The id breaks ties. Two tasks due at the same time t get keys (t, 7) and (t, 8), so both
      // keys stay distinct and the tasks are promoted in posting order.
      const auto key = std::make_pair(TimeTicks::Now() + delay, next_delayed_id_++);
      delayed_tasks_.emplace(key, std::move(pending));
      // A waiting worker recomputes how long to sleep.
      work_available_.Signal();
      return true;
    }
    // The task is counted at posting rather than when it runs, so Shutdown also waits for
    // BLOCK_SHUTDOWN tasks still queued.
    if (pending.shutdown_behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN)
      ++blocking_tasks_;
    EnqueueLocked(std::move(pending));
  }
  return true;
}

void ThreadPoolImpl::EnqueueLocked(Task task) {
  Sequence* sequence = task.sequence.get();
  sequence->closures.push_back(std::move(task.closure));
  sequence->task_infos.emplace_back(task.from_here, task.shutdown_behavior);
  // While a sequence is queued or running, scheduled stays true and new tasks are only appended,
  // which keeps one sequence off two workers at once.
  if (!sequence->scheduled) {
    sequence->scheduled = true;
    ready_sequences_.push_back(std::move(task.sequence));
    work_available_.Signal();
  }
}

void ThreadPoolImpl::PromoteDueDelayedTasksLocked() {
  if (delayed_tasks_.empty())
    return;
  const TimeTicks now = TimeTicks::Now();
  while (!delayed_tasks_.empty() && delayed_tasks_.begin()->first.first <= now) {
    Task task = std::move(delayed_tasks_.begin()->second);
    delayed_tasks_.erase(delayed_tasks_.begin());
    EnqueueLocked(std::move(task));
  }
}

scoped_refptr<SequencedTaskRunner> ThreadPoolImpl::CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  return MakeRefCounted<PooledSequencedTaskRunner>(this, traits, MakeRefCounted<Sequence>());
}

scoped_refptr<SingleThreadTaskRunner> ThreadPoolImpl::CreateCOMSTATaskRunner() {
  auto thread = std::make_unique<COMSTAThread>(this);
  Thread::Options options;
  options.message_pump_type = MessagePumpType::UI;
  CHECK(thread->StartWithOptions(options)) << "COM STA thread";
  scoped_refptr<SingleThreadTaskRunner> runner = thread->task_runner();
  // The thread is started before lock_ is taken. Locals unwind in reverse order, so lock_ is
  // released before an unstored |thread| is destroyed and stopped.
  AutoLock lock(lock_);
  if (!shutdown_started_)
    com_threads_.push_back(std::move(thread));
  // After shutdown the thread ends right here and the runner refuses tasks.
  return runner;
}

void ThreadPoolImpl::WorkerMain() {
  g_current_pool = this;
  // A task sees a runner of its own sequence as the current default, with its own traits.
  AutoLock lock(lock_);
  for (;;) {
    PromoteDueDelayedTasksLocked();
    // Each sequence runs one task per turn and is then requeued at the back. With A holding two
    // tasks and B holding one, the order is A1, B1, A2.
    if (started_ && !ready_sequences_.empty()) {
      scoped_refptr<Sequence> sequence = std::move(ready_sequences_.front());
      ready_sequences_.pop_front();
      OnceClosure closure = std::move(sequence->closures.front());
      sequence->closures.pop_front();
      const auto [from_here, behavior] = sequence->task_infos.front();
      sequence->task_infos.pop_front();

      const bool run = !shutdown_started_ || behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN;
      // A SKIP_ON_SHUTDOWN task is counted only while it runs, so Shutdown waits for it. A
      // CONTINUE_ON_SHUTDOWN task is never counted.
      if (run && behavior == TaskShutdownBehavior::SKIP_ON_SHUTDOWN)
        ++blocking_tasks_;
      {
        AutoUnlock unlock(lock_);
        if (run) {
          const scoped_refptr<SequencedTaskRunner> runner =
              MakeRefCounted<PooledSequencedTaskRunner>(this, TaskTraits(behavior), sequence);
          g_current_sequence = sequence.get();
          SequencedTaskRunner::CurrentDefaultHandle current_default(runner);
          std::move(closure).Run();
          g_current_sequence = nullptr;
        }
        // A closure that ran is already consumed. For a dropped closure, this destroys its bound
        // state while lock_ is still released, since those destructors may post to the pool.
        closure.Reset();
      }
      if (run && behavior != TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN) {
        if (--blocking_tasks_ == 0)
          blocking_tasks_done_.Broadcast();
      }
      if (!sequence->closures.empty()) {
        ready_sequences_.push_back(std::move(sequence));
        work_available_.Signal();
      } else {
        sequence->scheduled = false;
      }
      continue;
    }
    if (join_requested_)
      return;
    // Sleeps until the earliest delayed task is due, for example 5 ms when it is due at now + 5
    // ms. A new post signals an earlier wakeup.
    if (!delayed_tasks_.empty())
      work_available_.TimedWait(delayed_tasks_.begin()->first.first - TimeTicks::Now());
    else
      work_available_.Wait();
  }
}

}  // namespace internal
}  // namespace base
