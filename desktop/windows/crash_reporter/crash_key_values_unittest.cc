/*
 * Checks the Compose functions and the symbols package name on fixed inputs. It also checks
 * EnvironmentFlags against real process environment variables, which ScopedVariable sets for one
 * case and then removes.
 */
#include "desktop/windows/crash_reporter/crash_key_values.h"

#include <windows.h>

#include "desktop/windows/crash_reporter/crash_environment.h"
#include "gtest/gtest.h"

namespace {

TEST(CrashKeyValues, BuildId) {
  struct Case {
    const char* stamp;
    int revision;
    const char* expected;
  } cases[] = {
      {"201912011230455", 42, "20191201000042"},
      {"20191201", 1234567, "20191201234567"},
      {"20191", 7, "20191000000007"},
      {"", 0, "00000000000000"},
  };
  // Prints the stamp on failure so the failing case is identifiable.
  for (const Case& c : cases) EXPECT_EQ(c.expected, ComposeBuildId(c.stamp, c.revision)) << c.stamp;
}

TEST(CrashKeyValues, ReleaseChannel) {
  EXPECT_EQ("nightly", ComposeReleaseChannel(2, "Developer"));
  EXPECT_EQ("release", ComposeReleaseChannel(4, "Stable"));
  // Ids other than 2 and 4 return the name as given, case included.
  EXPECT_EQ("Nightly", ComposeReleaseChannel(1, "Nightly"));
  EXPECT_EQ("Next", ComposeReleaseChannel(3, "Next"));
}

TEST(CrashKeyValues, SymbolsPackage) {
  EXPECT_EQ("tests-syms", GetSymbolsPackage(L"C:\\out\\unit_browsertests.exe"));
  EXPECT_EQ("tests-syms", GetSymbolsPackage(L"C:\\out\\unit_browsertests"));
  EXPECT_EQ("browser-syms", GetSymbolsPackage(L"C:\\out\\unit_BrowserTests.exe"));
  // "_browsertests" in a directory name does not count; only the program name does.
  EXPECT_EQ("browser-syms", GetSymbolsPackage(L"C:\\out_browsertests.d\\installer.exe"));
  EXPECT_EQ("browser-syms", GetSymbolsPackage(L""));
}

// Passing a null value to SetEnvironmentVariableW deletes the variable, which is how the "unset"
// cases and the cleanup both work.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object; kName lives through the whole
  // loop.
  const wchar_t* name_;
};

TEST(EnvironmentFlags, GetBool) {
  const wchar_t kName[] = L"VN_TEST_CRASH_FLAG";
  struct Case {
    const wchar_t* value;  // nullptr: unset
    bool default_value;
    bool expected;
  } cases[] = {
      {nullptr, false, false}, {nullptr, true, true},  {L"1", false, true},
      {L"yes", false, true},   {L"YeS", false, true},  {L"TRUE", false, true},
      {L"2", false, false},    {L"", true, false},     {L"on", true, false},
      {L" yes", false, false},
  };
  for (const Case& c : cases) {
    // Made inside the loop, so each case's variable is removed before the next case sets its own.
    ScopedVariable variable(kName, c.value);
    EXPECT_EQ(c.expected, EnvironmentFlags::GetBool(kName, c.default_value))
        << (c.value ? c.value : L"(unset)");
  }
}

TEST(EnvironmentFlags, GetStringAndProductPrefix) {
  // The expected name shows the product prefix put in front of the suffix.
  EXPECT_EQ(L"VARNU_CRASH_EMAIL", GetCrashEnvVarName(kCrashEmailVarSuffix));
  ScopedVariable variable(L"VARNU_CRASH_EMAIL", L"j\u00f6rg@example.test");
  // A non-ASCII value survives the read, and a variable that was never set reads as empty.
  EXPECT_EQ(L"j\u00f6rg@example.test", EnvironmentFlags::GetString(GetCrashEnvVarName(L"CRASH_EMAIL")));
  EXPECT_EQ(L"", EnvironmentFlags::GetString(L"VN_TEST_NEVER_SET"));
}

}  // namespace
