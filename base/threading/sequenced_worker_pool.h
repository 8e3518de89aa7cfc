#ifndef BASE_THREADING_SEQUENCED_WORKER_POOL_H_
#define BASE_THREADING_SEQUENCED_WORKER_POOL_H_

#include <atomic>
#include <map>
#include <string>
#include <string_view>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"

namespace base {

namespace internal {
class ThreadPoolImpl;
}

// A worker pool of its own (apart from the process's ThreadPoolInstance) whose tasks run on named
// sequences: tasks posted through runners of the same name never overlap and run in posting order.
// Every task may block and blocks shutdown.
//
// Each runner handed out holds a reference to the pool, so the pool's owner can tell from
// HasOneRef() that nothing can post to it any more.
class SequencedWorkerPool : public RefCountedThreadSafe<SequencedWorkerPool> {
 public:
  SequencedWorkerPool(int max_threads, std::string_view name);
  SequencedWorkerPool(const SequencedWorkerPool&) = delete;
  SequencedWorkerPool& operator=(const SequencedWorkerPool&) = delete;

  // The runner of the sequence |name|, created on first use.
  scoped_refptr<SequencedTaskRunner> GetSequencedTaskRunner(std::string_view name);

  // Refuses new tasks, drops queued delayed tasks and returns once every task posted before has
  // run. Later calls do nothing.
  void Shutdown();
  bool IsShutdownInProgress() const;

  // Runners handed out by GetSequencedTaskRunner that are still alive.
  int LiveTaskRunnerCount() const { return live_task_runners_.load(std::memory_order_acquire); }

  const std::string& name() const { return name_; }

 private:
  friend class RefCountedThreadSafe<SequencedWorkerPool>;
  class PoolTaskRunner;

  // Joins the workers; on a worker of its own, hands the join to a thread of its own.
  ~SequencedWorkerPool();

  bool RunsTasksOnCurrentThread() const;

  const std::string name_;
  const scoped_refptr<internal::ThreadPoolImpl> impl_;
  mutable Lock lock_;
  // Runners that do not hold the pool, so that caching them keeps no cycle.
  std::map<std::string, scoped_refptr<SequencedTaskRunner>, std::less<>> sequences_;
  std::atomic<int> live_task_runners_{0};
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCED_WORKER_POOL_H_
