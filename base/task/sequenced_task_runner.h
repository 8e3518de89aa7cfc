#ifndef BASE_TASK_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_SEQUENCED_TASK_RUNNER_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/task/task_runner.h"

namespace base {

// Runs its tasks one at a time, in posting order (delayed tasks by due time, ties in posting order),
// possibly on different threads.
class SequencedTaskRunner : public TaskRunner {
 public:
  // True while a task of this runner runs on the calling thread.
  virtual bool RunsTasksInCurrentSequence() const = 0;

  // Deletes |object| in a later task of this sequence (leaked when the task cannot be posted).
  template <typename T>
  bool DeleteSoon(const Location& from_here, const T* object) {
    return PostTask(from_here, BindOnce([](const T* p) { delete p; }, object));
  }
  template <typename T>
  bool DeleteSoon(const Location& from_here, std::unique_ptr<T> object) {
    return PostTask(from_here, BindOnce([](std::unique_ptr<T>) {}, std::move(object)));
  }
  // Drops the reference in a later task of this sequence.
  template <typename T>
  bool ReleaseSoon(const Location& from_here, scoped_refptr<T>&& object) {
    return PostTask(from_here, BindOnce([](scoped_refptr<T>) {}, std::move(object)));
  }

  // The runner of the sequence that runs the calling code: the thread's task executor, or the
  // thread pool sequence of the running task. Fatal when there is none.
  static scoped_refptr<SequencedTaskRunner> GetCurrentDefault();
  static bool HasCurrentDefault();

  // Makes |runner| the current default of this thread for its lifetime (nests).
  class CurrentDefaultHandle {
   public:
    explicit CurrentDefaultHandle(scoped_refptr<SequencedTaskRunner> runner);
    CurrentDefaultHandle(const CurrentDefaultHandle&) = delete;
    CurrentDefaultHandle& operator=(const CurrentDefaultHandle&) = delete;
    ~CurrentDefaultHandle();

   private:
    scoped_refptr<SequencedTaskRunner> runner_;
    SequencedTaskRunner* previous_;
  };

 protected:
  SequencedTaskRunner() = default;
  ~SequencedTaskRunner() override = default;
};

}  // namespace base

#endif  // BASE_TASK_SEQUENCED_TASK_RUNNER_H_
