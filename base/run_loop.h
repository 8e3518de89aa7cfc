#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include <optional>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_dispatcher.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

class SingleThreadTaskExecutor;

// Runs the current thread's SingleThreadTaskExecutor until quit. Run loops nest: a task may run
// another RunLoop (tasks keep running inside it, like a modal dialog's loop). Quitting an outer loop
// takes effect once the loops inside it have returned. A RunLoop runs once; Quit before Run makes Run
// return at once.
//
// On a UI thread the system's quit message (WM_QUIT, from PostQuitMessage) ends every loop of the
// thread, innermost first, as it ends modal dialogs: the loop that takes it from the queue returns
// from Run; when it is nested it first posts the message again with the same exit code, so that the
// loop around it (a RunLoop, or a modal loop of the system) ends next, and so on outwards; the
// outermost RunLoop consumes it. Each of them reports the exit code in quit_message_exit_code(). A
// nested loop thus returns before what it waited for has happened: its caller checks
// quit_message_exit_code() and unwinds instead of going on. Tasks still queued stay queued.
class RunLoop {
 public:
  RunLoop();
  // A loop whose Windows messages go through |dispatcher| (not owned; it must outlive Run) before
  // they are translated and dispatched. Only on a thread with a UI executor.
  explicit RunLoop(MessagePumpDispatcher* dispatcher);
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

  // After Run: the exit code of the quit message that ended it, or none when it ended otherwise.
  std::optional<int> quit_message_exit_code() const { return quit_message_exit_code_; }

  static bool IsRunningOnCurrentThread();
  static bool IsNestedOnCurrentThread();

 private:
  friend class SingleThreadTaskExecutor;

  void OnIdle();
  void QuitOnLoopThread();
  void QuitWhenIdleOnLoopThread();

  SingleThreadTaskExecutor* const executor_;
  MessagePumpDispatcher* const dispatcher_ = nullptr;
  const scoped_refptr<SingleThreadTaskRunner> origin_task_runner_;
  bool running_ = false;
  bool quit_called_ = false;
  bool quit_when_idle_ = false;
  std::optional<int> quit_message_exit_code_;
  WeakPtrFactory<RunLoop> weak_factory_{this};
  // Taken once on the loop's thread: Quit and the quit closures may be called on any thread, and the
  // factory makes its flag on first use.
  const WeakPtr<RunLoop> weak_this_{weak_factory_.GetWeakPtr()};
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
