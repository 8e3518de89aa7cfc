/*
 * Decides whether a downloaded installer is new enough, and of the same stream as this one, by
 * running it with version-query switches and parsing what it prints. ParseDottedVersion and
 * CompareDottedVersions turn the printed text into numbers and order them. ChooseMinimumVersion
 * picks the lowest acceptable version from the own internal version and a build-time override.
 * CheckDownloadedVersion ties these together and records each answer in the stats; the version
 * query always runs first, and the stream query runs only once the version has passed.
 */
#include "desktop/windows/installer/package_fetcher/downloaded_version_check.h"

#include <algorithm>

#include "base/logging.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/downloaded_program.h"
#include "desktop/windows/installer/service/product_info.h"

namespace {

constexpr char kAllowedVersionOverride[] = VN_ALLOWED_VERSION_OVERRIDE;

// Returns empty when the program could not run or did not end in time, so the caller's parse
// fails; a nonzero exit code is only logged and the output is still used.
std::string RunVersionQuery(const base::FilePath& executable, const char* query,
                            base::TimeDelta timeout) {
  base::CommandLine command_line(executable);
  command_line.AppendSwitch(query);
  std::string output;
  int exit_code = 0;
  if (!RunProgramForOutput(command_line, timeout, &output, &exit_code)) {
    output.clear();
  } else if (exit_code != 0) {
    LOG(ERROR) << "The version query " << query << " of " << executable.value()
               << " ended with exit code " << exit_code;
  }
  return output;
}

}  // namespace

std::optional<DottedVersion> ParseDottedVersion(std::string_view text) {
  DottedVersion version;
  size_t position = 0;
  for (;;) {
    const size_t dot = text.find('.', position);
    const std::string_view part =
        text.substr(position, dot == std::string_view::npos ? std::string_view::npos : dot - position);
    // At most nine digits, so a part stays below 1,000,000,000 and fits in 32 bits; an empty part
    // rejects leading, trailing or doubled dots.
    if (part.empty() || part.size() > 9)
      return std::nullopt;
    uint32_t number = 0;
    // Any other character, including a space or a line ending, fails the whole parse; leading
    // zeros drop out of the value, so "007" gives 7.
    for (char c : part) {
      if (c < '0' || c > '9')
        return std::nullopt;
      number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    version.push_back(number);
    if (dot == std::string_view::npos)
      return version;
    position = dot + 1;
  }
}

int CompareDottedVersions(const DottedVersion& a, const DottedVersion& b) {
  const size_t count = std::max(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    // A missing number counts as 0, so "5" equals "5.0.0".
    const uint32_t x = i < a.size() ? a[i] : 0;
    const uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<DottedVersion> ChooseMinimumVersion(std::string_view own,
                                                  std::string_view override_text) {
  std::optional<DottedVersion> minimum = ParseDottedVersion(own);
  if (!minimum)
    return std::nullopt;
  const std::optional<DottedVersion> override_version = ParseDottedVersion(override_text);
  // Only first numbers are compared: with own "60.1", the override "10.0" is taken (10 + 50 = 60)
  // but "9.9" is not (59). An override above own is always taken, so it can raise the minimum as
  // well as lower it, and an empty override does not parse and leaves own.
  if (override_version &&
      static_cast<uint64_t>(override_version->front()) + 50 >= minimum->front()) {
    VLOG(1) << "Using allowed version override " << override_text;
    minimum = override_version;
  }
  return minimum;
}

bool CheckDownloadedVersion(const base::FilePath& executable, bool check_stream, const Stats& stats,
                            base::TimeDelta timeout) {
  const std::optional<DottedVersion> minimum =
      ChooseMinimumVersion(ProductInfo::GetInternalVersion(), kAllowedVersionOverride);

  const std::string version =
      RunVersionQuery(executable, installer::switches::kInternalVersion, timeout);
  VLOG(1) << "Downloaded item version: " << version;
  // Recorded before the comparison, so a failing download's answer is in the stats too; it is
  // empty when the query failed.
  stats.SetString("internal_version", version);
  const std::optional<DottedVersion> parsed = ParseDottedVersion(version);
  // An own version that did not parse also rejects the download.
  if (!minimum || !parsed || CompareDottedVersions(*parsed, *minimum) < 0) {
    LOG(ERROR) << "Downloaded item is older than the installer";
    return false;
  }

  if (check_stream) {
    const std::string stream = RunVersionQuery(executable, installer::switches::kStream, timeout);
    VLOG(1) << "Downloaded item stream: " << stream;
    stats.SetString("stream", stream);
    // Compared exactly, with no trimming, so a trailing line ending or an empty answer fails.
    if (stream != ProductInfo::GetStreamName()) {
      LOG(ERROR) << "Downloaded item is of a different stream than the installer";
      return false;
    }
  }
  return true;
}
