#ifndef BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_
#define BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_type.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace base {

class RunLoop;

namespace internal {
class ExecutorTaskRunner;

struct PendingTask {
  Location posted_from;
  OnceClosure task;
  TimeTicks delayed_run_time;  // Null for an immediate task.
  uint64_t sequence_num = 0;
};
}  // namespace internal

// Gives the creating thread a message pump and a default task runner for its lifetime; RunLoop runs
// it. Tasks still queued when it is destroyed are destroyed without running, later posts to its
// runner fail, and the runner no longer belongs to any thread (Windows reuses thread ids).
class SingleThreadTaskExecutor : public MessagePump::Delegate {
 public:
  explicit SingleThreadTaskExecutor(MessagePumpType type = MessagePumpType::DEFAULT);
  SingleThreadTaskExecutor(const SingleThreadTaskExecutor&) = delete;
  SingleThreadTaskExecutor& operator=(const SingleThreadTaskExecutor&) = delete;
  ~SingleThreadTaskExecutor() override;

  scoped_refptr<SingleThreadTaskRunner> task_runner() const;
  MessagePumpType type() const { return type_; }
  MessagePump* pump() const { return pump_.get(); }

  // The executor of the calling thread, or null.
  static SingleThreadTaskExecutor* GetCurrent();

 private:
  friend class RunLoop;
  friend class internal::ExecutorTaskRunner;

  // MessagePump::Delegate:
  TimeTicks DoWork() override;
  void DoIdleWork() override;
  void OnQuitMessage(int exit_code) override;

  // Moves newly posted tasks into the thread's own queues; true when there were any.
  bool ReloadIncomingTasks();
  TimeTicks NextWorkTime() const;

  const MessagePumpType type_;
  std::unique_ptr<MessagePump> pump_;
  scoped_refptr<internal::ExecutorTaskRunner> task_runner_;
  std::unique_ptr<SingleThreadTaskRunner::CurrentDefaultHandle> current_default_handle_;
  SingleThreadTaskExecutor* const outer_executor_;

  std::deque<internal::PendingTask> ready_tasks_;
  // By due time, then posting order.
  std::map<std::pair<TimeTicks, uint64_t>, internal::PendingTask> delayed_tasks_;
  // Innermost last.
  std::vector<RunLoop*> run_loops_;
};

}  // namespace base

#endif  // BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_
