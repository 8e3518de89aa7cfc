/*
 * Hands out named sequenced task runners backed by a private thread pool, caching one underlying
 * sequence per name under a lock. Each runner returned keeps the pool alive and bumps its
 * live-runner count for as long as it exists. Every task it posts first names its worker thread
 * after the pool. Destruction shuts the pool down and joins its workers, or hands that to a
 * detached thread when the last reference is dropped on a worker.
 */
#include "base/threading/sequenced_worker_pool.h"

#include <windows.h>

#include <thread>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "base/threading/thread_description.h"

namespace base {
namespace {

// thread_local makes this run once per thread, so the first pool to run a task on a thread names
// it; later calls on that thread change nothing.
void NameCurrentThreadOnce(const std::string& name) {
  thread_local bool named = false;
  if (named)
    return;
  named = true;
  SetCurrentThreadDescription(name);
}

}  // namespace

// A runner handed out to users: holds the pool, forwards to the cached sequence.
class SequencedWorkerPool::PoolTaskRunner : public SequencedTaskRunner {
 public:
  PoolTaskRunner(scoped_refptr<SequencedWorkerPool> pool,
                 scoped_refptr<SequencedTaskRunner> sequence)
      : pool_(std::move(pool)), sequence_(std::move(sequence)) {
    // Counts the runners that still exist; the destructor below takes the count back down.
    pool_->live_task_runners_.fetch_add(1, std::memory_order_acq_rel);
  }

  bool PostDelayedTask(const Location& from_here, OnceClosure task, TimeDelta delay) override {
    // The task is wrapped so that the worker is named before the caller's task runs.
    return sequence_->PostDelayedTask(
        from_here,
        BindOnce(
            [](const std::string& name, OnceClosure task) {
              NameCurrentThreadOnce(name);
              std::move(task).Run();
            },
            pool_->name(), std::move(task)),
        delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return sequence_->RunsTasksInCurrentSequence();
  }

 private:
  ~PoolTaskRunner() override {
    pool_->live_task_runners_.fetch_sub(1, std::memory_order_acq_rel);
  }

  // Holding the pool here keeps it, and its thread pool, alive while any runner handed out exists.
  const scoped_refptr<SequencedWorkerPool> pool_;
  const scoped_refptr<SequencedTaskRunner> sequence_;
};

SequencedWorkerPool::SequencedWorkerPool(int max_threads, std::string_view name)
    : name_(name), impl_(MakeRefCounted<internal::ThreadPoolImpl>()) {
  impl_->Start(max_threads);
}

SequencedWorkerPool::~SequencedWorkerPool() {
  // On a thread outside the pool, shutdown runs here and the workers are joined before the
  // destructor returns.
  if (!RunsTasksOnCurrentThread()) {
    impl_->Shutdown();
    impl_->JoinForTesting();
    return;
  }
  // A task of this pool dropped the last reference: a worker cannot join itself, and shutdown
  // would wait for the running task.
  std::thread([impl = impl_] {
    impl->Shutdown();
    impl->JoinForTesting();
  }).detach();
}

scoped_refptr<SequencedTaskRunner> SequencedWorkerPool::GetSequencedTaskRunner(
    std::string_view name) {
  scoped_refptr<SequencedTaskRunner> sequence;
  {
    // Equal names share one underlying sequence, so tasks posted through different runners of the
    // same name still run in posting order.
    AutoLock lock(lock_);
    auto it = sequences_.find(name);
    if (it == sequences_.end()) {
      it = sequences_
               .emplace(std::string(name), impl_->CreateSequencedTaskRunner(
                                               {MayBlock(), TaskShutdownBehavior::BLOCK_SHUTDOWN}))
               .first;
    }
    sequence = it->second;
  }
  // Each call returns a new wrapper around the cached sequence, and each wrapper adds to the
  // live-runner count.
  return MakeRefCounted<PoolTaskRunner>(this, std::move(sequence));
}

void SequencedWorkerPool::Shutdown() {
  impl_->Shutdown();
}

bool SequencedWorkerPool::IsShutdownInProgress() const {
  return impl_->IsShutdownStarted();
}

bool SequencedWorkerPool::RunsTasksOnCurrentThread() const {
  // Any worker, also one that drops a skipped task outside its sequence.
  return impl_->RunsTasksOnCurrentThread();
}

}  // namespace base
