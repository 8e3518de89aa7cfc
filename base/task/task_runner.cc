/*
 * Builds PostTask and PostTaskAndReply on the subclass's PostDelayedTask. A task and its reply
 * travel together in one heap TaskAndReply. The destination runs the task, then forwards the
 * TaskAndReply to the runner that was the posting sequence's default.
 */
#include "base/task/task_runner.h"

#include "base/logging.h"
#include "base/task/sequenced_task_runner.h"

namespace base {
namespace {

struct TaskAndReply {
  // A reply that never ran may hold objects of its sequence: it is destroyed there.
  ~TaskAndReply() {
    // A reply that ran was consumed and is null here, so nothing is posted then.
    if (reply && !reply_runner->RunsTasksInCurrentSequence())
      reply_runner->PostTask(from_here, BindOnce([](OnceClosure) {}, std::move(reply)));
  }

  Location from_here;
  OnceClosure task;
  OnceClosure reply;
  scoped_refptr<SequencedTaskRunner> reply_runner;
};

void RunTaskAndPostReply(std::unique_ptr<TaskAndReply> relay) {
  std::move(relay->task).Run();
  // These are copied before |relay|, which owns them, moves into the reply closure. The local
  // reference keeps the runner alive through PostTask even if that closure is destroyed inside the
  // call.
  const scoped_refptr<SequencedTaskRunner> reply_runner = relay->reply_runner;
  const Location from_here = relay->from_here;
  reply_runner->PostTask(from_here, BindOnce(
                                        [](std::unique_ptr<TaskAndReply> relay) {
                                          std::move(relay->reply).Run();
                                        },
                                        std::move(relay)));
}

}  // namespace

bool TaskRunner::PostTask(const Location& from_here, OnceClosure task) {
  return PostDelayedTask(from_here, std::move(task), TimeDelta());
}

bool TaskRunner::PostTaskAndReply(const Location& from_here, OnceClosure task, OnceClosure reply) {
  CHECK(task) << from_here.ToString();
  if (!reply)
    return PostTask(from_here, std::move(task));
  // The reply runner is captured here, on the posting thread, not where the task runs.
  CHECK(SequencedTaskRunner::HasCurrentDefault())
      << "PostTaskAndReply needs a task runner on the posting thread; " << from_here.ToString();
  std::unique_ptr<TaskAndReply> relay(new TaskAndReply{
      from_here, std::move(task), std::move(reply), SequencedTaskRunner::GetCurrentDefault()});
  return PostTask(from_here, BindOnce(&RunTaskAndPostReply, std::move(relay)));
}

}  // namespace base
