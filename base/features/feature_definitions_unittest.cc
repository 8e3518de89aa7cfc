/*
 * Checks the mask table lookups and, through them, which installer features are on by default and
 * overridable for each edition and stream. Also checks the name lookup in the browser table. Each
 * expected value follows from ANDing a row's masks with the build masks.
 */
#include "base/features/feature_definitions.h"

#include "base/features/feature_registry.h"
#include "gtest/gtest.h"

namespace {

constexpr char kTest[] = "installer-experiment-test";
constexpr char kHide[] = "installer-hide-from-program-and-features";
constexpr char kOverrides[] = "installer-pref-default-overrides-support";
constexpr char kX64[] = "installer-support-x64-download";

TEST(FeatureDefinitionsTest, MasksPerTokenAndStream) {
  // Tokens are matched exactly and only streams 1 to 4 have rows. So a lower-case token, stream 0
  // or 5, an empty token or an unknown one all give -1 and (0, 0).
  const struct {
    const char* token;
    int stream;
    int row;
    FeatureMasks masks;
  } kCases[] = {
      {"VNU", 1, 0, {7, 7}}, {"VNU", 2, 1, {6, 6}}, {"VNU", 3, 2, {4, 4}}, {"VNU", 4, 3, {4, 4}},
      {"ZQB", 1, 4, {8, 8}}, {"ZQB", 2, 5, {8, 8}}, {"ZQB", 3, 6, {8, 8}}, {"ZQB", 4, 7, {8, 8}},
      {"vnu", 4, -1, {0, 0}},  // the token is compared case-sensitively
      {"VNU", 0, -1, {0, 0}}, {"VNU", 5, -1, {0, 0}}, {"", 4, -1, {0, 0}}, {"XYZ", 4, -1, {0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.token) + " " + std::to_string(c.stream));
    EXPECT_EQ(c.row, FindFeatureMaskRow(c.token, c.stream));
    EXPECT_EQ(c.masks, GetFeatureMasksFor(c.token, c.stream));
  }
}

// What each installer feature is, by default and overridability, in each edition and stream.
TEST(FeatureDefinitionsTest, InstallerFeatureDefaultsPerEdition) {
  // Traced for ZQB stream 4, masks (8, 8): hide is on (8 & 8) but not overridable (mask 0). The
  // pref-overrides and x64 rows are off (7 & 8 is 0) yet overridable (65535 & 8 is 8).
  struct Expectation {
    bool on;
    bool overridable;
  };
  const struct {
    const char* token;
    int stream;
    Expectation test, hide, overrides, x64;
  } kCases[] = {
      {"VNU", 1, {false, true}, {false, false}, {true, true}, {true, true}},
      {"VNU", 2, {false, true}, {false, false}, {true, true}, {true, true}},
      {"VNU", 4, {false, true}, {false, false}, {true, true}, {true, true}},
      {"ZQB", 4, {false, true}, {true, false}, {false, true}, {false, true}},
      {"XYZ", 4, {false, false}, {false, false}, {false, false}, {false, false}},  // no row
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.token) + " " + std::to_string(c.stream));
    const FeatureMasks masks = GetFeatureMasksFor(c.token, c.stream);
    size_t count = 0;
    const FeatureDefinition* rows = GetInstallerFeatureDefinitions(&count);
    // The expected and names arrays assume exactly four rows in table order.
    ASSERT_EQ(4u, count);
    const Expectation expected[] = {c.test, c.hide, c.overrides, c.x64};
    const char* const names[] = {kTest, kHide, kOverrides, kX64};
    for (size_t i = 0; i < count; ++i) {
      EXPECT_STREQ(names[i], rows[i].name);
      EXPECT_EQ(expected[i].on, IsFeatureOnByDefault(rows[i], masks)) << names[i];
      EXPECT_EQ(expected[i].overridable, IsFeatureOverridable(rows[i], masks)) << names[i];
    }
  }
}

TEST(FeatureDefinitionsTest, ThisBuildUsesTheBrandingsTokenAndItsStream) {
  // The test binary carries the maker's branding (VNU) and is built for the Stable stream.
  EXPECT_EQ((FeatureMasks{4, 4}), GetFeatureMasks());
  // With masks (4, 4) the registry holds experiment-test off (default 0) and hide off (8 & 4 is
  // 0). The other two are on (7 & 4 is 4).
  FeatureRegistry registry;
  RegisterInstallerFeatures(&registry);
  EXPECT_FALSE(registry.IsEnabled(kTest));
  EXPECT_FALSE(registry.IsEnabled(kHide));
  EXPECT_TRUE(registry.IsEnabled(kOverrides));
  EXPECT_TRUE(registry.IsEnabled(kX64));
}

TEST(FeatureDefinitionsTest, BrowserFeatureRowsAreFoundByExactName) {
  const FeatureDefinition* row = FindFeatureDefinition("vorn-library");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(8u, row->default_on_mask);
  EXPECT_NE(nullptr, FindFeatureDefinition("alternative-crash-logging"));
  EXPECT_NE(nullptr, FindFeatureDefinition("keep-custom-partner-content-file-in-profile"));
  // Name lookup is case-sensitive.
  EXPECT_EQ(nullptr, FindFeatureDefinition("Vorn-Library"));
  EXPECT_EQ(nullptr, FindFeatureDefinition(kTest));  // installer rows live in their own table
}

}  // namespace
