/*
 * Tests MapVersion against known kernel versions, the nesting of version overrides and the
 * architecture of this process. It then runs copies of a helper program under Wine with
 * per-program Windows versions and checks what the helper reports. The Wine tests write registry
 * values under the current user and remove them in TearDown.
 */
#include "base/win/windows_version.h"

#include <windows.h>

#include <map>
#include <sstream>
#include <string>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "gtest/gtest.h"

namespace base::win {
namespace {

TEST(WindowsVersionTest, MapsKernelVersionsOntoTheScale) {
  struct Case {
    VersionNumber number;
    bool workstation;
    Version version;
  } const kCases[] = {
      {{5, 0, 2195}, true, Version::PRE_XP},     {{5, 1, 2600}, true, Version::XP},
      {{5, 2, 3790}, true, Version::XP},         {{5, 2, 3790}, false, Version::SERVER_2003},
      {{6, 0, 6002}, true, Version::VISTA},      {{6, 1, 7601}, true, Version::WIN7},
      {{6, 2, 9200}, true, Version::WIN8},       {{6, 3, 9600}, true, Version::WIN8_1},
      {{10, 0, 19045}, true, Version::WIN10},    {{10, 0, 22631}, true, Version::WIN10},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.version, OSInfo::MapVersion(c.number, c.workstation))
        << c.number.major << "." << c.number.minor;
  }
  // The scale's integers are pinned because the Wine test compares the helper's printed version
  // with them as text.
  EXPECT_EQ(1, static_cast<int>(Version::XP));
  EXPECT_EQ(7, static_cast<int>(Version::WIN10));
}

TEST(WindowsVersionTest, OverrideNestsAndRestores) {
  const Version real = OSInfo::GetInstance().version();
  EXPECT_EQ(real, GetVersion());
  {
    ScopedWindowsVersionOverride xp(Version::XP);
    EXPECT_EQ(Version::XP, GetVersion());
    {
      ScopedWindowsVersionOverride win8(Version::WIN8);
      EXPECT_EQ(Version::WIN8, GetVersion());
    }
    EXPECT_EQ(Version::XP, GetVersion());
    EXPECT_EQ(real, OSInfo::GetInstance().version());
  }
  EXPECT_EQ(real, GetVersion());
}

// Assumes a 64-bit build of the tests running on 64-bit Windows; a 32-bit build would report
// WOW64.
TEST(WindowsVersionTest, ThisProcessIsNativeX64) {
  const OSInfo& info = OSInfo::GetInstance();
  EXPECT_EQ(WindowsArchitecture::X64, info.architecture());
  EXPECT_FALSE(info.is_wow64());
}

// Wine's per-program Windows version: HKCU\Software\Wine\AppDefaults\<exe name>\Version.
class WineAppVersionTest : public testing::Test {
 protected:
  void SetUp() override {
    FilePath exe_dir;
    ASSERT_TRUE(PathService::Get(DIR_EXE, &exe_dir));
    helper_ = exe_dir.Append(L"base_test_windows_version.exe");
    ASSERT_TRUE(PathExists(helper_)) << helper_;
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }

  void TearDown() override {
    // Each key named in RunAs is deleted, even when that run failed, so a later run sees no
    // leftover version.
    for (const std::wstring& name : names_)
      RegDeleteKeyW(HKEY_CURRENT_USER, (kAppDefaults + name).c_str());
  }

  // Runs a copy of the helper named |name| under the Wine version |wine_version| and returns its
  // "key=value" lines.
  std::map<std::string, std::string> RunAs(const std::wstring& name,
                                           const std::wstring& wine_version) {
    // Recorded before anything can fail, so TearDown removes the key whatever happens next.
    names_.push_back(name);
    win::RegKey key(HKEY_CURRENT_USER, (kAppDefaults + name).c_str(), KEY_SET_VALUE);
    EXPECT_EQ(ERROR_SUCCESS, key.WriteValue(L"Version", wine_version.c_str()));
    // The copy carries name because Wine picks the AppDefaults key by the executable's file name,
    // so each case needs its own name.
    const FilePath copy = temp_dir_.GetPath().Append(name);
    EXPECT_TRUE(CopyFile(helper_, copy));
    std::string output;
    EXPECT_TRUE(base::test::GetAppOutput(CommandLine(copy), &output)) << name;
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      // Drops the carriage return of CRLF line ends so that values compare exactly.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t equals = line.find('=');
      // Lines without '=' are skipped, and for a repeated key the last line wins.
      if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
  }

  static inline const std::wstring kAppDefaults = L"Software\\Wine\\AppDefaults\\";
  FilePath helper_;
  ScopedTempDir temp_dir_;
  std::vector<std::wstring> names_;
};

TEST_F(WineAppVersionTest, ReportsEachConfiguredVersion) {
  // For winxp64, Wine reports 5.2 as a workstation, so MapVersion yields XP rather than
  // SERVER_2003. A prefix such as "5.2." checks major and minor and leaves the build free.
  struct Case {
    const wchar_t* exe_name;
    const wchar_t* wine_version;
    Version version;
    const char* number_prefix;
  } const kCases[] = {
      {L"vn_version_xp.exe", L"winxp64", Version::XP, "5.2."},
      {L"vn_version_vista.exe", L"vista", Version::VISTA, "6.0."},
      {L"vn_version_win7.exe", L"win7", Version::WIN7, "6.1."},
      {L"vn_version_win8.exe", L"win8", Version::WIN8, "6.2."},
      {L"vn_version_win81.exe", L"win81", Version::WIN8_1, "6.3."},
      {L"vn_version_win10.exe", L"win10", Version::WIN10, "10.0."},
  };
  for (const Case& c : kCases) {
    std::map<std::string, std::string> values = RunAs(c.exe_name, c.wine_version);
    EXPECT_EQ(std::to_string(static_cast<int>(c.version)), values["version"]) << c.exe_name;
    EXPECT_TRUE(values["number"].starts_with(c.number_prefix))
        << c.exe_name << ": " << values["number"];
    // The configured version must not change the architecture the helper reports: it stays x64 and
    // not WOW64.
    EXPECT_EQ("x64", values["arch"]) << c.exe_name;
    EXPECT_EQ("0", values["wow64"]) << c.exe_name;
  }
}

}  // namespace
}  // namespace base::win
