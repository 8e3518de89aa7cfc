// Linked into every test program: the errors that code under test logs in the test's own process
// reach the test's output. By default they go to the system's debug log only, which nothing keeps
// under a test run, so a failure inside the test process said no more than its assertion.

#include <cstdio>
#include <string>

#include "base/logging.h"

namespace {

bool ErrorsToStderr(int severity, const char* /*file*/, int /*line*/, size_t /*message_start*/,
                    const std::string& str) {
  if (severity >= logging::LOGGING_ERROR) {
    std::fwrite(str.data(), 1, str.size(), stderr);
    std::fflush(stderr);
  }
  return false;
}

// A test that sets a handler of its own replaces this one.
const bool g_installed = [] {
  logging::SetLogMessageHandler(&ErrorsToStderr);
  return true;
}();

}  // namespace
