#ifndef DESKTOP_LAUNCHER_VERSION_PROBE_H_
#define DESKTOP_LAUNCHER_VERSION_PROBE_H_

#include <string>

#include "base/files/file_path.h"
#include "base/time/time.h"

// The version questions that the launcher asks an installer ("--internal-version", "--stream",
// "--version"): the program runs hidden and its standard output is the answer. A program that does
// not answer within the limit is ended and has answered nothing, so that an installer that hangs
// can never hold the browser's start or the scheduled update run.

inline constexpr base::TimeDelta kVersionProbeTimeout = base::TimeDelta::FromSeconds(60);

// What |program| prints when started with the switch |query|; empty when it did not run to its end
// in time.
std::string QueryProgram(const base::FilePath& program, const char* query);

// Gives the probes |timeout| for the life of the object.
class ScopedVersionProbeTimeoutForTesting {
 public:
  explicit ScopedVersionProbeTimeoutForTesting(base::TimeDelta timeout);
  ScopedVersionProbeTimeoutForTesting(const ScopedVersionProbeTimeoutForTesting&) = delete;
  ScopedVersionProbeTimeoutForTesting& operator=(const ScopedVersionProbeTimeoutForTesting&) =
      delete;
  ~ScopedVersionProbeTimeoutForTesting();

 private:
  const base::TimeDelta previous_;
};

#endif  // DESKTOP_LAUNCHER_VERSION_PROBE_H_
