// The sample package installed a second time over an installation of the same version, through the
// real installer runner by the real host as the backend: the folder that the second installation
// replaced, upgraded again, started from by the installed launcher, and uninstalled through its own
// installer.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"

namespace {

using backend_scenario::Strings;

class ReinstallScenarioTest : public backend_scenario::BackendScenarioTest {
 protected:
  std::wstring version() const { return base::UTF8ToWide(ProductInfo::GetVersion()); }

  // The files and folders below the install folder, as relative names.
  Strings Tree() const {
    Strings names;
    base::FileEnumerator enumerator(
        install_folder_, true, base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
      base::FilePath relative;
      install_folder_.AppendRelativePath(path, &relative);
      names.push_back(base::WideToUTF8(relative.value()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Strings OldLogs() const {
    Strings names;
    base::FileEnumerator enumerator(install_folder_.Append(L"old_status"), false,
                                    base::FileEnumerator::FILES);
    for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
      names.push_back(base::WideToUTF8(path.BaseName().value()));
    return names;
  }

  void Install() {
    Settings* settings = MakeSettings();
    const Strings calls = RunBackend(settings);
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  }

  // Installs the sample package twice: the second installation goes beside the first, into
  // "<version>_0".
  void InstallTwice() {
    CopySamplePackage();
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_TRUE(base::PathExists(install_folder_.Append(version()).Append(L"varnu.exe")));
    ASSERT_EQ(Settings::Operation::UPGRADE, MakeSettings()->operation());
    ASSERT_NO_FATAL_FAILURE(Install());
    EXPECT_EQ(version() + L"_0", InstalledSubfolder());
    ASSERT_TRUE(base::PathExists(install_folder_.Append(version() + L"_0\\varnu.exe")));
  }

  std::wstring InstalledSubfolder() const {
    return ReadInstallLog(install_folder_.Append(L"installation_status.xml")).subfolder;
  }

  // The subfolders that the logs kept in "old_status" name.
  std::vector<std::wstring> OldLogSubfolders() const {
    std::vector<std::wstring> subfolders;
    for (const std::string& name : OldLogs()) {
      subfolders.push_back(
          ReadInstallLog(install_folder_.Append(L"old_status").Append(base::UTF8ToWide(name)))
              .subfolder);
    }
    return subfolders;
  }
};

// The folder that the second installation of a version replaced stays whole, with its log, as the
// folder of any replaced version does; the next upgrade removes it and keeps the second's instead.
TEST_F(ReinstallScenarioTest, TheReplacedFolderStaysUntilTheNextUpgrade) {
  ASSERT_NO_FATAL_FAILURE(InstallTwice());
  const base::FilePath replaced = install_folder_.Append(version());
  for (const wchar_t* name : {L"installer.exe", L"palvert.dll", L"varnu.exe"})
    EXPECT_TRUE(base::PathExists(replaced.Append(name))) << name << "\n" << BackendLog();
  EXPECT_EQ(std::vector<std::wstring>{version()}, OldLogSubfolders());

  ASSERT_EQ(Settings::Operation::UPGRADE, MakeSettings()->operation());
  ASSERT_NO_FATAL_FAILURE(Install());
  EXPECT_EQ(version() + L"_1", InstalledSubfolder());
  EXPECT_FALSE(base::PathExists(replaced)) << BackendLog();
  EXPECT_TRUE(base::PathExists(install_folder_.Append(version() + L"_0\\varnu.exe")));
  EXPECT_EQ(std::vector<std::wstring>{version() + L"_0"}, OldLogSubfolders());
}

// The launcher starts the browser of the version's own folder when the installed subfolder has
// none: after the version was installed again, that is the replaced folder.
TEST_F(ReinstallScenarioTest, TheLauncherFallsBackToTheReplacedFolder) {
  ASSERT_NO_FATAL_FAILURE(InstallTwice());
  ASSERT_TRUE(base::DeleteFile(install_folder_.Append(version() + L"_0\\varnu.exe")));
  // The browsers that the installations started at their ends are not what this case looks at.
  EndProcesses();
  ASSERT_TRUE(base::DeleteFile(browser_log_));

  // As an association starts it.
  base::CommandLine command_line(install_folder_.Append(L"launcher.exe"));
  command_line.AppendSwitch("noautoupdate");
  base::Process launcher = base::test::StartProcess(command_line, base::LaunchOptions());
  ASSERT_TRUE(launcher.IsValid());
  int exit_code = -1;
  if (!launcher.WaitForExitWithTimeout(
          std::chrono::milliseconds(backend_scenario::kTimeout.InMilliseconds()), &exit_code)) {
    launcher.Terminate(1, true);
    FAIL() << "the launcher hung";
  }
  EXPECT_EQ(0, exit_code);
  const Strings launches = BrowserCommandLines();
  ASSERT_EQ(1u, launches.size()) << "the launcher started no browser";
  EXPECT_EQ(base::FilePathCompareKey(install_folder_.Append(version()).Append(L"varnu.exe")),
            base::FilePathCompareKey(
                base::CommandLine::FromString(base::UTF8ToWide(launches[0])).GetProgram()))
      << launches[0];
}

// Uninstalling through the replaced folder's own installer leaves nothing behind once the
// uninstaller has ended, its own program and engine included.
TEST_F(ReinstallScenarioTest, AnUninstallerStartedFromTheReplacedFolderLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallTwice());
  const base::FilePath replaced = install_folder_.Append(version());
  ASSERT_TRUE(base::PathExists(replaced.Append(L"installer.exe")));
  ASSERT_EQ(1u, OldLogs().size());

  Settings* uninstall = MakeSettings(true, true);
  ASSERT_EQ(Settings::Operation::UNINSTALL, uninstall->operation());
  const Strings calls = RunBackend(uninstall, nullptr, replaced);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();

  // What the running uninstaller held goes with "k.bat", which deletes itself last.
  const base::FilePath batch_file = install_folder_.Append(L"k.bat");
  for (int i = 0; i < 600 && base::PathExists(batch_file); ++i)
    ::Sleep(50);
  EXPECT_FALSE(base::PathExists(batch_file));
  // Wine's cmd keeps the emptied install folder itself (it holds the batch file open to its end).
  EXPECT_EQ(Strings{}, base::PathExists(install_folder_) ? Tree() : Strings{}) << BackendLog();
}

}  // namespace
