#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace base {

class Thread;

namespace internal {

// Tasks that run one at a time, in order.
class Sequence : public RefCountedThreadSafe<Sequence> {
 public:
  // Guarded by the pool's lock.
  std::deque<OnceClosure> closures;
  std::deque<std::pair<Location, TaskShutdownBehavior>> task_infos;
  // In the ready queue or running on a worker.
  bool scheduled = false;

 private:
  friend class RefCountedThreadSafe<Sequence>;
  ~Sequence() = default;
};

// The workers and queues behind ThreadPoolInstance. Runners hold a reference, so posting to a runner
// that outlived its pool fails instead of crashing.
class ThreadPoolImpl : public RefCountedThreadSafe<ThreadPoolImpl> {
 public:
  ThreadPoolImpl();

  void Start(int max_threads);
  // The first call is fatal on a thread of the pool; later calls return at once.
  void Shutdown();
  bool IsShutdownStarted() const;
  void JoinForTesting();
  // True on the pool's workers and COM STA threads, whether a task runs or not.
  bool RunsTasksOnCurrentThread() const;

  // |sequence| null: a sequence of its own.
  bool PostTask(scoped_refptr<Sequence> sequence, const Location& from_here,
                const TaskTraits& traits, OnceClosure task, TimeDelta delay);
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(const TaskTraits& traits);
  scoped_refptr<SingleThreadTaskRunner> CreateCOMSTATaskRunner();

 private:
  friend class RefCountedThreadSafe<ThreadPoolImpl>;

  struct Task {
    Location from_here;
    OnceClosure closure;
    TaskShutdownBehavior shutdown_behavior;
    scoped_refptr<Sequence> sequence;
  };

  ~ThreadPoolImpl();

  void WorkerMain();
  // Hands |task| to its sequence, scheduling the sequence when it was idle.
  void EnqueueLocked(Task task);
  void PromoteDueDelayedTasksLocked();

  mutable Lock lock_;
  ConditionVariable work_available_{&lock_};
  ConditionVariable blocking_tasks_done_{&lock_};
  bool started_ = false;
  bool shutdown_started_ = false;
  bool join_requested_ = false;
  // BLOCK_SHUTDOWN tasks queued or running, and SKIP_ON_SHUTDOWN tasks running.
  int blocking_tasks_ = 0;
  uint64_t next_delayed_id_ = 0;
  std::deque<scoped_refptr<Sequence>> ready_sequences_;
  std::map<std::pair<TimeTicks, uint64_t>, Task> delayed_tasks_;
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<Thread>> com_threads_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
