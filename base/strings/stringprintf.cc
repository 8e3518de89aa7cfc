/*
 * Formats printf-style into std::string or std::wstring. The narrow form measures the output first
 * and then formats once into an exact buffer. The wide form retries with a doubling buffer because
 * vswprintf reports no needed size.
 */
#include "base/strings/stringprintf.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace base {

std::string StringPrintV(const char* format, va_list args) {
  va_list copy;
  // Measuring consumes a va_list, so it runs on a copy and the caller's args stay usable for the
  // real pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A zero length or a negative error result both give an empty string.
  if (length <= 0) return std::string();
  // One extra unit holds the terminator that vsnprintf writes, and the resize below drops it. For
  // example, 5001 characters need a 5002-byte buffer.
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = StringPrintV(format, args);
  va_end(args);
  return out;
}

std::wstring StringPrintf(const wchar_t* format, ...) {
  // vswprintf cannot measure; grow until the text fits.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list args;
    // The arguments must be started again on each try, because vswprintf consumes them.
    va_start(args, format);
    const int length = std::vswprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // A negative result means the text did not fit. A length equal to the size would leave no room
    // for the terminator.
    if (length >= 0 && static_cast<size_t>(length) < buffer.size())
      return std::wstring(buffer.data(), static_cast<size_t>(length));
    // Gives up with an empty string once the buffer reaches 1 << 24 units, instead of growing
    // without bound.
    if (buffer.size() >= (1u << 24)) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace base
