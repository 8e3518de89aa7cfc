#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_NULL_TASK_RUNNER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_NULL_TASK_RUNNER_H_

#include "base/task/sequenced_task_runner.h"

// A runner that refuses every task: the file runner of a preference store that is only ever read.
class NullTaskRunner : public base::SequencedTaskRunner {
 public:
  NullTaskRunner();
  bool PostDelayedTask(const base::Location& from_here, base::OnceClosure task,
                       base::TimeDelta delay) override;
  bool RunsTasksInCurrentSequence() const override;

 private:
  ~NullTaskRunner() override;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_NULL_TASK_RUNNER_H_
