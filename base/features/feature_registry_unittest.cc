/*
 * Exercises feature overrides end to end. Command-line and flags-list readers feed registries
 * built from the installer table for the VNU or ZQB Stable build. Warnings are captured from the
 * logging handler. Other tests cover the process-wide registry under concurrent first use and
 * overrides round-tripped to a child command line. The fixture swaps in a log handler that
 * collects warning text and restores the previous handler afterwards.
 */
#include "base/features/feature_registry.h"

#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_definitions.h"
#include "base/features/flags_list_feature_reader.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace {

constexpr char kTest[] = "installer-experiment-test";
constexpr char kHide[] = "installer-hide-from-program-and-features";
constexpr char kX64[] = "installer-support-x64-download";

base::CommandLine CommandLineOf(const std::wstring& arguments) {
  // Puts a program name first so the whole string parses as switches.
  return base::CommandLine::FromString(L"installer.exe " + arguments);
}

// Registry of the maker's Stable build, or of the white-labelled one.
void RegisterFor(const char* token, FeatureRegistry* registry) {
  // Stream 4 gives masks (4, 4) for VNU and (8, 8) for ZQB.
  RegisterInstallerFeatures(registry, GetFeatureMasksFor(token, 4));
}

std::string g_warnings;
bool CaptureWarnings(int severity, const char*, int, size_t start, const std::string& text) {
  // Keeps only the text from start on, so the matches below see the message body.
  if (severity == logging::LOGGING_WARNING) g_warnings += text.substr(start);
  return true;
}

class FeatureRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    g_warnings.clear();
    previous_ = logging::GetLogMessageHandler();
    logging::SetLogMessageHandler(&CaptureWarnings);
  }
  void TearDown() override { logging::SetLogMessageHandler(previous_); }

  logging::LogMessageHandlerFunction previous_ = nullptr;
};

// Values are compared case-sensitively, so "On", "1" and a non-ASCII value each warn and leave x64
// at its VNU default, on (7 & 4). In ZQB, hide stays on despite "off" because its overridable mask
// is 0. x64 is off by default there (7 & 8 is 0) but overridable, so it turns on. An empty switch
// name makes an override for the empty name and leaves x64 at its ZQB default, off. The upper-case
// switch still disables x64, so it is read like the lower-case one.
TEST_F(FeatureRegistryTest, CommandLineOverrides) {
  const struct {
    const char* token;
    const wchar_t* arguments;
    const char* feature;
    bool enabled;
    bool warned;
  } kCases[] = {
      {"VNU", L"--with-feature:installer-support-x64-download=off", kX64, false, false},
      {"VNU", L"--with-feature:installer-support-x64-download=On", kX64, true, true},
      {"VNU", L"--with-feature:installer-support-x64-download=1", kX64, true, true},
      {"VNU", L"--with-feature:installer-support-x64-download=\x00F6ff", kX64, true, true},
      {"VNU", L"--with-feature:installer-experiment-test", kTest, true, false},
      {"VNU", L"--with-feature:installer-experiment-test=on", kTest, true, false},
      {"VNU", L"--with-feature:installer-experiment-test=", kTest, true, false},
      {"ZQB", L"--with-feature:installer-hide-from-program-and-features=off", kHide, true, false},
      {"ZQB", L"--with-feature:installer-support-x64-download=on", kX64, true, false},
      {"ZQB", L"--with-feature:installer-support-x64-download", kX64, true, false},
      {"ZQB", L"--with-feature:=on", kX64, false, false},  // no name: nothing to override
      {"VNU", L"--WITH-FEATURE:installer-support-x64-download=off", kX64, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.token) + " " + base::WideToUTF8(c.arguments));
    g_warnings.clear();
    // A fresh registry per case keeps overrides from earlier cases from deciding.
    FeatureRegistry registry;
    RegisterFor(c.token, &registry);
    const base::CommandLine command_line = CommandLineOf(c.arguments);
    registry.ApplyReader(CommandLineFeatureReader(command_line));
    EXPECT_EQ(c.enabled, registry.IsEnabled(c.feature));
    if (c.warned) {
      EXPECT_NE(std::string::npos, g_warnings.find(" has unhandled value: \"")) << g_warnings;
      EXPECT_NE(std::string::npos,
                g_warnings.find(" did you mean \"on\" or \"off\"? Using default setting."))
          << g_warnings;
    } else {
      EXPECT_EQ("", g_warnings);
    }
  }
}

