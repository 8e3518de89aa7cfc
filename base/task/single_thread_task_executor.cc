/*
 * Runs a thread's posted tasks. Any thread posts into the runner's locked incoming vector and
 * wakes the pump. On the owning thread, DoWork sorts incoming tasks into a ready deque and a
 * delayed map, runs one task and reports when work is next due. On destruction the runner is
 * detached, queued tasks are destroyed unrun and the runner stops matching any thread.
 */
#include "base/task/single_thread_task_executor.h"

#include <windows.h>

#include <atomic>

#include "base/logging.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"

namespace base {
namespace internal {

// Queues posted tasks for the executor; stays valid (refusing posts) after the executor is gone.
class ExecutorTaskRunner : public SingleThreadTaskRunner {
 public:
  explicit ExecutorTaskRunner(MessagePump* pump) : pump_(pump), thread_id_(::GetCurrentThreadId()) {}

  bool PostDelayedTask(const Location& from_here, OnceClosure task, TimeDelta delay) override {
    CHECK(task) << "posting a null task from " << from_here.ToString();
    // A non-positive delay gives a null run time, which marks an immediate task.
    PendingTask pending{from_here, std::move(task),
                        delay.is_positive() ? TimeTicks::Now() + delay : TimeTicks(), 0};
    {
      AutoLock lock(lock_);
      if (pump_) {
        // Numbers are handed out under the lock, so two tasks with the same due time run in
        // posting order; e.g. keys (T,3) before (T,4).
        pending.sequence_num = next_sequence_num_++;
        incoming_.push_back(std::move(pending));
        // ScheduleWork runs under the same lock that Detach takes, so the pump is not woken once
        // the executor has detached it.
        pump_->ScheduleWork();
        return true;
      }
    }
    // |pending| (and what its task holds) is destroyed here, outside the lock.
    return false;
  }

  bool RunsTasksInCurrentSequence() const override {
    return ::GetCurrentThreadId() == thread_id_.load(std::memory_order_acquire);
  }

  std::vector<PendingTask> TakeIncoming() {
    std::vector<PendingTask> tasks;
    AutoLock lock(lock_);
    tasks.swap(incoming_);
    return tasks;
  }

  bool HasIncoming() {
    AutoLock lock(lock_);
    return !incoming_.empty();
  }

  void Detach() {
    AutoLock lock(lock_);
    pump_ = nullptr;
  }

  // Once the executor is gone its thread may end and a new, unrelated thread get the same id. No
  // thread has id 0.
  void ForgetThread() { thread_id_.store(0, std::memory_order_release); }

 private:
  ~ExecutorTaskRunner() override = default;

  Lock lock_;
  MessagePump* pump_;
  uint64_t next_sequence_num_ = 0;
  std::vector<PendingTask> incoming_;
  std::atomic<DWORD> thread_id_;
};

}  // namespace internal

namespace {
thread_local SingleThreadTaskExecutor* g_current_executor = nullptr;
}  // namespace

SingleThreadTaskExecutor::SingleThreadTaskExecutor(MessagePumpType type)
    : type_(type),
      pump_(MessagePump::Create(type)),
      task_runner_(MakeRefCounted<internal::ExecutorTaskRunner>(pump_.get())),
      current_default_handle_(
          std::make_unique<SingleThreadTaskRunner::CurrentDefaultHandle>(task_runner_)),
      outer_executor_(g_current_executor) {
  CHECK(!g_current_executor) << "one task executor per thread";
  g_current_executor = this;
}

SingleThreadTaskExecutor::~SingleThreadTaskExecutor() {
  CHECK(run_loops_.empty());
  // Detaching first makes any post from a task destroyed below fail instead of refilling the
  // queues.
  task_runner_->Detach();
  // Destroying a task may post another one (which now fails) or touch these queues through a
  // nested destructor, so they are emptied step by step.
  while (!ready_tasks_.empty() || !delayed_tasks_.empty() || task_runner_->HasIncoming()) {
    ReloadIncomingTasks();
    std::deque<internal::PendingTask> ready = std::move(ready_tasks_);
    auto delayed = std::move(delayed_tasks_);
    // A moved-from container is left unspecified, so clearing restores empty queues before the
    // locals, and the tasks in them, are destroyed at the end of the iteration.
    ready_tasks_.clear();
    delayed_tasks_.clear();
  }
  task_runner_->ForgetThread();
  current_default_handle_.reset();
  g_current_executor = outer_executor_;
}

scoped_refptr<SingleThreadTaskRunner> SingleThreadTaskExecutor::task_runner() const {
  return task_runner_;
}

SingleThreadTaskExecutor* SingleThreadTaskExecutor::GetCurrent() {
  return g_current_executor;
}

bool SingleThreadTaskExecutor::ReloadIncomingTasks() {
  std::vector<internal::PendingTask> incoming = task_runner_->TakeIncoming();
  for (internal::PendingTask& pending : incoming) {
    if (pending.delayed_run_time.is_null()) {
      ready_tasks_.push_back(std::move(pending));
    } else {
      const auto key = std::make_pair(pending.delayed_run_time, pending.sequence_num);
      delayed_tasks_.emplace(key, std::move(pending));
    }
  }
  return !incoming.empty();
}

TimeTicks SingleThreadTaskExecutor::NextWorkTime() const {
  if (!ready_tasks_.empty())
    return TimeTicks();
  if (!delayed_tasks_.empty()) {
    const TimeTicks due = delayed_tasks_.begin()->first.first;
    // A null result means work is due now; e.g. a delayed task due 1 ms ago gives null, one due in
    // 5 ms gives its due time.
    return due <= TimeTicks::Now() ? TimeTicks() : due;
  }
  return TimeTicks::Max();
}

TimeTicks SingleThreadTaskExecutor::DoWork() {
  ReloadIncomingTasks();
  const TimeTicks now = TimeTicks::Now();
  // Moves every due delayed task into the ready queue, earliest first, behind tasks already ready.
  while (!delayed_tasks_.empty() && delayed_tasks_.begin()->first.first <= now) {
    ready_tasks_.push_back(std::move(delayed_tasks_.begin()->second));
    delayed_tasks_.erase(delayed_tasks_.begin());
  }
  if (!ready_tasks_.empty()) {
    internal::PendingTask pending = std::move(ready_tasks_.front());
    ready_tasks_.pop_front();
    // Only one task runs per call; the returned time tells the pump whether to call again at once.
    std::move(pending.task).Run();
  }
  // Reloading after the task lets NextWorkTime see tasks it posted, so the pump calls again
  // without waiting.
  ReloadIncomingTasks();
  return NextWorkTime();
}

void SingleThreadTaskExecutor::DoIdleWork() {
  if (!run_loops_.empty())
    run_loops_.back()->OnIdle();
}

void SingleThreadTaskExecutor::OnQuitMessage(int exit_code) {
  if (!run_loops_.empty())
    run_loops_.back()->quit_message_exit_code_ = exit_code;
}

}  // namespace base
