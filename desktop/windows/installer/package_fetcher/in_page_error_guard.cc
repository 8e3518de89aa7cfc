#include "desktop/windows/installer/package_fetcher/in_page_error_guard.h"

#include <cstdint>

namespace {

// MinGW has no __try: a vectored handler sends the faulting thread to a function that jumps back
// to the guard's frame, the way __builtin_longjmp returns to __builtin_setjmp.
struct Guard {
  uintptr_t begin;
  size_t size;
  void* jump_buffer[5];
  NTSTATUS status;
  Guard* outer;
};

thread_local Guard* t_guard = nullptr;

[[noreturn]] __attribute__((noinline)) void ReturnToGuard() {
  __builtin_longjmp(t_guard->jump_buffer, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  Guard* guard = t_guard;
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (!guard || record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 3)
    return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t address = record->ExceptionInformation[1];
  if (address < guard->begin || address - guard->begin >= guard->size)
    return EXCEPTION_CONTINUE_SEARCH;
  guard->status = static_cast<NTSTATUS>(record->ExceptionInformation[2]);
  // Continue in ReturnToGuard as if it had been called where the fault happened, with the stack
  // aligned as a call leaves it (and the 64-bit home space left free).
  CONTEXT* context = pointers->ContextRecord;
#if defined(_WIN64)
  context->Rsp = ((context->Rsp - 64) & ~DWORD64{15}) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&ReturnToGuard);
#else
  context->Esp = ((context->Esp - 64) & ~DWORD{15}) - 4;
  context->Eip = reinterpret_cast<DWORD>(&ReturnToGuard);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Kept out of line so that the jump buffer's frame is this function's alone.
__attribute__((noinline)) bool RunGuarded(Guard* guard, void (*body)(void*), void* context) {
  if (__builtin_setjmp(guard->jump_buffer))
    return false;
  body(context);
  return true;
}

}  // namespace

bool RunGuardingInPageErrors(const void* begin, size_t size, void (*body)(void* context),
                             void* context, NTSTATUS* status) {
  Guard guard = {reinterpret_cast<uintptr_t>(begin), size, {}, 0, t_guard};
  void* handler = ::AddVectoredExceptionHandler(1, &OnException);
  t_guard = &guard;
  const bool completed = RunGuarded(&guard, body, context);
  t_guard = guard.outer;
  if (handler)
    ::RemoveVectoredExceptionHandler(handler);
  if (!completed && status)
    *status = guard.status;
  return completed;
}