TEST_F(FeatureRegistryTest, WarningNamesTheSwitchAndTheValue) {
  // The warning shows the switch name without its leading dashes, followed by the raw value.
  FeatureRegistry registry;
  RegisterFor("VNU", &registry);
  const base::CommandLine command_line =
      CommandLineOf(L"--with-feature:installer-support-x64-download=On");
  registry.ApplyReader(CommandLineFeatureReader(command_line));
  EXPECT_NE(std::string::npos,
            g_warnings.find("with-feature:installer-support-x64-download has unhandled value: \"On\" "
                            "did you mean \"on\" or \"off\"? Using default setting."))
      << g_warnings;
}

TEST_F(FeatureRegistryTest, FlagsListEntries) {
  // The expectations show the entry format: a name, "@", then 1 to enable or 2 to disable, with
  // spaces around either part ignored. Any other value, extra characters, a second "@" or a
  // missing "@" is rejected, while "@1" parses to an empty name.
  const struct {
    const char* text;
    bool parsed;
    const char* name;
    bool enabled;
  } kCases[] = {
      {"installer-experiment-test@1", true, kTest, true},
      {"installer-experiment-test@2", true, kTest, false},
      {"  installer-experiment-test  @  1 ", true, kTest, true},
      {"a@b@1", false, "", false},
      {"installer-experiment-test@3", false, "", false},
      {"installer-experiment-test@0", false, "", false},
      {"installer-experiment-test@1x", false, "", false},
      {"installer-experiment-test@", false, "", false},
      {"installer-experiment-test", false, "", false},
      {"@1", true, "", true},
      {"", false, "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Only a parsed entry is compared, since the output is not checked after a failure.
    FeatureOverride feature;
    EXPECT_EQ(c.parsed, ParseFlagsListEntry(c.text, &feature));
    if (c.parsed) {
      EXPECT_EQ((FeatureOverride{c.name, c.enabled}), feature);
    }
  }
}

TEST_F(FeatureRegistryTest, FlagsListSkipsWhatIsNotAnEntry) {
  // The number and the dictionary are skipped, as is the "@9" entry, and none of them logs a
  // warning.
  base::Value::List list;
  list.Append("installer-experiment-test@1");
  list.Append(1);
  list.Append("installer-support-x64-download@9");
  list.Append(base::Value::Dict());
  list.Append("installer-support-x64-download@2");
  std::vector<FeatureOverride> overrides;
  FlagsListFeatureReader(list).ReadFeatures(&overrides);
  EXPECT_EQ((std::vector<FeatureOverride>{{kTest, true}, {kX64, false}}), overrides);
  EXPECT_EQ("", g_warnings);
}

TEST_F(FeatureRegistryTest, LaterReaderDecides) {
  // The flags list first enables experiment-test, which is overridable in VNU (65535 & 4), and
  // disables x64. The later command line turns experiment-test off again.
  FeatureRegistry registry;
  RegisterFor("VNU", &registry);
  base::Value::List earlier;
  earlier.Append("installer-experiment-test@1");
  earlier.Append("installer-support-x64-download@2");
  registry.ApplyReader(FlagsListFeatureReader(earlier));
  EXPECT_TRUE(registry.IsEnabled(kTest));
  EXPECT_FALSE(registry.IsEnabled(kX64));

  const base::CommandLine command_line =
      CommandLineOf(L"--with-feature:installer-experiment-test=off");
  registry.ApplyReader(CommandLineFeatureReader(command_line));
  EXPECT_FALSE(registry.IsEnabled(kTest));
  EXPECT_FALSE(registry.IsEnabled(kX64));  // untouched by the later reader

  registry.ApplyReader(FlagsListFeatureReader(earlier));  // applied twice: harmless, last wins
  EXPECT_TRUE(registry.IsEnabled(kTest));
}

TEST_F(FeatureRegistryTest, UnregisteredNamesAreAlwaysOff) {
  FeatureRegistry registry;
  RegisterFor("VNU", &registry);
  base::Value::List list;
  list.Append("vorn-library@1");
  registry.ApplyReader(FlagsListFeatureReader(list));
  const base::CommandLine command_line = CommandLineOf(L"--with-feature:vorn-library=on");
  registry.ApplyReader(CommandLineFeatureReader(command_line));
  // vorn-library is only in the browser table, so this registry never added it.
  EXPECT_FALSE(registry.IsEnabled("vorn-library"));
  EXPECT_FALSE(registry.IsEnabled("Installer-Experiment-Test"));  // names are case-sensitive
  EXPECT_EQ(2u, registry.GetAllFeatures().size());  // still handed on to children
}

TEST_F(FeatureRegistryTest, FirstDefinitionOfANameDecides) {
  FeatureRegistry registry;
  // The first definition is on and not overridable, so the later overridable one and the disabling
  // "x@2" entry are both ignored.
  registry.AddFeature("x", true, false);
  registry.AddFeature("x", false, true);
  base::Value::List list;
  list.Append("x@2");
  registry.ApplyReader(FlagsListFeatureReader(list));
  EXPECT_TRUE(registry.IsEnabled("x"));
}

TEST_F(FeatureRegistryTest, RacingFirstUsesGetOneRegistry) {
  // Eight threads race on the first call; each must see the same pointer.
  std::vector<FeatureRegistry*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetFeatureRegistry(); });
  for (std::thread& thread : threads) thread.join();
  for (FeatureRegistry* registry : seen) EXPECT_EQ(seen[0], registry);
}

