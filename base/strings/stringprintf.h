#ifndef BASE_STRINGS_STRINGPRINTF_H_
#define BASE_STRINGS_STRINGPRINTF_H_

#include <cstdarg>
#include <string>

namespace base {

// printf into a std::string, C99 conversions ("%zu", "%lld", "%ls" for wide text).
[[nodiscard]] std::string StringPrintf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
[[nodiscard]] std::string StringPrintV(const char* format, va_list args)
    __attribute__((format(gnu_printf, 1, 0)));
// Wide form: as C's swprintf, "%ls" is wide text and "%s" narrow.
[[nodiscard]] std::wstring StringPrintf(const wchar_t* format, ...);

}  // namespace base

#endif  // BASE_STRINGS_STRINGPRINTF_H_
