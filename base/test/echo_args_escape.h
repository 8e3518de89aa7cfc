#ifndef BASE_TEST_ECHO_ARGS_ESCAPE_H_
#define BASE_TEST_ECHO_ARGS_ESCAPE_H_

#include <string>

#include "base/strings/utf_string_conversions.h"

namespace base::test {

// How the echo helper prints an argument: UTF-8, with '\', CR and LF as \\, \r and \n, so that every
// argument stays on one output line.
inline std::string EscapeEchoedArg(const std::wstring& arg) {
  std::string escaped;
  for (char c : WideToUTF8(arg)) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace base::test

#endif  // BASE_TEST_ECHO_ARGS_ESCAPE_H_
