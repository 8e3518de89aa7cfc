#ifndef LEGACY_INSTALLER_TASK_MESSAGE_LOOP_H_
#define LEGACY_INSTALLER_TASK_MESSAGE_LOOP_H_

#include <windows.h>

#include <set>

namespace brenlo {

// Receives the thread messages posted to it through a TaskMessageLoop.
class TaskTarget {
 public:
  virtual ~TaskTarget() = default;
  virtual void OnTask(const MSG& message) = 0;
};

// A thread message loop of the calling thread that delivers posted tasks (thread messages naming
// their target in lParam) to registered targets, at once or after a delay, and ends with a quit
// code.
class TaskMessageLoop {
 public:
  TaskMessageLoop();
  ~TaskMessageLoop();
  TaskMessageLoop(const TaskMessageLoop&) = delete;
  TaskMessageLoop& operator=(const TaskMessageLoop&) = delete;

  void Register(TaskTarget* target);
  void Unregister(TaskTarget* target);

  // Posts |message| for |target| to the calling thread, after |delay_ms| milliseconds when not 0.
  void PostTask(DWORD delay_ms, UINT message, TaskTarget* target, WPARAM wparam);

  // Runs until WM_QUIT: true exactly when its code is 0; false when GetMessageW fails.
  bool Run();

  // Number of delayed tasks whose timer has not fired yet.
  size_t PendingCountForTesting();

 private:
  struct Pending {
    UINT message;
    TaskTarget* target;
    WPARAM wparam;
    TaskMessageLoop* loop;
    DWORD thread_id;
    HANDLE timer;
  };

  static void CALLBACK OnTimer(void* record, BOOLEAN fired);

  std::set<TaskTarget*> targets_;
  // Changed by the loop's thread (posting) and by timer-queue threads (firing): guarded by lock_.
  CRITICAL_SECTION lock_;
  std::set<Pending*> pending_;
  HANDLE timer_queue_;
};

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_TASK_MESSAGE_LOOP_H_
