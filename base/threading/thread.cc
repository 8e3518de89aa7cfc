/*
 * Runs a Win32 thread whose body builds a SingleThreadTaskExecutor, runs a RunLoop on it and tears
 * both down. Start blocks on started_ until Run has published the executor's runner under lock_,
 * so a caller never sees a started thread with a null runner. Stop posts a task that quits
 * run_loop_ and then joins the handle.
 */
#include "base/threading/thread.h"

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread_description.h"

namespace base {
Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() {
  Stop();
}

bool Thread::Start() {
  return StartWithOptions(Options());
}

bool Thread::StartWithOptions(const Options& options) {
  CHECK(!thread_.is_valid()) << "thread " << name_ << " already started";
  options_ = options;
  // Cleared first so the Wait below waits for this start's signal, not one left from an earlier
  // start.
  started_.Reset();
  thread_.Set(::CreateThread(nullptr, options.stack_size, &ThreadMain, this,
                             options.stack_size ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0,
                             &thread_id_));
  if (!thread_.is_valid()) {
    PLOG(ERROR) << "CreateThread " << name_;
    thread_id_ = 0;
    return false;
  }
  // Returns once Run has published task_runner_, so task_runner() is set when Start returns.
  started_.Wait();
  return true;
}

bool Thread::WaitUntilThreadStarted() const {
  return thread_.is_valid();
}

void Thread::Stop() {
  if (!thread_.is_valid())
    return;
  CHECK_NE(::GetCurrentThreadId(), thread_id_)
      << "thread " << name_ << " stopped on itself: a thread cannot wait for its own end";
  // None when the loop has ended by itself (the quit message); the thread then ends without help. A
  // quit task that loses the race with that end is destroyed unrun.
  if (const scoped_refptr<SingleThreadTaskRunner> runner = task_runner()) {
    // Unretained holds because Stop joins the thread before returning, so this outlives the quit
    // task.
    runner->PostTask(FROM_HERE, BindOnce([](Thread* thread) { thread->run_loop_->Quit(); },
                                         Unretained(this)));
  }
  ::WaitForSingleObject(thread_.get(), INFINITE);
  thread_.Close();
  thread_id_ = 0;
}

bool Thread::IsRunning() const {
  AutoLock lock(lock_);
  return task_runner_ != nullptr;
}

scoped_refptr<SingleThreadTaskRunner> Thread::task_runner() const {
  AutoLock lock(lock_);
  return task_runner_;
}

DWORD Thread::GetThreadId() const {
  return thread_id_;
}

DWORD WINAPI Thread::ThreadMain(void* param) {
  static_cast<Thread*>(param)->Run();
  return 0;
}

void Thread::Run() {
  SetCurrentThreadDescription(name_);
  {
    SingleThreadTaskExecutor executor(options_.message_pump_type);
    Init();
    RunLoop run_loop;
    // Set before task_runner_ is published, since the quit task posted by Stop reads run_loop_.
    run_loop_ = &run_loop;
    {
      AutoLock lock(lock_);
      task_runner_ = executor.task_runner();
    }
    started_.Signal();
    run_loop.Run();
    run_loop_ = nullptr;
    {
      AutoLock lock(lock_);
      // From here task_runner() is null and IsRunning() false, before CleanUp runs and the
      // executor is destroyed.
      task_runner_ = nullptr;
    }
    CleanUp();
  }
}

}  // namespace base
