// The Windows-version branches of default-browser registration, run for real: the probe program is
// started under each Windows version that Wine can present to a program of its name.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_split.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "gtest/gtest.h"

namespace {

constexpr wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\";
constexpr char kUserChoice[] =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice|ProgId|"
    "REG_SZ|OtherURL\\0";

class InstallInfoVersionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    base::FilePath exe_dir;
    ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
    probe_ = exe_dir.Append(L"install_info_probe.exe");
    ASSERT_TRUE(base::PathExists(probe_));
  }
  void TearDown() override {
    for (const std::wstring& name : names_) {
      base::win::RegKey app_defaults(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults", KEY_ALL_ACCESS);
      app_defaults.DeleteKey(name.c_str());
    }
  }

  // Output lines of the probe, copied to |exe_name| and presented |wine_version|.
  std::vector<std::string> RunAs(const std::wstring& exe_name, const wchar_t* wine_version) {
    names_.push_back(exe_name);
    base::win::RegKey key(HKEY_CURRENT_USER, (kAppDefaults + exe_name).c_str(), KEY_ALL_ACCESS);
    EXPECT_EQ(ERROR_SUCCESS, key.WriteValue(L"Version", wine_version));
    const base::FilePath copy = temp_.GetPath().Append(exe_name);
    EXPECT_TRUE(base::CopyFile(probe_, copy));
    base::CommandLine command_line(copy);
    command_line.AppendSwitchPath("folder", base::FilePath(L"C:\\Program Files\\Varnu"));
    command_line.AppendSwitchNative("name", L"http");
    std::string output;
    int exit_code = -1;
    EXPECT_TRUE(base::test::GetAppOutputWithExitCode(command_line, &output, &exit_code));
    EXPECT_EQ(0, exit_code);
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    return base::SplitString(output, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  base::ScopedTempDir temp_;
  base::FilePath probe_;
  std::vector<std::wstring> names_;
};

TEST_F(InstallInfoVersionsTest, RegistrationFollowsTheWindowsVersion) {
  const std::string command =
      "Software\\Classes\\http\\shell\\open\\command||REG_SZ|\"C:\\Program Files\\Varnu\\"
      "launcher.exe\" -noautoupdate -- \"%1\"\\0";

  // Windows XP: every row, but the UserChoice row needs Vista.
  std::vector<std::string> lines = RunAs(L"vn_probe_xp.exe", L"winxp64");
  EXPECT_TRUE(Has(lines, "result=1"));
  EXPECT_TRUE(Has(lines, command));
  EXPECT_TRUE(Has(lines, kUserChoice));

  // Windows 7, per-user installation: every row, and the user's own choice goes.
  lines = RunAs(L"vn_probe_7.exe", L"win7");
  EXPECT_TRUE(Has(lines, "result=1"));
  EXPECT_TRUE(Has(lines, command));
  EXPECT_FALSE(Has(lines, kUserChoice));

  // Windows 10: only the settings app can change the default; where it cannot be reached (as under
  // this Windows layer), nothing is written and the call fails.
  lines = RunAs(L"vn_probe_10.exe", L"win10");
  EXPECT_TRUE(Has(lines, "result=0"));
  EXPECT_FALSE(Has(lines, command));
  EXPECT_TRUE(Has(lines, kUserChoice));
}

}  // namespace