// The overrides of this process reach a child through its command line and read back the same.
TEST_F(FeatureRegistryTest, SwitchesRoundTripToAChildProcess) {
  // Uses the process-wide registry, whose state outlives this test.
  FeatureRegistry* registry = GetFeatureRegistry();
  EXPECT_EQ(registry, GetFeatureRegistry());
  RegisterInstallerFeatures(registry);
  const base::CommandLine own = CommandLineOf(
      L"--with-feature:installer-support-x64-download=off --with-feature:installer-experiment-test "
      L"--with-feature:made-up-feature=on --unrelated=1");
  registry->ApplyReader(CommandLineFeatureReader(own));

  base::CommandLine child(base::FilePath(L"C:\\Program Files\\Varnu\\installer.exe"));
  AppendFeatureSwitches(&child);
  EXPECT_EQ("off", child.GetSwitchValueASCII(MakeFeatureSwitchName(kX64)));
  EXPECT_EQ("on", child.GetSwitchValueASCII(MakeFeatureSwitchName(kTest)));
  EXPECT_FALSE(child.HasSwitch("unrelated"));

  FeatureRegistry in_child;
  RegisterInstallerFeatures(&in_child);
  // Parsing the child's full command line string again checks that the switches survive being
  // written out.
  in_child.ApplyReader(
      CommandLineFeatureReader(base::CommandLine::FromString(child.GetCommandLineString())));
  EXPECT_EQ(registry->GetAllFeatures(), in_child.GetAllFeatures());
  for (const char* name : {kTest, kHide, kX64, "made-up-feature"})
    EXPECT_EQ(registry->IsEnabled(name), in_child.IsEnabled(name)) << name;
  // The process-wide helpers agree: experiment-test is overridable in VNU and was switched on, and
  // x64 was switched off.
  EXPECT_TRUE(IsFeatureEnabled(kTest));
  EXPECT_FALSE(IsFeatureEnabled(kX64));
}

}  // namespace
