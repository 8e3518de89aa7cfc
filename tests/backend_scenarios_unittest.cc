// The real host started as the backend in an unpacked package folder by the real installer runner:
// what the runner's observers hear, the exit code, and what the backend leaves on the machine.
// The backend writes the prefix's own registry; every case takes away what it wrote.

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/scenario_util.h"

namespace {

using backend_scenario::LastInstallPath;
using backend_scenario::Strings;
using backend_scenario::Summary;

constexpr wchar_t kFactsVariable[] = L"VN_TEST_SYSTEM_FACTS";

class BackendScenarioTest : public backend_scenario::BackendScenarioTest {
 protected:
  // The package of |edition|'s host: its installer and engine, the browser, a resource, a root
  // file and the launcher, with the two lists.
  void WritePackage(const char* edition, const std::string& files_list) {
    ASSERT_TRUE(base::CreateDirectory(package_.Append(L"resources")));
    for (const wchar_t* name : {L"installer.exe", L"palvert.dll"}) {
      ASSERT_TRUE(
          base::CopyFile(scenario::EditionDir(edition).Append(name), package_.Append(name)));
    }
    ASSERT_TRUE(base::CopyFile(scenario::BinDir().Append(L"installer_sleeping_program.exe"),
                               package_.Append(L"varnu.exe")));
    ASSERT_TRUE(base::WriteFile(package_.Append(L"resources\\en-US.pak"), "pak"));
    ASSERT_TRUE(base::WriteFile(package_.Append(L"visual_elements.xml"), "<elements/>"));
    ASSERT_TRUE(base::WriteFile(package_.Append(L"launcher.exe"), "launcher"));
    ASSERT_TRUE(base::WriteFile(package_.Append(L"files_list"), files_list));
    ASSERT_TRUE(base::WriteFile(package_.Append(L"root_files_list"), "visual_elements.xml\r\n"));
  }
};

TEST_F(BackendScenarioTest, TheBackendInstallsThePackageAndReportsEachStep) {
  WritePackage("varnu", "varnu.exe\r\nresources\\en-US.pak\r\n");
  const Strings calls = RunBackend(MakeSettings());
  EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(13)", "OnStep x12", "OnSuccess",
                     "OnInstallerTerminated(1)"}),
            Summary(calls))
      << BackendLog();
  const base::FilePath installation =
      install_folder_.Append(base::UTF8ToWide(ProductInfo::GetVersion()));
  EXPECT_TRUE(base::PathExists(installation.Append(L"varnu.exe")));
  EXPECT_TRUE(base::PathExists(installation.Append(L"resources\\en-US.pak")));
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"visual_elements.xml")));
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
  // The Uninstall entry in the user's hive.
  base::win::RegKey uninstall;
  ASSERT_EQ(ERROR_SUCCESS,
            uninstall.Open(HKEY_CURRENT_USER,
                           (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                            base::UTF8ToWide(ProductInfo::GetVersion()))
                               .c_str(),
                           KEY_READ | KEY_WOW64_32KEY));
  std::wstring location;
  ASSERT_EQ(ERROR_SUCCESS, uninstall.ReadValue(L"InstallLocation", &location));
  EXPECT_EQ(install_folder_.value(), location);
  EXPECT_EQ(base::WideToUTF8(install_folder_.value()) + "\\", LastInstallPath());
}

TEST_F(BackendScenarioTest, AFailedInstallationIsReportedAndLeavesNothing) {
  WritePackage("varnu", "\r\n");
  const Strings calls = RunBackend(MakeSettings());
  EXPECT_EQ((Strings{"OnStarted", "OnError(37055,,No files in files list)",
                     "OnInstallerTerminated(0)"}),
            calls)
      << BackendLog();
  EXPECT_FALSE(base::PathExists(install_folder_));
  EXPECT_EQ(last_install_path_, LastInstallPath());
}

// The window lets go of an installation that runs: the backend cancels it and takes everything
// back.
TEST_F(BackendScenarioTest, AnInterruptedInstallationIsRolledBack) {
  WritePackage("varnu", "varnu.exe\r\nresources\\en-US.pak\r\n");
  // A root file that a process holds: the backend tries again and again to replace it.
  const base::FilePath held = install_folder_.Append(L"visual_elements.xml");
  ASSERT_TRUE(base::CreateDirectory(install_folder_));
  ASSERT_TRUE(base::WriteFile(held, "kept"));
  HoldFile(held);

  const Strings calls = RunBackend(MakeSettings(), [](InstallerRunner* runner) { runner->Stop(); });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(0)", calls.back()) << BackendLog();
  const std::string log = BackendLog();
  EXPECT_NE(std::string::npos, log.find("Installation was interrupted")) << log;
  EXPECT_NE(std::string::npos, log.find("Installation cancelled")) << log;
  // Only what was there before.
  std::vector<std::wstring> left;
  base::FileEnumerator enumerator(install_folder_, true,
                                  base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    left.push_back(path.BaseName().value());
  EXPECT_EQ(std::vector<std::wstring>{L"visual_elements.xml"}, left);
  EXPECT_EQ(last_install_path_, LastInstallPath());
}

// The test edition of the engine takes the system facts from the environment, which its backend
// inherits: a user who is no administrator, a folder that cannot be written.
TEST_F(BackendScenarioTest, TheTestEditionsBackendSeesTheFactsOfItsEnvironment) {
  WritePackage("varnu_test_facts", "varnu.exe\r\n");
  const struct {
    const char* name;
    std::wstring facts;
    bool silent;
    bool all_users;
    Strings calls;
  } kCases[] = {
      {"a silent all-users installation by a user who is no administrator", L"admin=0", true, true,
       {"OnError(37055,,Installation requires elevation, but cannot elevate when silent)",
        "OnInstallerTerminated(0)"}},
      {"an administrator who cannot write to the folder",
       L"admin=1;denied=" + install_folder_.DirName().value(), false, false,
       {"OnError(37060,,Could not obtain write permissions to installation folder)",
        "OnInstallerTerminated(0)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(::SetEnvironmentVariableW(kFactsVariable, c.facts.c_str()));
    Settings* settings = MakeSettings(c.silent);
    ASSERT_TRUE(settings->SetAllUsers(c.all_users));
    EXPECT_EQ(c.calls, RunBackend(settings)) << BackendLog();
    EXPECT_FALSE(base::PathExists(install_folder_));
    EXPECT_EQ(last_install_path_, LastInstallPath());
  }
}

}  // namespace
