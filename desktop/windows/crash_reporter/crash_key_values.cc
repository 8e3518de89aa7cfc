/*
 * Derives strings that describe the build. The build id is a 14-character text from a stamp and a
 * revision, the channel name comes from a stream id, and the symbols package name comes from the
 * program path. The Compose functions are pure; GetBuildId and GetReleaseChannel pass them
 * ProductInfo values.
 */
#include "desktop/windows/crash_reporter/crash_key_values.h"

#include "base/strings/string_util.h"
#include "desktop/windows/installer/service/product_info.h"

namespace {

// With kRevisionLength, fixes the build id at 8 + 6 = 14 characters.
constexpr size_t kStampLength = 8;
constexpr size_t kRevisionLength = 6;

}  // namespace

std::string ComposeBuildId(std::string_view build_stamp, int build_revision) {
  std::string id(build_stamp.substr(0, kStampLength));
  // "201912011230455" is cut to "20191201", and "20191" is padded to "20191000".
  id.resize(kStampLength, '0');
  std::string revision = std::to_string(build_revision);
  // Keeps the last six digits: 1234567 gives "234567".
  if (revision.size() > kRevisionLength) revision.erase(0, revision.size() - kRevisionLength);
  // Pads on the left: 42 gives "000042".
  return id + std::string(kRevisionLength - revision.size(), '0') + revision;
}

std::string GetBuildId() {
  return ComposeBuildId(ProductInfo::GetBuildTimestamp(), ProductInfo::GetBuildRevision());
}

std::string ComposeReleaseChannel(int stream_id, std::string_view stream_name) {
  if (stream_id == 2) return "nightly";
  if (stream_id == 4) return "release";
  // Any other id returns the stream's name unchanged, such as 3 with "Next".
  return std::string(stream_name);
}

std::string GetReleaseChannel() {
  return ComposeReleaseChannel(ProductInfo::GetStreamId(), ProductInfo::GetStreamName());
}

std::string GetSymbolsPackage(std::wstring_view program_path) {
  std::wstring_view stem = program_path;
  const size_t separator = stem.find_last_of(L"\\/");
  const size_t dot = stem.rfind(L'.');
  // A dot counts only after the last separator, so in "C:\out_browsertests.d\installer.exe" only
  // ".exe" is stripped.
  if (dot != std::wstring_view::npos && (separator == std::wstring_view::npos || dot > separator))
    stem = stem.substr(0, dot);
  // The match is case-sensitive: "unit_BrowserTests" gives "browser-syms".
  return base::EndsWith(stem, L"_browsertests") ? "tests-syms" : "browser-syms";
}
