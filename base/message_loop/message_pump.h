#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_

#include <memory>

#include "base/message_loop/message_pump_dispatcher.h"
#include "base/message_loop/message_pump_type.h"
#include "base/time/time.h"

namespace base {

// Waits for work on one thread and hands it to its Delegate (the thread's task executor). Run may
// nest (a task that runs a RunLoop); Quit ends the innermost Run.
class MessagePump {
 public:
  class Delegate {
   public:
    // Runs at most one task. Returns when the next task is due: a null TimeTicks when there is more
    // to do right away, TimeTicks::Max() when nothing is queued.
    virtual TimeTicks DoWork() = 0;
    // Called when there is nothing to do right away, before waiting.
    virtual void DoIdleWork() = 0;
    // The Run that is ending took the system's quit message (WM_QUIT, UI pumps only) carrying
    // |exit_code|.
    virtual void OnQuitMessage(int exit_code) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  static std::unique_ptr<MessagePump> Create(MessagePumpType type);

  MessagePump() = default;
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;
  virtual ~MessagePump() = default;

  virtual void Run(Delegate* delegate) = 0;
  // Run, with every Windows message taken from the queue handed to |dispatcher| first. Only a UI pump
  // takes Windows messages: the others refuse a dispatcher.
  virtual void RunWithDispatcher(Delegate* delegate, MessagePumpDispatcher* dispatcher);
  // On the pump's thread: ends the innermost Run as soon as the current piece of work returns.
  virtual void Quit() = 0;
  // From any thread: makes the pump call DoWork soon.
  virtual void ScheduleWork() = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
