/*
 * Checks version parsing against a table of texts and the requirement check against versions
 * compared with 1550 and 40. It also checks output capture by starting a helper program from the
 * test binary's folder. The helper prints a version and exits with a code, both chosen through
 * environment variables that the child inherits. The fixture's TearDown clears those variables, so
 * later cases see the helper's defaults.
 */
#include "legacy_installer/version_probe.h"

#include <gtest/gtest.h>

#include "legacy_installer/test_paths.h"

namespace brenlo {
namespace {

TEST(ParseVersion, Texts) {
  const struct {
    const char* text;
    bool parses;
    std::vector<int> version;
  } cases[] = {
      {"1550.40", true, {1550, 40}},
      {"1550.40.7.1", true, {1550, 40, 7, 1}},
      {"1550.40\r\n", true, {1550, 40}},  // as a program prints it
      {" 12.-3", true, {12, -3}},
      {"12abc.4x", true, {12, 4}},
      {"7", true, {7}},
      {"N", false, {}},
      {"0.5", false, {}},
      {"0.x", false, {}},
      {"+1.2", false, {}},
      {"1.+2", false, {}},
      {"a.b", false, {}},
      {"1..2", false, {}},
      {"1.", false, {}},
      {"", false, {}},
      {"2147483647.1", true, {2147483647, 1}},
      {"2147483648.1", false, {}},
      {"1.-2147483649", false, {}},
  };
  // The expected numbers are compared only for texts that parse. What a failing parse leaves in
  // |version| is not checked.
  for (const auto& c : cases) {
    std::vector<int> version;
    EXPECT_EQ(c.parses, ParseVersion(c.text, &version)) << c.text;
    if (c.parses) {
      EXPECT_EQ(c.version, version) << c.text;
    }
  }
}

TEST(ParseVersion, Requirement) {
  const struct {
    std::vector<int> version;
    bool met;
  } cases[] = {
      {{1550, 40}, true},      {{1550, 41, 3}, true}, {{1550, 39}, false},
      {{1551, 40}, false},     {{1549, 99}, false},   {{1550}, false},
      {{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.met, MeetsVersionRequirement(c.version, 1550, 40)) << testing::PrintToString(c.version);
}

class RunAndCaptureOutputTest : public testing::Test {
 protected:
  // Passing nullptr deletes each variable, so a value set by one case cannot leak into the next.
  void TearDown() override {
    ::SetEnvironmentVariableW(L"VN_TEST_LEGACY_VERSION", nullptr);
    ::SetEnvironmentVariableW(L"VN_TEST_LEGACY_PROBE_EXIT", nullptr);
  }
  std::wstring Probe() {
    // The path is quoted because the program folder may contain spaces.
    return L"\"" + test::ProgramFolder() + L"test_stand_in_xp_installer.exe\" --internal-version";
  }
};

TEST_F(RunAndCaptureOutputTest, ReadsWhatTheProgramPrints) {
  // 3000 digits exceed the capture's 1024-byte read buffer, so this checks that several reads are
  // joined in order.
  const std::string long_version = "1550." + std::string(3000, '4');  // several chunks
  ::SetEnvironmentVariableW(L"VN_TEST_LEGACY_VERSION",
                            std::wstring(long_version.begin(), long_version.end()).c_str());
  std::string text;
  EXPECT_TRUE(RunAndCaptureOutput(Probe(), &text));
  EXPECT_EQ(long_version, text);
}

TEST_F(RunAndCaptureOutputTest, ExitCodeOtherThanZeroFails) {
  ::SetEnvironmentVariableW(L"VN_TEST_LEGACY_PROBE_EXIT", L"3");
  std::string text;
  EXPECT_FALSE(RunAndCaptureOutput(Probe(), &text));
  // Output is still captured when the exit code makes the call fail. With no version variable set,
  // the helper prints "1550.40".
  EXPECT_EQ("1550.40", text);
}

TEST_F(RunAndCaptureOutputTest, ProgramThatCannotStartFails) {
  std::string text;
  // CreateProcessW fails here, so nothing is appended.
  EXPECT_FALSE(RunAndCaptureOutput(L"\"" + test::ProgramFolder() + L"no_such_program.exe\"", &text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace brenlo
