#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_

namespace base {

enum class MessagePumpType {
  // Tasks only.
  DEFAULT,
  // Tasks and the Windows messages of the thread's windows.
  UI,
  // Tasks and I/O completions (MessagePumpForIO::RegisterIOHandler).
  IO,
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_TYPE_H_
