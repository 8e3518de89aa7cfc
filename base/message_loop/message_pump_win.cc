/*
 * The UI pump owns a message-only window. ScheduleWork posts a private message to that window,
 * delayed work uses a window timer, and WndProcThunk handles both. So DoWork also runs when
 * another message loop on the thread dispatches these messages during a Run. The IO pump waits on
 * one completion port: ScheduleWork posts a packet keyed by the pump itself, while other packets
 * carry the registered IOHandler. Each pump links per-Run state to the outer Run so that Quit ends
 * the innermost one.
 */
#include "base/message_loop/message_pump_win.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace base {
namespace {

constexpr wchar_t kWindowClassName[] = L"VnMessagePumpWindow";
constexpr UINT kMsgHaveWork = WM_USER + 1;
constexpr UINT_PTR kTimerId = 1;

ATOM RegisterPumpWindowClass(WNDPROC wnd_proc) {
  // A static local is initialised only once, so the class is registered once per process however
  // many pumps exist, with the wnd_proc of the first call.
  static const ATOM atom = [wnd_proc] {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = wnd_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClassName;
    const ATOM result = ::RegisterClassExW(&window_class);
    PCHECK(result) << "RegisterClassEx";
    return result;
  }();
  return atom;
}

}  // namespace

// MessagePumpForUI

