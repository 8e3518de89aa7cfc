/*
 * Runs a program hidden with one switch and returns its standard output, giving up after a timeout
 * that tests can change for a scope.
 */
#include "desktop/launcher/version_probe.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "base/process/launch.h"

namespace {

// A version or a stream name is a few bytes.
constexpr size_t kMaxAnswerSize = 64 * 1024;

base::TimeDelta g_timeout = kVersionProbeTimeout;

}  // namespace

std::string QueryProgram(const base::FilePath& program, const char* query) {
  base::CommandLine command_line(program);
  command_line.AppendSwitch(query);
  base::LaunchOptions options;
  options.start_hidden = true;
  std::string output;
  // On failure or timeout the error is logged and the answer is empty.
  if (!base::GetAppOutputWithTimeout(command_line, options, g_timeout, kMaxAnswerSize, &output,
                                     nullptr)) {
    LOG(ERROR) << "No answer from " << program.value() << " to --" << query;
    return std::string();
  }
  return output;
}

// The previous timeout is saved and put back on destruction, so nested scopes unwind in reverse
// order.
ScopedVersionProbeTimeoutForTesting::ScopedVersionProbeTimeoutForTesting(base::TimeDelta timeout)
    : previous_(g_timeout) {
  g_timeout = timeout;
}

ScopedVersionProbeTimeoutForTesting::~ScopedVersionProbeTimeoutForTesting() {
  g_timeout = previous_;
}
