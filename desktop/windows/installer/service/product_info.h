#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_PRODUCT_INFO_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_PRODUCT_INFO_H_

#include <string>
#include <string_view>

// Build settings of this build and the values derived from them and from the branding. The product
// version differs between editions of one build (the branding's "major_delta" and
// "use_chromium_major_for_minor"); the internal version does not.
namespace ProductInfo {

struct Stream {
  int id;
  const char* name;
};
// The release streams, by id.
inline constexpr Stream kStreams[] = {
    {1, "Nightly"}, {2, "Developer"}, {3, "Next"}, {4, "Stable"}};
// The name of stream |id|, or nullptr for an id outside the table.
const char* FindStreamName(int id);

// The numbers of a product version and the inputs they are composed from.
struct VersionInputs {
  int base_major = 0;
  int major_delta = 0;
  bool use_chromium_major_for_minor = false;
  std::string_view engine_version;
  int build = 0;
  int patch = 0;
};
std::string ComposeVersion(const VersionInputs& inputs);
// The decimal number before the first '.' of an engine version text (0 when there is none).
int ParseEngineMajor(std::string_view engine_version);

std::string FormatVersion(int major, int minor, int build, int patch);

std::string GetVersion();
int GetMajorVersion();
int GetMinorVersion();
int GetChromiumMajorVersion();
std::string GetInternalVersion();
int GetStreamId();
std::string GetStreamName();
std::string GetBuildTimestamp();
int GetBuildNumber();
int GetBuildRevision();
std::string GetUserAgentSuffix();

std::string GetProductName();
std::string GetVisibleProductName();
std::string GetUserAgentName();

}  // namespace ProductInfo

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_PRODUCT_INFO_H_
