/*
 * Keeps each thread's current default runners in thread-local pointers. A CurrentDefaultHandle
 * installs its runner and restores the previous one when destroyed, so handles nest. The
 * single-thread handle also installs a sequenced handle, making one runner both defaults.
 */
#include "base/task/sequenced_task_runner.h"

#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"

namespace base {
namespace {

// Raw pointers: the installing handle's runner_ keeps the runner alive while it is current.
thread_local SequencedTaskRunner* g_current_sequenced = nullptr;
thread_local SingleThreadTaskRunner* g_current_single_thread = nullptr;

}  // namespace

scoped_refptr<SequencedTaskRunner> SequencedTaskRunner::GetCurrentDefault() {
  CHECK(g_current_sequenced) << "no task runner on this thread";
  return g_current_sequenced;
}

bool SequencedTaskRunner::HasCurrentDefault() {
  return g_current_sequenced != nullptr;
}

SequencedTaskRunner::CurrentDefaultHandle::CurrentDefaultHandle(
    scoped_refptr<SequencedTaskRunner> runner)
    : runner_(std::move(runner)), previous_(g_current_sequenced) {
  g_current_sequenced = runner_.get();
}

SequencedTaskRunner::CurrentDefaultHandle::~CurrentDefaultHandle() {
  // Restores whatever was current before, so handles must end in the reverse order of their
  // creation.
  g_current_sequenced = previous_;
}

scoped_refptr<SingleThreadTaskRunner> SingleThreadTaskRunner::GetCurrentDefault() {
  CHECK(g_current_single_thread) << "no single-thread task runner on this thread";
  return g_current_single_thread;
}

bool SingleThreadTaskRunner::HasCurrentDefault() {
  return g_current_single_thread != nullptr;
}

SingleThreadTaskRunner::CurrentDefaultHandle::CurrentDefaultHandle(
    scoped_refptr<SingleThreadTaskRunner> runner)
    : runner_(std::move(runner)), previous_(g_current_single_thread), sequenced_handle_(runner_) {
  g_current_single_thread = runner_.get();
}

SingleThreadTaskRunner::CurrentDefaultHandle::~CurrentDefaultHandle() {
  g_current_single_thread = previous_;
}

}  // namespace base
