#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H_

#include <windows.h>

#include <atomic>
#include <deque>

#include "base/message_loop/message_pump.h"
#include "base/win/scoped_handle.h"

namespace base {

// Tasks and Windows messages. Work is signalled by a message posted to a hidden message-only window,
// and delayed work by a timer on it, so tasks also run inside message loops that are not ours (modal
// dialogs, message boxes, menus, window moves).
//
// The quit message (WM_QUIT) ends the Run that takes it from the queue. A nested Run posts it again
// with the same exit code before it returns, as the system's modal loops do, so that every loop around
// it, ours or not, ends in turn; the outermost Run consumes it.
class MessagePumpForUI : public MessagePump {
 public:
  MessagePumpForUI();
  ~MessagePumpForUI() override;

  void Run(Delegate* delegate) override;
  void RunWithDispatcher(Delegate* delegate, MessagePumpDispatcher* dispatcher) override;
  void Quit() override;
  void ScheduleWork() override;

 private:
  struct RunState {
    Delegate* delegate;
    MessagePumpDispatcher* dispatcher;
    bool should_quit;
    // The Run this one is nested in, or null.
    RunState* outer;
  };

  static LRESULT CALLBACK WndProcThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Runs one task from inside a message (ours or a foreign loop's) and arranges for the next one.
  void HandleWorkMessage();
  void ScheduleTimer(TimeTicks next);
  // One message from the queue; false when it was empty.
  bool ProcessNextWindowsMessage();
  void WaitForWork(TimeTicks next);

  HWND window_ = nullptr;
  std::atomic<bool> work_scheduled_{false};
  TimeTicks timer_due_ = TimeTicks::Max();
  RunState* state_ = nullptr;
};

// Tasks and I/O completions, over an I/O completion port.
class MessagePumpForIO : public MessagePump {
 public:
  // The OVERLAPPED of an operation, handed back on completion. Embed it (first) in per-operation
  // state.
  struct IOContext {
    IOContext() { overlapped = {}; }
    OVERLAPPED overlapped;
  };

  class IOHandler {
   public:
    // On the pump's thread. |error| is 0 on success, otherwise the Windows error code.
    virtual void OnIOCompleted(IOContext* context, DWORD bytes_transferred, DWORD error) = 0;

   protected:
    virtual ~IOHandler() = default;
  };

  MessagePumpForIO();
  ~MessagePumpForIO() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;

  // Delivers the completions of overlapped operations on |file| to |handler|, which must outlive
  // them. A handle can be associated with one port only, once.
  bool RegisterIOHandler(HANDLE file, IOHandler* handler);

  // Handles one completion (or the wake-up of ScheduleWork); false when none arrived in
  // |timeout_ms|. With a |filter|, only a completion for that handler counts: others that arrive
  // meanwhile are kept, in order, for the loop to hand out later, or for a filtered wait of their
  // own handler. A handler that goes away while its (cancelled) operation may still complete waits
  // here for that completion with itself as filter.
  bool WaitForIOCompletion(DWORD timeout_ms, IOHandler* filter);

 private:
  struct IOItem {
    IOHandler* handler;
    IOContext* context;
    DWORD bytes_transferred;
    DWORD error;
  };

  // The next completion from the port; false when none arrived in |timeout_ms|. The wake-up of
  // ScheduleWork comes out with a null handler.
  bool GetIOItem(DWORD timeout_ms, IOItem* item);

  win::ScopedHandle port_;
  // Completions set aside by a filtered wait.
  std::deque<IOItem> completed_io_;
  std::atomic<bool> work_scheduled_{false};
  bool* should_quit_ = nullptr;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_WIN_H_
