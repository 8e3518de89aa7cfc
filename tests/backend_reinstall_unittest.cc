// The sample package installed a second time over an installation of the same version, through the
// real installer runner by the real host as the backend, and uninstalled through the installer of
// the version folder that the second installation replaced.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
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

  // Installs the sample package twice, |hold| (below the install folder) held open during the
  // second run when it is not empty.
  void InstallTwice(const std::wstring& hold = std::wstring()) {
    CopySamplePackage();
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_TRUE(base::PathExists(install_folder_.Append(version()).Append(L"varnu.exe")));
    if (!hold.empty())
      HoldFile(install_folder_.Append(hold));
    ASSERT_EQ(Settings::Operation::UPGRADE, MakeSettings()->operation());
    ASSERT_NO_FATAL_FAILURE(Install());
    EXPECT_EQ(version() + L"_0", ReadInstallLog(install_folder_.Append(
                                                    L"installation_status.xml"))
                                     .subfolder);
    ASSERT_TRUE(base::PathExists(install_folder_.Append(version() + L"_0\\varnu.exe")));
  }
};

// The second installation of a version has the same files as the first: the first's folder goes
// with its log, and only the new one is left.
TEST_F(ReinstallScenarioTest, TheReplacedFolderOfTheSameVersionGoes) {
  ASSERT_NO_FATAL_FAILURE(InstallTwice());
  EXPECT_FALSE(base::PathExists(install_folder_.Append(version()))) << BackendLog();
  EXPECT_TRUE(OldLogs().empty());
  for (const std::string& name : Tree()) {
    EXPECT_TRUE(name.rfind(base::WideToUTF8(version()), 0) != 0 ||
                name.rfind(base::WideToUTF8(version() + L"_0"), 0) == 0)
        << name;
  }
}

// A browser still running from the replaced folder keeps it whole, with its log, for the next
// upgrade; uninstalling through that folder's own installer leaves nothing behind once the
// uninstaller has ended, its own program and engine included.
TEST_F(ReinstallScenarioTest, AnUninstallerStartedFromTheReplacedFolderLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallTwice(version() + L"\\varnu.exe"));
  const base::FilePath replaced = install_folder_.Append(version());
  for (const wchar_t* name : {L"installer.exe", L"palvert.dll", L"varnu.exe"})
    EXPECT_TRUE(base::PathExists(replaced.Append(name))) << name;
  ASSERT_EQ(1u, OldLogs().size());
  EndProcesses();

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
