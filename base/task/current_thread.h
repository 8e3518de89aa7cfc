#ifndef BASE_TASK_CURRENT_THREAD_H_
#define BASE_TASK_CURRENT_THREAD_H_

#include <windows.h>

#include "base/message_loop/message_pump_win.h"

namespace base {

// The I/O side of the current thread's task executor, which must be of type IO:
//   CurrentIOThread::Get().RegisterIOHandler(pipe, this);
class CurrentIOThread {
 public:
  static bool IsSet();
  static CurrentIOThread Get();

  bool RegisterIOHandler(HANDLE file, MessagePumpForIO::IOHandler* handler);
  // See MessagePumpForIO::WaitForIOCompletion.
  bool WaitForIOCompletion(DWORD timeout_ms, MessagePumpForIO::IOHandler* filter);

 private:
  explicit CurrentIOThread(MessagePumpForIO* pump) : pump_(pump) {}
  MessagePumpForIO* pump_;
};

// Whether the current thread's task executor pumps Windows messages.
class CurrentUIThread {
 public:
  static bool IsSet();
};

}  // namespace base

#endif  // BASE_TASK_CURRENT_THREAD_H_