MessagePumpForUI::MessagePumpForUI() {
  const ATOM atom = RegisterPumpWindowClass(&WndProcThunk);
  // HWND_MESSAGE makes the window message-only: it is never shown but still receives posted
  // messages and timers.
  window_ = ::CreateWindowExW(0, MAKEINTATOM(atom), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  PCHECK(window_) << "CreateWindowEx";
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessagePumpForUI::~MessagePumpForUI() {
  ::DestroyWindow(window_);
}

void MessagePumpForUI::Run(Delegate* delegate) {
  RunWithDispatcher(delegate, nullptr);
}

void MessagePumpForUI::RunWithDispatcher(Delegate* delegate, MessagePumpDispatcher* dispatcher) {
  // The outer pointer links nested Runs; each Run has its own should_quit flag.
  RunState state{delegate, dispatcher, false, state_};
  RunState* const outer_state = std::exchange(state_, &state);
  for (;;) {
    bool more_work = ProcessNextWindowsMessage();
    if (state.should_quit)
      break;
    const TimeTicks next = delegate->DoWork();
    if (state.should_quit)
      break;
    // True when a Windows message was taken or DoWork wants to run again; idle work and waiting
    // happen only when both are quiet.
    more_work |= next.is_null();
    // Arms the timer so a delayed task still fires if a nested loop elsewhere is pumping messages.
    ScheduleTimer(next);
    if (more_work)
      continue;
    delegate->DoIdleWork();
    if (state.should_quit)
      break;
    WaitForWork(next);
  }
  state_ = outer_state;
}

void MessagePumpForUI::Quit() {
  CHECK(state_) << "Quit outside Run";
  state_->should_quit = true;
}

void MessagePumpForUI::ScheduleWork() {
  // Keeps at most one kMsgHaveWork outstanding: calls from any thread post nothing until the
  // window procedure clears the flag.
  if (work_scheduled_.exchange(true))
    return;
  if (!::PostMessageW(window_, kMsgHaveWork, 0, 0)) {
    // The queue is full; the next message or timer gets the work going again.
    work_scheduled_ = false;
  }
}

LRESULT CALLBACK MessagePumpForUI::WndProcThunk(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  auto* pump = reinterpret_cast<MessagePumpForUI*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (pump && message == kMsgHaveWork) {
    // Cleared before DoWork, so a task posted during DoWork posts a new message.
    pump->work_scheduled_ = false;
    pump->HandleWorkMessage();
    return 0;
  }
  if (pump && message == WM_TIMER && wparam == kTimerId) {
    ::KillTimer(hwnd, kTimerId);
    // The timer fires once: it is killed and timer_due_ reset, so a later ScheduleTimer with the
    // same due time arms it again.
    pump->timer_due_ = TimeTicks::Max();
    pump->HandleWorkMessage();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void MessagePumpForUI::HandleWorkMessage() {
  // With no Run active there is no delegate to call.
  if (!state_)
    return;
  const TimeTicks next = state_->delegate->DoWork();
  if (next.is_null())
    ScheduleWork();
  else
    ScheduleTimer(next);
}

void MessagePumpForUI::ScheduleTimer(TimeTicks next) {
  // A null time is handled by posting kMsgHaveWork; an equal time means the timer is already set
  // for it.
  if (next.is_null() || next == timer_due_)
    return;
  if (next.is_max()) {
    ::KillTimer(window_, kTimerId);
    timer_due_ = next;
    return;
  }
  // A delay shorter than USER_TIMER_MINIMUM is raised to it; for example, a task due in 0 ms gets
  // the minimum delay.
  const DWORD delay_ms = (next - TimeTicks::Now()).ToWaitMilliseconds();
  ::SetTimer(window_, kTimerId, delay_ms < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : delay_ms,
             nullptr);
  timer_due_ = next;
}

bool MessagePumpForUI::ProcessNextWindowsMessage() {
  MSG msg;
  if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    return false;
  // Ends this Run, and posts the message again for the outer Runs.
  if (msg.message == WM_QUIT) {
    const int exit_code = static_cast<int>(msg.wParam);
    // The loops around this one wait for the same message; taking it here would leave them running.
    if (state_->outer)
      ::PostQuitMessage(exit_code);
    state_->should_quit = true;
    state_->delegate->OnQuitMessage(exit_code);
    return true;
  }
  // The dispatcher sees the message first; the flags combine, so an action of 0x3 ends the loop
  // and still translates and dispatches.
  if (state_->dispatcher) {
    const uint32_t action = state_->dispatcher->Dispatch(msg);
    if (action & MessagePumpDispatcher::POST_DISPATCH_QUIT_LOOP)
      state_->should_quit = true;
    if (!(action & MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT))
      return true;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
  return true;
}

void MessagePumpForUI::WaitForWork(TimeTicks next) {
  // Max means no delayed task, so wait without a timeout. MWMO_INPUTAVAILABLE stops the wait from
  // sleeping on input already in the queue.
  const DWORD timeout = next.is_max() ? INFINITE : (next - TimeTicks::Now()).ToWaitMilliseconds();
  ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

// MessagePumpForIO

MessagePumpForIO::MessagePumpForIO()
    : port_(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
  // Concurrency 1: only one thread at a time is released from waits on this port.
  PCHECK(port_.is_valid()) << "CreateIoCompletionPort";
}

MessagePumpForIO::~MessagePumpForIO() = default;

void MessagePumpForIO::Run(Delegate* delegate) {
  bool should_quit = false;
  bool* const outer_should_quit = std::exchange(should_quit_, &should_quit);
  for (;;) {
    const TimeTicks next = delegate->DoWork();
    if (should_quit)
      break;
    bool more_work = next.is_null();
    // With a zero timeout, this handles at most one ready completion or wake-up packet without
    // blocking.
    more_work |= WaitForIOCompletion(0, nullptr);
    if (should_quit)
      break;
    if (more_work)
      continue;
    delegate->DoIdleWork();
    if (should_quit)
      break;
    WaitForIOCompletion(next.is_max() ? INFINITE : (next - TimeTicks::Now()).ToWaitMilliseconds(),
                        nullptr);
  }
  should_quit_ = outer_should_quit;
}

void MessagePumpForIO::Quit() {
  CHECK(should_quit_) << "Quit outside Run";
  *should_quit_ = true;
}

void MessagePumpForIO::ScheduleWork() {
  if (work_scheduled_.exchange(true))
    return;
  // A null OVERLAPPED with this pump as key marks the wake-up packet; if posting fails, the flag
  // is cleared so a later call can try again.
  if (!::PostQueuedCompletionStatus(port_.get(), 0, reinterpret_cast<ULONG_PTR>(this), nullptr))
    work_scheduled_ = false;
}

bool MessagePumpForIO::RegisterIOHandler(HANDLE file, IOHandler* handler) {
  const HANDLE port =
      ::CreateIoCompletionPort(file, port_.get(), reinterpret_cast<ULONG_PTR>(handler), 1);
  PLOG_IF(ERROR, !port) << "CreateIoCompletionPort";
  return port != nullptr;
}

bool MessagePumpForIO::WaitForIOCompletion(DWORD timeout_ms, IOHandler* filter) {
  IOItem item;
  // A completion set aside by an earlier filtered wait is no longer in the port.
  const auto set_aside =
      std::find_if(completed_io_.begin(), completed_io_.end(),
                   [filter](const IOItem& entry) { return !filter || entry.handler == filter; });
  if (set_aside != completed_io_.end()) {
    item = *set_aside;
    completed_io_.erase(set_aside);
  } else {
    for (;;) {
      if (!GetIOItem(timeout_ms, &item))
        return false;
      // The wake-up packet from ScheduleWork: clearing the flag lets the next ScheduleWork post
      // again.
      if (!item.handler) {
        work_scheduled_ = false;
        // The loop looks for tasks after every completion anyway.
        if (filter)
          continue;
        return true;
      }
      if (!filter || item.handler == filter)
        break;
      // A completion for another handler during a filtered wait is kept for a later wait.
      completed_io_.push_back(item);
    }
  }
  item.handler->OnIOCompleted(item.context, item.bytes_transferred, item.error);
  return true;
}

bool MessagePumpForIO::GetIOItem(DWORD timeout_ms, IOItem* item) {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  const BOOL ok = ::GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, timeout_ms);
  // No OVERLAPPED means either the wait timed out or failed, leaving key at 0, or it took the
  // wake-up packet.
  if (!overlapped) {
    if (key != reinterpret_cast<ULONG_PTR>(this))
      return false;
    *item = {nullptr, nullptr, 0, 0};
    return true;
  }
  *item = {reinterpret_cast<IOHandler*>(key), reinterpret_cast<IOContext*>(overlapped), bytes,
           ok ? 0 : ::GetLastError()};
  return true;
}

}  // namespace base
