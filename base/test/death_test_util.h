#ifndef BASE_TEST_DEATH_TEST_UTIL_H_
#define BASE_TEST_DEATH_TEST_UTIL_H_

#include <windows.h>

#include <thread>

#include "base/logging.h"

namespace base::test {

// Exit code of a death-test child whose statement hung instead of ending the process.
constexpr int kHungExitCode = 0x48554E47;

// The first call in the statement of a death test that expects a FATAL message:
//   EXPECT_EXIT({ ExpectFatalSoon(); thread.Stop(); },
//               testing::ExitedWithCode(static_cast<int>(logging::kFatalExitCode)), "own end");
// The message goes to standard error, where the death test matches it, and a statement that hangs
// (the fault a FATAL check replaces) ends the child with kHungExitCode, so the test fails instead of
// waiting for ever.
inline void ExpectFatalSoon(DWORD limit_ms = 30000) {
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_STDERR;
  logging::InitLogging(settings);
  std::thread([limit_ms] {
    ::Sleep(limit_ms);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(kHungExitCode));
  }).detach();
}

}  // namespace base::test

#endif  // BASE_TEST_DEATH_TEST_UTIL_H_
