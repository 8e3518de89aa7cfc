/*
 * Checks ProductInfo's helpers. Table cases cover how a four-part version is composed and how the
 * engine's major number is parsed. The stream-id lookup is tested, including ids outside its
 * range. The build's version and branding accessors are checked against the VN_ build macros.
 */
#include "desktop/windows/installer/service/product_info.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// From the cases, the major is the sum of the first two inputs, so 5 + -2 gives 3 and 1 + -3 gives
// -2. The minor is the engine's major only when the flag is set, and 0 otherwise. Build and patch
// follow as given. An empty engine string with the flag set still gives minor 0.
TEST(ProductInfoTest, VersionComposition) {
  const struct {
    ProductInfo::VersionInputs inputs;
    const char* version;
  } kCases[] = {
      {{5, 0, false, "118.0.5993.159", 2150, 44}, "5.0.2150.44"},
      {{5, 0, true, "118.0.5993.159", 2150, 44}, "5.118.2150.44"},
      {{5, -2, false, "118.0.5993.159", 2150, 44}, "3.0.2150.44"},  // white-labelled: lower major
      {{5, -2, true, "118.0.5993.159", 2150, 44}, "3.118.2150.44"},
      {{1, -3, false, "9.1.2.3", 0, 0}, "-2.0.0.0"},
      {{7, 0, true, "9.1.2.3", 0, 1}, "7.9.0.1"},
      {{7, 0, true, "", 1, 2}, "7.0.1.2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(c.version, ProductInfo::ComposeVersion(c.inputs));
  }
}

// There is no number before the first dot in "" or in ".1.2.3", so both parse as 0. A string
// without any dot, such as "120", parses whole.
TEST(ProductInfoTest, EngineMajorIsTheNumberBeforeTheFirstDot) {
  const struct {
    const char* engine;
    int major;
  } kCases[] = {{"118.0.5993.159", 118}, {"9.1.2.3", 9}, {"120", 120}, {"", 0}, {".1.2.3", 0}};
  for (const auto& c : kCases) EXPECT_EQ(c.major, ProductInfo::ParseEngineMajor(c.engine)) << c.engine;
}

TEST(ProductInfoTest, StreamNames) {
  EXPECT_STREQ("Nightly", ProductInfo::FindStreamName(1));
  EXPECT_STREQ("Developer", ProductInfo::FindStreamName(2));
  EXPECT_STREQ("Next", ProductInfo::FindStreamName(3));
  EXPECT_STREQ("Stable", ProductInfo::FindStreamName(4));
  // Only ids 1 to 4 have names; 0 and 5 fall outside and yield null.
  EXPECT_EQ(nullptr, ProductInfo::FindStreamName(0));
  EXPECT_EQ(nullptr, ProductInfo::FindStreamName(5));
  // GetStreamName must give the same pointer as looking up this build's own stream id.
  EXPECT_EQ(ProductInfo::FindStreamName(ProductInfo::GetStreamId()), ProductInfo::GetStreamName());
}

// The build's own settings with this binary's (Varnu) branding.
TEST(ProductInfoTest, BuildVersionWithTheExecutablesBranding) {
  const std::string build_patch =
      std::to_string(VN_VERSION_BUILD) + "." + std::to_string(VN_VERSION_PATCH);
  EXPECT_EQ(build_patch, ProductInfo::GetInternalVersion());
  EXPECT_EQ(VN_BASE_MAJOR_VERSION, ProductInfo::GetMajorVersion());
  // The build's minor version is the major number of its engine version, for example 118 for
  // "118.0.5993.159".
  EXPECT_EQ(ProductInfo::ParseEngineMajor(VN_ENGINE_VERSION), ProductInfo::GetMinorVersion());
  // The full version joins four parts with dots: the base major, the engine major, then the build
  // and patch.
  EXPECT_EQ(std::to_string(VN_BASE_MAJOR_VERSION) + "." +
                std::to_string(ProductInfo::ParseEngineMajor(VN_ENGINE_VERSION)) + "." + build_patch,
            ProductInfo::GetVersion());
  EXPECT_EQ("Varnu", ProductInfo::GetProductName());
  EXPECT_EQ("VNU", ProductInfo::GetUserAgentName());
}

}  // namespace
