#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <windows.h>

#include <string>

#include "base/message_loop/message_pump_type.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_runner.h"
#include "base/win/scoped_handle.h"

namespace base {

class RunLoop;

// A thread running a task executor of the chosen type until Stop.
//
// Stop posts a quit task behind the tasks already posted, so those run (delayed tasks not yet due do
// not); it then joins the thread. Tasks posted after that quit task are destroyed without running,
// and posts after Stop fail. The destructor stops the thread. Stopping (or destroying) a Thread on
// itself is fatal: it cannot join itself.
//
// The loop of a UI thread also ends when the thread gets the quit message (WM_QUIT, see RunLoop): the
// thread then cleans up and ends on its own, its runner refuses tasks, and Stop only joins it.
class Thread {
 public:
  struct Options {
    MessagePumpType message_pump_type = MessagePumpType::DEFAULT;
    // 0: the default stack size.
    size_t stack_size = 0;
  };

  // |name| becomes the Windows thread description (where the system supports one).
  explicit Thread(const std::string& name);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  // Return once the thread runs its loop, so task_runner() is usable right away; false when the
  // thread could not be created.
  bool Start();
  bool StartWithOptions(const Options& options);
  // True once the thread has started (immediately, since Start waits).
  bool WaitUntilThreadStarted() const;

  void Stop();
  bool IsRunning() const;

  // Null before Start, after Stop and once the loop has ended.
  scoped_refptr<SingleThreadTaskRunner> task_runner() const;
  const std::string& thread_name() const { return name_; }
  // 0 before Start and after Stop.
  DWORD GetThreadId() const;

 protected:
  // On the new thread, before the loop runs and after it has ended.
  virtual void Init() {}
  virtual void CleanUp() {}

 private:
  static DWORD WINAPI ThreadMain(void* param);
  void Run();

  const std::string name_;
  Options options_;
  win::ScopedHandle thread_;
  DWORD thread_id_ = 0;
  WaitableEvent started_;

  mutable Lock lock_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  // On the thread only.
  RunLoop* run_loop_ = nullptr;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
