/*
 * Table-driven checks of LoadCrashSettings. Each case may add the alternative-crash-logging switch
 * and may write a settings file. It then loads them through a private command line and compares
 * both getters with the expected values. A minidump expectation of -1 defers to the build's own
 * feature default, so the cases hold whatever that default is.
 */
#include "desktop/windows/crash_reporter/crash_settings.h"

#include <string>

#include "base/command_line.h"
#include "base/features/feature_definitions.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace {

constexpr char kFeature[] = "alternative-crash-logging";

struct SettingsCase {
  const char* what;
  const char* switch_value;  // "with-feature:alternative-crash-logging", or nullptr
  const char* file;          // settings file text, or nullptr for no file
  bool reporting;
  int minidumps;  // 1 on, 0 off, -1 this build's default
};

class CrashSettingsTest : public testing::TestWithParam<SettingsCase> {
 protected:
  // The settings table is process state, so resetting before and after keeps one case's result
  // from leaking into the next.
  void SetUp() override {
    ResetCrashSettingsForTesting();
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
  }
  void TearDown() override { ResetCrashSettingsForTesting(); }

  base::ScopedTempDir temp_;
};

TEST_P(CrashSettingsTest, Loads) {
  const SettingsCase& c = GetParam();
  const FeatureDefinition* row = FindFeatureDefinition(kFeature);
  ASSERT_NE(nullptr, row);
  ASSERT_TRUE(IsFeatureOverridable(*row)) << "the cases assume an overridable feature";

  base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  if (c.switch_value)
    command_line.AppendSwitchASCII(std::string("with-feature:") + kFeature, c.switch_value);
  // The path is passed even when no file is written, so those cases take the early return for a
  // file that cannot be read.
  const base::FilePath file = temp_.GetPath().Append(L"crash_settings.json");
  if (c.file) {
    ASSERT_TRUE(base::WriteFile(file, c.file));
  }

  LoadCrashSettings(file, command_line);
  EXPECT_EQ(c.reporting, IsCrashReportingEnabled());
  // With -1 the expectation is the definition's default, read here, which is what the feature step
  // sets when no later source overrides it.
  EXPECT_EQ(c.minidumps < 0 ? IsFeatureOnByDefault(*row) : c.minidumps == 1,
            IsAlternativeCrashLoggingEnabled());
}

// In the file-over-switch cases the switch is applied first and the file's 1 or 2 then overrides
// it. A 3, or the string "1", gives no on or off and leaves the switch's result. The cases are
// named by index because their descriptions contain spaces, which gtest does not allow in
// parameter names.
INSTANTIATE_TEST_SUITE_P(
    Sources, CrashSettingsTest,
    testing::Values(
        SettingsCase{"defaults", nullptr, nullptr, true, -1},
        SettingsCase{"switch on", "on", nullptr, true, 1},
        SettingsCase{"switch off", "off", nullptr, true, 0},
        SettingsCase{"other switch values leave the default", "yes", nullptr, true, -1},
        SettingsCase{"the file's 2 wins over the switch",
                     "on", R"({"browser":{"flags":{"alternative-crash-logging":2}}})", true, 0},
        SettingsCase{"the file's 1 wins over the switch",
                     "off", R"({"browser":{"flags":{"alternative-crash-logging":1}}})", true, 1},
        SettingsCase{"other file values leave the switch",
                     "on", R"({"browser":{"flags":{"alternative-crash-logging":3}}})", true, 1},
        SettingsCase{"a flag as text is no flag",
                     "off", R"({"browser":{"flags":{"alternative-crash-logging":"1"}}})", true, 0},
        SettingsCase{"reporting switched off",
                     nullptr, R"({"user_experience_metrics":{"reporting_enabled":false}})", false,
                     -1},
        SettingsCase{"reporting as text is ignored",
                     nullptr, R"({"user_experience_metrics":{"reporting_enabled":"false"}})", true,
                     -1},
        SettingsCase{"a file that is not JSON leaves defaults and switches", "on",
                     "reporting_enabled=false", true, 1},
        SettingsCase{"a JSON list is no settings file", "on", "[false]", true, 1},
        SettingsCase{"an empty file", nullptr, "", true, -1}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::to_string(info.index); });

// An empty path returns from LoadCrashSettings after the switch step and before any read, so the
// switch's on stands.
TEST(CrashSettings, EmptyPathKeepsSwitches) {
  ResetCrashSettingsForTesting();
  base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  command_line.AppendSwitchASCII(std::string("with-feature:") + kFeature, "on");
  LoadCrashSettings(base::FilePath(), command_line);
  EXPECT_TRUE(IsAlternativeCrashLoggingEnabled());
  EXPECT_TRUE(IsCrashReportingEnabled());
  ResetCrashSettingsForTesting();
}

}  // namespace
