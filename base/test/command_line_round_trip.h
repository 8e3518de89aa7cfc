#ifndef BASE_TEST_COMMAND_LINE_ROUND_TRIP_H_
#define BASE_TEST_COMMAND_LINE_ROUND_TRIP_H_

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base::test {

// What the real Windows parser makes of a command line.
inline std::vector<std::wstring> SplitWithWindows(const std::wstring& command_line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(command_line.c_str(), &count);
  if (!argv) return {};
  std::vector<std::wstring> result(argv, argv + count);
  ::LocalFree(argv);
  return result;
}

// |original| written out and read back, by Windows and by CommandLine, is the same command line.
inline void ExpectRoundTrip(const CommandLine& original) {
  const std::wstring text = original.GetCommandLineString();
  SCOPED_TRACE(WideToUTF8(text));
  EXPECT_EQ(original.argv(), SplitWithWindows(text));
  const CommandLine parsed = CommandLine::FromString(text);
  EXPECT_EQ(original.GetProgram(), parsed.GetProgram());
  EXPECT_EQ(original.GetSwitches(), parsed.GetSwitches());
  EXPECT_EQ(original.GetArgs(), parsed.GetArgs());
  EXPECT_EQ(text, parsed.GetCommandLineString());
}

}  // namespace base::test

#endif  // BASE_TEST_COMMAND_LINE_ROUND_TRIP_H_
