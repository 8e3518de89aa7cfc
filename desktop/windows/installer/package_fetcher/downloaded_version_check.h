#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOADED_VERSION_CHECK_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOADED_VERSION_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/time/time.h"
#include "desktop/windows/installer/package_fetcher/downloaded_program.h"
#include "desktop/windows/installer/stats.h"

// The version check of a downloaded full installer or component installer.

// A dotted version: decimal numbers joined by single dots ("5.0", "118.0.5993.159").
using DottedVersion = std::vector<uint32_t>;
// Nothing unless |text| is such a version.
std::optional<DottedVersion> ParseDottedVersion(std::string_view text);
// Compares number by number; missing numbers count as 0. Negative, 0 or positive.
int CompareDottedVersions(const DottedVersion& a, const DottedVersion& b);

// The oldest version a download may have: |own| (the own internal version), or |override_text| when
// it parses and its first number plus 50 is at least |own|'s first number. Nothing when |own| does
// not parse.
std::optional<DottedVersion> ChooseMinimumVersion(std::string_view own,
                                                  std::string_view override_text);

// Runs |executable| with "--internal-version" (and, with |check_stream|, "--stream") and checks that
// it is at least the own internal version (and of the own stream). Writes "internal_version" (and
// "stream") into |stats|.
bool CheckDownloadedVersion(const base::FilePath& executable, bool check_stream, const Stats& stats,
                            base::TimeDelta timeout = kDownloadedProgramTimeout);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOADED_VERSION_CHECK_H_
