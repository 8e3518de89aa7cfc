#ifndef BASE_TASK_THREAD_POOL_H_
#define BASE_TASK_THREAD_POOL_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_runner.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace base {

// Posting to the process's worker pool (ThreadPoolInstance, which must have been created). Tasks
// posted directly may run in any order and concurrently.
class ThreadPool {
 public:
  ThreadPool() = delete;

  static bool PostTask(const Location& from_here, OnceClosure task);
  static bool PostTask(const Location& from_here, const TaskTraits& traits, OnceClosure task);
  static bool PostDelayedTask(const Location& from_here, const TaskTraits& traits, OnceClosure task,
                              TimeDelta delay);
  // |reply| runs on the posting thread's current default sequence (see TaskRunner).
  static bool PostTaskAndReply(const Location& from_here, OnceClosure task, OnceClosure reply);
  static bool PostTaskAndReply(const Location& from_here, const TaskTraits& traits,
                               OnceClosure task, OnceClosure reply);
  template <typename TaskReturnType, typename ReplyArgType>
  static bool PostTaskAndReplyWithResult(const Location& from_here, const TaskTraits& traits,
                                         OnceCallback<TaskReturnType()> task,
                                         OnceCallback<void(ReplyArgType)> reply) {
    return CreateTaskRunner(traits)->PostTaskAndReplyWithResult(from_here, std::move(task),
                                                                std::move(reply));
  }

  static scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits);
  // Tasks of the returned runner never overlap and run in posting order.
  static scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(const TaskTraits& traits);
  // A thread of its own in a single-threaded COM apartment, pumping Windows messages. It ends at
  // Shutdown, after running the tasks posted before (whatever their traits).
  static scoped_refptr<SingleThreadTaskRunner> CreateCOMSTATaskRunner(const TaskTraits& traits);
};

}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_H_
