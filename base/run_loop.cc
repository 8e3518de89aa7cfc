/*
 * Each executor keeps a stack of its running loops in run_loops_; Run pushes this loop, runs the
 * pump until told to quit, then pops it. A quit stops the pump only when this loop is on top. An
 * outer loop's quit is recorded in quit_called_ and acted on when the loops inside it return.
 * Calls from other threads are posted to the loop's thread through a weak pointer, so they do
 * nothing once the loop is gone.
 */
#include "base/run_loop.h"

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/single_thread_task_executor.h"

namespace base {
namespace {

// On the loop's thread it runs |method| at once if the loop still exists; elsewhere it posts
// |method| bound to the weak pointer, which drops the call if the loop is gone by then.
RepeatingClosure MakeCrossThreadClosure(scoped_refptr<SingleThreadTaskRunner> runner,
                                        WeakPtr<RunLoop> loop, void (RunLoop::*method)()) {
  return BindRepeating(
      [](const scoped_refptr<SingleThreadTaskRunner>& runner, const WeakPtr<RunLoop>& loop,
         void (RunLoop::*method)()) {
        if (runner->BelongsToCurrentThread()) {
          if (RunLoop* run_loop = loop.get())
            (run_loop->*method)();
          return;
        }
        runner->PostTask(FROM_HERE, BindOnce(method, loop));
      },
      std::move(runner), std::move(loop), method);
}

}  // namespace

RunLoop::RunLoop() : RunLoop(nullptr) {}

RunLoop::RunLoop(MessagePumpDispatcher* dispatcher)
    : executor_(SingleThreadTaskExecutor::GetCurrent()),
      dispatcher_(dispatcher),
      origin_task_runner_(executor_ ? executor_->task_runner() : nullptr) {
  // Checked after the initializers, which already tolerate a null executor, so this message
  // appears instead of a crash.
  CHECK(executor_) << "a RunLoop needs a SingleThreadTaskExecutor on its thread";
}

RunLoop::~RunLoop() {
  // A running loop is still on the executor's stack, so destroying it would leave a dangling entry
  // there.
  CHECK(!running_);
}

void RunLoop::Run() {
  CHECK(origin_task_runner_->BelongsToCurrentThread());
  CHECK(!running_) << "a RunLoop runs once";
  if (quit_called_)
    return;
  running_ = true;
  executor_->run_loops_.push_back(this);
  if (dispatcher_)
    executor_->pump()->RunWithDispatcher(executor_, dispatcher_);
  else
    executor_->pump()->Run(executor_);
  // Popped before the check below, so back() is the loop that encloses this one.
  executor_->run_loops_.pop_back();
  running_ = false;
  // An outer loop told to quit while this one ran stops now.
  if (!executor_->run_loops_.empty() && executor_->run_loops_.back()->quit_called_)
    executor_->pump()->Quit();
}

void RunLoop::RunUntilIdle() {
  quit_when_idle_ = true;
  Run();
}

void RunLoop::Quit() {
  if (!origin_task_runner_->BelongsToCurrentThread()) {
    origin_task_runner_->PostTask(FROM_HERE, BindOnce(&RunLoop::Quit, weak_this_));
    return;
  }
  QuitOnLoopThread();
}

void RunLoop::QuitWhenIdle() {
  if (!origin_task_runner_->BelongsToCurrentThread()) {
    origin_task_runner_->PostTask(FROM_HERE,
                                  BindOnce(&RunLoop::QuitWhenIdle, weak_this_));
    return;
  }
  QuitWhenIdleOnLoopThread();
}

RepeatingClosure RunLoop::QuitClosure() {
  return MakeCrossThreadClosure(origin_task_runner_, weak_this_,
                                &RunLoop::QuitOnLoopThread);
}

RepeatingClosure RunLoop::QuitWhenIdleClosure() {
  return MakeCrossThreadClosure(origin_task_runner_, weak_this_,
                                &RunLoop::QuitWhenIdleOnLoopThread);
}

bool RunLoop::IsRunningOnCurrentThread() {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::GetCurrent();
  return executor && !executor->run_loops_.empty();
}

bool RunLoop::IsNestedOnCurrentThread() {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::GetCurrent();
  return executor && executor->run_loops_.size() > 1;
}

void RunLoop::OnIdle() {
  if (quit_when_idle_)
    QuitOnLoopThread();
}

void RunLoop::QuitOnLoopThread() {
  quit_called_ = true;
  // A loop that is not innermost only records the quit; the Run of the loop above it stops the
  // pump once that inner loop returns.
  if (running_ && executor_->run_loops_.back() == this)
    executor_->pump()->Quit();
}

void RunLoop::QuitWhenIdleOnLoopThread() {
  quit_when_idle_ = true;
}

}  // namespace base
