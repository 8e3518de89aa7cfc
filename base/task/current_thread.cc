/*
 * Tells whether the calling thread's task executor uses an IO or a UI pump. On IO threads it also
 * forwards handler registration and completion waits to that pump.
 */
#include "base/task/current_thread.h"

#include "base/logging.h"
#include "base/task/single_thread_task_executor.h"

namespace base {
namespace {

bool CurrentExecutorIs(MessagePumpType type) {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::GetCurrent();
  // False on a thread without an executor.
  return executor && executor->type() == type;
}

}  // namespace

bool CurrentIOThread::IsSet() {
  return CurrentExecutorIs(MessagePumpType::IO);
}

CurrentIOThread CurrentIOThread::Get() {
  CHECK(IsSet()) << "not an IO thread";
  // Get checks the type first, so this cast is only reached for an executor of type IO.
  return CurrentIOThread(
      static_cast<MessagePumpForIO*>(SingleThreadTaskExecutor::GetCurrent()->pump()));
}

bool CurrentIOThread::RegisterIOHandler(HANDLE file, MessagePumpForIO::IOHandler* handler) {
  return pump_->RegisterIOHandler(file, handler);
}

bool CurrentIOThread::WaitForIOCompletion(DWORD timeout_ms,
                                          MessagePumpForIO::IOHandler* filter) {
  return pump_->WaitForIOCompletion(timeout_ms, filter);
}

bool CurrentUIThread::IsSet() {
  return CurrentExecutorIs(MessagePumpType::UI);
}

}  // namespace base
