#ifndef TESTS_LAUNCHER_TEST_UTIL_H_
#define TESTS_LAUNCHER_TEST_UTIL_H_

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace launcher_test {

// The test binaries' folder (bin/) and the launcher's test programs in it.
base::FilePath BinDir();
base::FilePath SignedStandIn();
base::FilePath OtherSignerStandIn();
base::FilePath UnsignedStandIn();
base::FilePath GuiBrowser();

// Sets an environment variable of this process (inherited by its children) for the object's life.
class ScopedVariable {
 public:
  ScopedVariable(const std::wstring& name, const std::wstring& value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  std::wstring name_;
  std::wstring saved_;
  bool had_value_;
};

// The lines of a text file (without their ends); none when it is missing.
std::vector<std::string> ReadLines(const base::FilePath& path);

// Waits until |path| has at least |count| lines (two minutes at most), then gives them.
std::vector<std::string> WaitForLines(const base::FilePath& path, size_t count);

// Deletes |path| with everything below it, waiting up to two minutes for programs that still run
// from it to end.
bool DeleteWhenFree(const base::FilePath& path);

// The command-line arguments of a recorded command line, as the program read them.
std::vector<std::wstring> SplitCommandLine(const std::string& recorded);

// Whether the recorded command line |line| has the argument |argument| (exactly).
bool HasArgument(const std::string& line, const std::wstring& argument);

}  // namespace launcher_test

#endif  // TESTS_LAUNCHER_TEST_UTIL_H_
