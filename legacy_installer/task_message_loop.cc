#include "legacy_installer/task_message_loop.h"

namespace brenlo {

TaskMessageLoop::TaskMessageLoop() : timer_queue_(::CreateTimerQueue()) {
  ::InitializeCriticalSection(&lock_);
}

TaskMessageLoop::~TaskMessageLoop() {
  // Waits for running callbacks; timers that never fired are cancelled.
  if (timer_queue_) ::DeleteTimerQueueEx(timer_queue_, INVALID_HANDLE_VALUE);
  for (Pending* record : pending_) delete record;
  ::DeleteCriticalSection(&lock_);
}

void TaskMessageLoop::Register(TaskTarget* target) { targets_.insert(target); }

void TaskMessageLoop::Unregister(TaskTarget* target) { targets_.erase(target); }

void TaskMessageLoop::PostTask(DWORD delay_ms, UINT message, TaskTarget* target, WPARAM wparam) {
  // Without a timer queue of its own (its creation failed) a delayed task would go to the
  // process's default queue, which the destructor cannot wait for: it is posted at once instead.
  if (delay_ms == 0 || !timer_queue_) {
    ::PostThreadMessageW(::GetCurrentThreadId(), message, wparam,
                         reinterpret_cast<LPARAM>(target));
    return;
  }
  auto* record = new Pending{message, target, wparam, this, ::GetCurrentThreadId(), nullptr};
  // The lock is held until the timer's handle is stored: a short timer can fire before
  // CreateTimerQueueTimer returns, and its callback must find the handle it deletes.
  ::EnterCriticalSection(&lock_);
  pending_.insert(record);
  if (!::CreateTimerQueueTimer(&record->timer, timer_queue_, &TaskMessageLoop::OnTimer, record,
                               delay_ms, 0, WT_EXECUTEONLYONCE)) {
    pending_.erase(record);
    delete record;
  }
  ::LeaveCriticalSection(&lock_);
}

// static
void CALLBACK TaskMessageLoop::OnTimer(void* parameter, BOOLEAN) {
  auto* record = static_cast<Pending*>(parameter);
  TaskMessageLoop* loop = record->loop;
  ::EnterCriticalSection(&loop->lock_);
  ::PostThreadMessageW(record->thread_id, record->message, record->wparam,
                       reinterpret_cast<LPARAM>(record->target));
  ::DeleteTimerQueueTimer(loop->timer_queue_, record->timer, nullptr);
  loop->pending_.erase(record);
  delete record;
  ::LeaveCriticalSection(&loop->lock_);
}

bool TaskMessageLoop::Run() {
  MSG message;
  for (;;) {
    const BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
    if (result == 0) break;
    if (result == -1) return false;
    if (message.hwnd) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      continue;
    }
    // Windows hands out the quit message only once no posted message waits, and a download that
    // reads chunk after chunk always has its next task waiting: a quit already posted (the user
    // closed the dialog) ends the loop before the next task.
    if (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) break;
    auto* target = reinterpret_cast<TaskTarget*>(message.lParam);
    if (targets_.count(target)) target->OnTask(message);
  }
  return message.wParam == 0;
}

size_t TaskMessageLoop::PendingCountForTesting() {
  ::EnterCriticalSection(&lock_);
  const size_t count = pending_.size();
  ::LeaveCriticalSection(&lock_);
  return count;
}

}  // namespace brenlo
