#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DISPATCHER_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DISPATCHER_H_

#include <windows.h>

#include <cstdint>

namespace base {

// Sees each Windows message that a UI run loop takes from the queue before the loop translates and
// dispatches it (dialog keyboard navigation, for instance).
class MessagePumpDispatcher {
 public:
  // What the loop does after Dispatch; the values combine.
  enum PostDispatchAction : uint32_t {
    POST_DISPATCH_NONE = 0x0,
    POST_DISPATCH_QUIT_LOOP = 0x1,
    POST_DISPATCH_PERFORM_DEFAULT = 0x2,
  };

  virtual ~MessagePumpDispatcher() = default;

  // Handles |msg| and returns a combination of PostDispatchAction values.
  virtual uint32_t Dispatch(const MSG& msg) = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DISPATCHER_H_
