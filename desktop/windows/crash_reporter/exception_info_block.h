#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_EXCEPTION_INFO_BLOCK_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_EXCEPTION_INFO_BLOCK_H_

#include <windows.h>

#include <cstdint>

#include "desktop/windows/crash_reporter/kit/crash_kit_protocol.h"

namespace crash_reporter {

// What a crashed process says about its crash, read out of its memory: the crashing thread, the
// address of its EXCEPTION_POINTERS (an address in the crashed process), and for crashes that are
// not exceptions the assertion information. 784 bytes in the 32-bit build.
struct ExceptionInfoBlock {
  uint32_t thread_id;
  uintptr_t exception_pointers;
  crash_kit::AssertionInfo assertion;
};
#if !defined(_WIN64)
static_assert(sizeof(ExceptionInfoBlock) == 784);
#endif

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_EXCEPTION_INFO_BLOCK_H_
