#include "base/rand_util.h"

#include <windows.h>

#include <ntsecapi.h>

#include <algorithm>

#include "base/logging.h"

namespace base {

void RandBytes(void* output, size_t size) {
  // RtlGenRandom lives in advapi32, one of Windows' known DLLs, on every version the kit runs on.
  constexpr size_t kChunk = 1u << 30;
  char* bytes = static_cast<char*>(output);
  for (size_t offset = 0; offset < size; offset += kChunk) {
    const ULONG length = static_cast<ULONG>(std::min(kChunk, size - offset));
    if (!::RtlGenRandom(bytes + offset, length)) LOG(FATAL) << "RtlGenRandom failed";
  }
}

}  // namespace base
