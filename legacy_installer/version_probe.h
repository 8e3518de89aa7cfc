#ifndef LEGACY_INSTALLER_VERSION_PROBE_H_
#define LEGACY_INSTALLER_VERSION_PROBE_H_

#include <string>
#include <vector>

namespace brenlo {

// Runs |command_line| with its standard output into a pipe and appends what it writes to |text|.
// True exactly when the process ended with exit code 0.
bool RunAndCaptureOutput(const std::wstring& command_line, std::string* text);

// Splits |text| at every "." into decimal numbers, each read as the standard string-to-integer
// conversion reads it (leading white space, an optional "-", digits up to the first other
// character). False when a part begins with "+", holds no number or leaves the 32-bit range, or
// when the first number is 0.
bool ParseVersion(const std::string& text, std::vector<int>* version);

// At least two numbers, the first |build_number|, the second at least |minimum_patch|.
bool MeetsVersionRequirement(const std::vector<int>& version, int build_number,
                             int minimum_patch);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_VERSION_PROBE_H_
