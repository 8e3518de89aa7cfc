#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_THREAD_INFO_IMPL_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_THREAD_INFO_IMPL_H_

#include <windows.h>

#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

class ThreadInfoImpl : public ThreadInfo {
 public:
  ThreadInfoImpl(DWORD id, int priority, const RegisterRecord& registers, size_t stack_size,
                 bool crashed);
  ~ThreadInfoImpl() override;

  DWORD id() const override { return id_; }
  int priority() const override { return priority_; }
  const RegisterRecord& registers() const override { return registers_; }
  size_t stack_size() const override { return stack_size_; }
  bool crashed() const override { return crashed_; }

  // Bytes from |stack_pointer| to the end of its region when that is committed, private,
  // read-write memory of |process|; else 0 (logged).
  static size_t QueryStackSize(HANDLE process, uintptr_t stack_pointer);
  // The thread's priority; 0 when it cannot be read (logged).
  static int QueryPriority(HANDLE thread, DWORD id);

 private:
  DWORD id_;
  int priority_;
  RegisterRecord registers_;
  size_t stack_size_;
  bool crashed_;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_THREAD_INFO_IMPL_H_
