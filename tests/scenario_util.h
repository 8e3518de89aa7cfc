#ifndef TESTS_SCENARIO_UTIL_H_
#define TESTS_SCENARIO_UTIL_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/launch.h"

namespace scenario {

// bin/ of the build, where the test binaries, editions/ and testdata/ live.
base::FilePath BinDir();
// bin/editions/<edition>/ with its installer.exe and palvert.dll.
base::FilePath EditionDir(const char* edition);

struct RunResult {
  bool launched = false;
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs |exe| with |arguments| (switches and plain arguments, already split) and waits for it.
RunResult Run(const base::FilePath& exe, const std::vector<std::wstring>& arguments,
              const base::LaunchOptions& options = base::LaunchOptions());

// The product version this build shows for an edition with the given branding values.
std::string ExpectedVersion(int major_delta, bool engine_major_for_minor);
std::string ExpectedInternalVersion();

}  // namespace scenario

#endif  // TESTS_SCENARIO_UTIL_H_
