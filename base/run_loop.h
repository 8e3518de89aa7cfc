#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

class SingleThreadTaskExecutor;

// Runs the current thread's SingleThreadTaskExecutor until quit. Run loops nest: a task may run
// another RunLoop (tasks keep running inside it, like a modal dialog's loop). Quitting an outer loop
// takes effect once the loops inside it have returned. A RunLoop runs once; Quit before Run makes Run
// return at once.
class RunLoop {
 public:
  RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  void Run();
  // Runs until nothing is ready to run (delayed tasks not yet due do not count).
  void RunUntilIdle();

  // From any thread (posted to the loop's thread when called elsewhere).
  void Quit();
  void QuitWhenIdle();
  // Callable from any thread, also after the RunLoop is gone (then it does nothing).
  RepeatingClosure QuitClosure();
  RepeatingClosure QuitWhenIdleClosure();

  static bool IsRunningOnCurrentThread();
  static bool IsNestedOnCurrentThread();

 private:
  friend class SingleThreadTaskExecutor;

  void OnIdle();
  void QuitOnLoopThread();
  void QuitWhenIdleOnLoopThread();

  SingleThreadTaskExecutor* const executor_;
  const scoped_refptr<SingleThreadTaskRunner> origin_task_runner_;
  bool running_ = false;
  bool quit_called_ = false;
  bool quit_when_idle_ = false;
  WeakPtrFactory<RunLoop> weak_factory_{this};
  // Taken once on the loop's thread: Quit and the quit closures may be called on any thread, and the
  // factory makes its flag on first use.
  const WeakPtr<RunLoop> weak_this_{weak_factory_.GetWeakPtr()};
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
