#ifndef BASE_TASK_TASK_RUNNER_H_
#define BASE_TASK_TASK_RUNNER_H_

#include <memory>
#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"

namespace base {

// Runs posted tasks somewhere, with no promise of order or thread. A post returns false when the
// task will never run (the destination is gone or shutting down); the task is then destroyed.
class TaskRunner : public RefCountedThreadSafe<TaskRunner> {
 public:
  bool PostTask(const Location& from_here, OnceClosure task);
  virtual bool PostDelayedTask(const Location& from_here, OnceClosure task, TimeDelta delay) = 0;

  // Runs |task| here, then |reply| on the posting thread's default sequenced runner
  // (SequencedTaskRunner::GetCurrentDefault(), which must exist). When |task| never runs, neither
  // does |reply|, which is then destroyed on the posting sequence; when the posting sequence is gone
  // by then, |reply| is dropped.
  bool PostTaskAndReply(const Location& from_here, OnceClosure task, OnceClosure reply);

  // The same, handing the result of |task| to |reply|.
  template <typename TaskReturnType, typename ReplyArgType>
  bool PostTaskAndReplyWithResult(const Location& from_here, OnceCallback<TaskReturnType()> task,
                                  OnceCallback<void(ReplyArgType)> reply) {
    auto result = std::make_unique<std::optional<TaskReturnType>>();
    std::optional<TaskReturnType>* result_slot = result.get();
    return PostTaskAndReply(
        from_here,
        BindOnce(
            [](OnceCallback<TaskReturnType()> task, std::optional<TaskReturnType>* slot) {
              slot->emplace(std::move(task).Run());
            },
            std::move(task), result_slot),
        BindOnce(
            [](OnceCallback<void(ReplyArgType)> reply,
               std::unique_ptr<std::optional<TaskReturnType>> result) {
              std::move(reply).Run(std::move(**result));
            },
            std::move(reply), std::move(result)));
  }

 protected:
  friend class RefCountedThreadSafe<TaskRunner>;
  TaskRunner() = default;
  virtual ~TaskRunner() = default;
};

}  // namespace base

#endif  // BASE_TASK_TASK_RUNNER_H_
