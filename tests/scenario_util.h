#ifndef TESTS_SCENARIO_UTIL_H_
#define TESTS_SCENARIO_UTIL_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/process/launch.h"
#include "base/win/scoped_handle.h"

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

// Holds the interactive installer's lock in |temp_folder| (the children's TMP) as another installer
// showing its window would: an installer started with that folder ends its interactive role at once,
// after its log says so, instead of showing a window.
class ScopedInstallerUILock {
 public:
  explicit ScopedInstallerUILock(const base::FilePath& temp_folder);
  bool held() const { return file_.is_valid(); }

 private:
  base::win::ScopedHandle file_;
};

// |folder|'s access list as text (SDDL), "<unreadable>" or "<unconvertible>"; the file system keeps
// it, though Wine does not enforce it.
std::wstring FolderAccessList(const base::FilePath& folder);

}  // namespace scenario

#endif  // TESTS_SCENARIO_UTIL_H_
