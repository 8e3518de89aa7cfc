/*
 * Provides this build's product information: version numbers, release stream, build data and
 * branding names. It fails to compile unless every build setting it reads is defined. A product
 * version is composed from the build's base major, the branding's major delta, the engine major
 * when the branding asks for it, and the build and patch numbers. The getters recompute their
 * results from the build settings and the branding on each call; nothing is cached.
 */
#include "desktop/windows/installer/service/product_info.h"

#include <cstdio>

#include "desktop/windows/installer/service/branding_config.h"

// The build settings come from the build configuration (cmake/build_settings.cmake).
#if !defined(VN_BASE_MAJOR_VERSION) || !defined(VN_VERSION_BUILD) || !defined(VN_VERSION_PATCH) || \
    !defined(VN_ENGINE_VERSION) || !defined(VN_STREAM_ID) || !defined(VN_BUILD_TIMESTAMP) ||      \
    !defined(VN_BUILD_NUMBER) || !defined(VN_BUILD_REVISION) || !defined(VN_USER_AGENT_SUFFIX)
#error "product_info.cc needs the build settings"
#endif

namespace ProductInfo {

const char* FindStreamName(int id) {
  // Searches kStreams linearly and returns the first entry with a matching id.
  for (const Stream& stream : kStreams)
    if (stream.id == id) return stream.name;
  return nullptr;
}

// Reads leading decimal digits only. "120.0.6099.71" gives 120, and a text that starts with a
// non-digit gives 0.
int ParseEngineMajor(std::string_view engine_version) {
  int major = 0;
  for (char c : engine_version) {
    if (c < '0' || c > '9') break;
    major = major * 10 + (c - '0');
  }
  return major;
}

std::string FormatVersion(int major, int minor, int build, int patch) {
  char text[64];
  // Four ints take at most 11 characters each, plus 3 dots, which is 47 characters, so 64 bytes
  // always suffice.
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", major, minor, build, patch);
  return text;
}

namespace {

// Example: a base of 5 and a delta of 2 give a major of 7.
int ComposeMajor(const VersionInputs& in) { return in.base_major + in.major_delta; }

int ComposeMinor(const VersionInputs& in) {
  return in.use_chromium_major_for_minor ? ParseEngineMajor(in.engine_version) : 0;
}

// Reads the build macros and the branding afresh on each call.
VersionInputs CurrentVersionInputs() {
  VersionInputs in;
  in.base_major = VN_BASE_MAJOR_VERSION;
  in.major_delta = BrandingConfig::GetMajorDelta();
  in.use_chromium_major_for_minor = BrandingConfig::UseChromiumMajorForMinor();
  in.engine_version = VN_ENGINE_VERSION;
  in.build = VN_VERSION_BUILD;
  in.patch = VN_VERSION_PATCH;
  return in;
}

}  // namespace

std::string ComposeVersion(const VersionInputs& in) {
  return FormatVersion(ComposeMajor(in), ComposeMinor(in), in.build, in.patch);
}

std::string GetVersion() { return ComposeVersion(CurrentVersionInputs()); }
int GetMajorVersion() { return ComposeMajor(CurrentVersionInputs()); }
int GetMinorVersion() { return ComposeMinor(CurrentVersionInputs()); }
int GetChromiumMajorVersion() { return ParseEngineMajor(VN_ENGINE_VERSION); }

// Two ints of at most 11 characters each plus a dot need 24 bytes, so 32 bytes fit. Unlike
// GetVersion, this ignores the branding.
std::string GetInternalVersion() {
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d", VN_VERSION_BUILD, VN_VERSION_PATCH);
  return text;
}

int GetStreamId() { return VN_STREAM_ID; }
std::string GetStreamName() { return FindStreamName(VN_STREAM_ID); }
std::string GetBuildTimestamp() { return VN_BUILD_TIMESTAMP; }
int GetBuildNumber() { return VN_BUILD_NUMBER; }
int GetBuildRevision() { return VN_BUILD_REVISION; }
std::string GetUserAgentSuffix() { return VN_USER_AGENT_SUFFIX; }

std::string GetProductName() { return BrandingConfig::GetProductName(); }
std::string GetVisibleProductName() { return BrandingConfig::GetVisibleProductName(); }
std::string GetUserAgentName() { return BrandingConfig::GetUserAgentName(); }

}  // namespace ProductInfo
