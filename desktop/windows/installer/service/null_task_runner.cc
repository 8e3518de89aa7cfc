/*
 * Refuses every task: posting returns false and destroys the closure unrun, and no sequence counts
 * as the runner's own.
 */
#include "desktop/windows/installer/service/null_task_runner.h"

NullTaskRunner::NullTaskRunner() = default;
NullTaskRunner::~NullTaskRunner() = default;

bool NullTaskRunner::PostDelayedTask(const base::Location&, base::OnceClosure, base::TimeDelta) {
  return false;
}

bool NullTaskRunner::RunsTasksInCurrentSequence() const { return false; }
