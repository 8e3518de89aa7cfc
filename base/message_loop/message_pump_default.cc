/*
 * Picks the pump class for a MessagePumpType and implements the default pump, which alternates
 * DoWork and DoIdleWork and sleeps on an auto-reset event that ScheduleWork signals. Each Run
 * points should_quit_ at its own local flag and restores the outer Run's flag on exit, so Quit
 * ends only the innermost nested Run.
 */
#include "base/message_loop/message_pump_default.h"

#include <utility>

#include "base/logging.h"
#include "base/message_loop/message_pump_win.h"

namespace base {

std::unique_ptr<MessagePump> MessagePump::Create(MessagePumpType type) {
  switch (type) {
    case MessagePumpType::UI:
      return std::make_unique<MessagePumpForUI>();
    case MessagePumpType::IO:
      return std::make_unique<MessagePumpForIO>();
    case MessagePumpType::DEFAULT:
      break;
  }
  return std::make_unique<MessagePumpDefault>();
}

void MessagePump::RunWithDispatcher(Delegate* delegate, MessagePumpDispatcher* dispatcher) {
  CHECK(!dispatcher) << "only a UI message pump takes a dispatcher";
  Run(delegate);
}

MessagePumpDefault::MessagePumpDefault() = default;
MessagePumpDefault::~MessagePumpDefault() = default;

void MessagePumpDefault::Run(Delegate* delegate) {
  bool should_quit = false;
  bool* const outer_should_quit = std::exchange(should_quit_, &should_quit);
  for (;;) {
    const TimeTicks next = delegate->DoWork();
    if (should_quit)
      break;
    if (next.is_null())
      continue;
    delegate->DoIdleWork();
    if (should_quit)
      break;
    // A null next never reaches here. Max waits until ScheduleWork signals; otherwise the wait
    // ends when the next delayed task is due.
    event_.TimedWait(next.is_max() ? TimeDelta::Max() : next - TimeTicks::Now());
  }
  should_quit_ = outer_should_quit;
}

void MessagePumpDefault::Quit() {
  CHECK(should_quit_) << "Quit outside Run";
  *should_quit_ = true;
}

void MessagePumpDefault::ScheduleWork() {
  event_.Signal();
}

}  // namespace base
