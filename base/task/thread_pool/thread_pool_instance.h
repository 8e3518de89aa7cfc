#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/memory/scoped_refptr.h"

namespace base {

namespace internal {
class ThreadPoolImpl;
}

// The process's worker pool, behind the ThreadPool posting functions (base/task/thread_pool.h).
// Tasks posted before Start wait for it. Components that need their own ordering create a sequenced
// runner (ThreadPool::CreateSequencedTaskRunner) rather than a pool of their own.
//
//   ThreadPoolInstance::Create("Installer");
//   ThreadPoolInstance::Get()->Start(4);
//   ...
//   ThreadPoolInstance::Get()->Shutdown();
class ThreadPoolInstance {
 public:
  struct InitParams {
    int max_num_foreground_threads = 4;
  };

  explicit ThreadPoolInstance(std::string_view name);
  ThreadPoolInstance(const ThreadPoolInstance&) = delete;
  ThreadPoolInstance& operator=(const ThreadPoolInstance&) = delete;
  // Joins the workers (JoinForTesting) when that has not happened.
  ~ThreadPoolInstance();

  // Creates the process's instance (replacing none: there must not be one yet).
  static void Create(std::string_view name);
  // Replaces the process's instance (tests: Set(nullptr) after JoinForTesting).
  static void Set(std::unique_ptr<ThreadPoolInstance> instance);
  // Null before Create.
  static ThreadPoolInstance* Get();

  void Start(int max_threads);
  void Start(const InitParams& params) { Start(params.max_num_foreground_threads); }

  // Stops taking tasks (later posts fail and their tasks are destroyed), drops the queued tasks that
  // may be skipped, and returns once every BLOCK_SHUTDOWN task posted before, and every
  // SKIP_ON_SHUTDOWN task already running, has finished. CONTINUE_ON_SHUTDOWN tasks that run go on.
  // The first call is fatal from a task of the pool, which would wait for itself; later calls return
  // at once.
  void Shutdown();
  bool IsShutdownStarted() const;

  // Lets the workers drain what is ready (running it, or dropping it after Shutdown) and joins them.
  void JoinForTesting();

  const std::string& name() const { return name_; }
  internal::ThreadPoolImpl* impl() const { return impl_.get(); }

 private:
  const std::string name_;
  scoped_refptr<internal::ThreadPoolImpl> impl_;
};

}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
