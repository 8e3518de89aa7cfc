/*
 * Routes the static ThreadPool calls to the process's ThreadPoolImpl, which is looked up through
 * ThreadPoolInstance on every call; the lookup is fatal when no instance exists. Direct posts and
 * parallel runners pass a null sequence, so each task gets a fresh Sequence and may overlap the
 * others. Sequenced and COM STA runners come from the pool itself.
 */
#include "base/task/thread_pool.h"

#include "base/logging.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "base/task/thread_pool/thread_pool_instance.h"

namespace base {
namespace {

internal::ThreadPoolImpl* GetPool() {
  ThreadPoolInstance* instance = ThreadPoolInstance::Get();
  CHECK(instance) << "no ThreadPoolInstance; call ThreadPoolInstance::Create first";
  return instance->impl();
}

// Posts each task as a sequence of its own.
class PooledParallelTaskRunner : public TaskRunner {
 public:
  // |pool| is adopted as a new reference, so the runner keeps the pool object alive after its
  // ThreadPoolInstance is gone.
  PooledParallelTaskRunner(scoped_refptr<internal::ThreadPoolImpl> pool, const TaskTraits& traits)
      : pool_(std::move(pool)), traits_(traits) {}

  bool PostDelayedTask(const Location& from_here, OnceClosure task, TimeDelta delay) override {
    return pool_->PostTask(nullptr, from_here, traits_, std::move(task), delay);
  }

 private:
  ~PooledParallelTaskRunner() override = default;

  const scoped_refptr<internal::ThreadPoolImpl> pool_;
  const TaskTraits traits_;
};

}  // namespace

bool ThreadPool::PostTask(const Location& from_here, OnceClosure task) {
  return PostDelayedTask(from_here, TaskTraits(), std::move(task), TimeDelta());
}

bool ThreadPool::PostTask(const Location& from_here, const TaskTraits& traits, OnceClosure task) {
  return PostDelayedTask(from_here, traits, std::move(task), TimeDelta());
}

bool ThreadPool::PostDelayedTask(const Location& from_here, const TaskTraits& traits,
                                 OnceClosure task, TimeDelta delay) {
  return GetPool()->PostTask(nullptr, from_here, traits, std::move(task), delay);
}

bool ThreadPool::PostTaskAndReply(const Location& from_here, OnceClosure task, OnceClosure reply) {
  return PostTaskAndReply(from_here, TaskTraits(), std::move(task), std::move(reply));
}

bool ThreadPool::PostTaskAndReply(const Location& from_here, const TaskTraits& traits,
                                  OnceClosure task, OnceClosure reply) {
  // A fresh parallel runner is made on each call, so the task gets a sequence of its own, while
  // the reply goes to the caller's current default sequence.
  return CreateTaskRunner(traits)->PostTaskAndReply(from_here, std::move(task), std::move(reply));
}

scoped_refptr<TaskRunner> ThreadPool::CreateTaskRunner(const TaskTraits& traits) {
  return MakeRefCounted<PooledParallelTaskRunner>(GetPool(), traits);
}

scoped_refptr<SequencedTaskRunner> ThreadPool::CreateSequencedTaskRunner(const TaskTraits& traits) {
  return GetPool()->CreateSequencedTaskRunner(traits);
}

scoped_refptr<SingleThreadTaskRunner> ThreadPool::CreateCOMSTATaskRunner(const TaskTraits& traits) {
  (void)traits;
  // The pool keeps this thread until Shutdown, which stops it.
  return GetPool()->CreateCOMSTATaskRunner();
}

}  // namespace base
