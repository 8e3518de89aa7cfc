// The shortcuts of an installation of the sample package through an upgrade, a reinstallation of
// the same version and the uninstallation, by the real installer runner with the real host as the
// backend: a logged shortcut of another name is renamed when it leads to the installation, and
// neither moved nor deleted when it leads elsewhere.

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"

namespace {

using backend_scenario::Strings;

base::FilePath KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return base::FilePath();
  return base::FilePath(path);
}

base::FilePath Desktop() {
  return KnownFolder(CSIDL_DESKTOPDIRECTORY);
}

base::FilePath StartMenu() {
  return KnownFolder(CSIDL_PROGRAMS);
}

std::wstring VersionedName() {
  return L"Varnu " + std::to_wstring(ProductInfo::GetMajorVersion()) + L".lnk";
}

base::FilePath TargetOf(const base::FilePath& shortcut) {
  base::FilePath target;
  EXPECT_TRUE(base::win::ResolveShortcut(shortcut, &target, nullptr)) << shortcut.value();
  return target;
}

bool SamePath(const base::FilePath& a, const base::FilePath& b) {
  return base::FilePathCompareKey(a) == base::FilePathCompareKey(b);
}

// Which file a path names now: a moved file is the same, a copy or a new shortcut another.
std::pair<DWORD, DWORD> FileId(const base::FilePath& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  EXPECT_TRUE(GetFileInformation(path, &info)) << path.value();
  return {info.nFileIndexHigh, info.nFileIndexLow};
}

class ShortcutScenarioTest : public backend_scenario::BackendScenarioTest {
 protected:
  void TearDown() override {
    for (const base::FilePath& shortcut : foreign_shortcuts_)
      base::DeleteFile(shortcut);
    BackendScenarioTest::TearDown();
  }

  base::FilePath log_path() const { return install_folder_.Append(L"installation_status.xml"); }

  // Runs the backend of |settings| (from |program_folder|, the package when empty) to a successful
  // end.
  void Run(Settings* settings, const base::FilePath& program_folder = base::FilePath()) {
    const Strings calls = RunBackend(settings, nullptr, program_folder);
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ("OnInstallerTerminated(1)", calls.back())
        << testing::PrintToString(calls) << BackendLog();
  }

  // Installs the sample package with its desktop and start-menu shortcuts.
  InstallLog Install() {
    CopySamplePackage();
    Run(MakeSettings());
    const InstallLog log = ReadInstallLog(log_path());
    EXPECT_FALSE(log.desktop_shortcut.empty());
    EXPECT_FALSE(log.start_menu_shortcut.empty());
    return log;
  }

  // Runs the upgrade of the installation (it must be taken for one) to its end; its log.
  InstallLog Upgrade() {
    Settings* settings = MakeSettings();
    EXPECT_EQ(Settings::Operation::UPGRADE, settings->operation());
    Run(settings);
    return ReadInstallLog(log_path());
  }

  // Uninstalls through the installer of the installed version, as the launcher starts it, and waits
  // until the batch file that takes away what the running uninstaller held is done.
  void Uninstall() {
    const base::FilePath uninstaller = InstalledVersionFolder();
    Settings* settings = MakeSettings(true, true);
    ASSERT_EQ(Settings::Operation::UNINSTALL, settings->operation());
    ASSERT_NO_FATAL_FAILURE(Run(settings, uninstaller));
    const base::FilePath batch_file = install_folder_.Append(L"k.bat");
    for (int i = 0; i < 600 && base::PathExists(batch_file); ++i)
      ::Sleep(50);
    EXPECT_FALSE(base::PathExists(batch_file));
  }

  // A shortcut of another product in |folder|, taken away at the end of the case.
  base::FilePath MakeForeignShortcut(const base::FilePath& folder, const std::wstring& name) {
    const base::FilePath program = temp_.GetPath().Append(L"Other Product\\other.exe");
    EXPECT_TRUE(base::CreateDirectory(program.DirName()));
    EXPECT_TRUE(base::WriteFile(program, "other"));
    const base::FilePath shortcut = folder.Append(name);
    base::win::ShortcutProperties properties;
    properties.target = program;
    EXPECT_TRUE(base::win::CreateOrUpdateShortcutLink(shortcut, properties)) << shortcut.value();
    foreign_shortcuts_.push_back(shortcut);
    return shortcut;
  }

  base::FilePath OtherProgram() const {
    return temp_.GetPath().Append(L"Other Product\\other.exe");
  }

  void WriteLog(const InstallLog& log) {
    ASSERT_TRUE(InstallLogWriter().WriteToFile(log, log_path()));
  }

  // The installation's log names "Other Product.lnk" on the desktop (a shortcut to another
  // program) in place of its own desktop shortcut, which is gone.
  base::FilePath LogAnotherProductsShortcut(InstallLog log) {
    const base::FilePath other = MakeForeignShortcut(Desktop(), L"Other Product.lnk");
    EXPECT_TRUE(base::DeleteFile(log.desktop_shortcut));
    log.desktop_shortcut = other;
    WriteLog(log);
    return other;
  }

  std::vector<base::FilePath> foreign_shortcuts_;
};

// Shortcuts named for another product name (a renamed product, another edition in the same
// folder) that lead to the installation are the installation's: the upgrade moves them to the
// current name, and builds no second shortcut beside them.
TEST_F(ShortcutScenarioTest, AnUpgradeMovesShortcutsOfAnotherProductNameToTheCurrentName) {
  InstallLog log = Install();
  for (base::FilePath* shortcut : {&log.desktop_shortcut, &log.start_menu_shortcut}) {
    const base::FilePath renamed = shortcut->DirName().Append(L"Zorvi Quietbay.lnk");
    ASSERT_TRUE(base::Move(*shortcut, renamed));
    foreign_shortcuts_.push_back(renamed);
    *shortcut = renamed;
  }
  WriteLog(log);
  const auto desktop_id = FileId(log.desktop_shortcut);

  const InstallLog upgraded = Upgrade();
  EXPECT_EQ(Desktop().Append(L"Varnu.lnk"), upgraded.desktop_shortcut);
  EXPECT_EQ(StartMenu().Append(L"Varnu.lnk"), upgraded.start_menu_shortcut);
  // Moved, not built anew.
  EXPECT_EQ(desktop_id, FileId(upgraded.desktop_shortcut));
  for (const base::FilePath& folder : {Desktop(), StartMenu()}) {
    EXPECT_FALSE(base::PathExists(folder.Append(L"Zorvi Quietbay.lnk"))) << folder.value();
    EXPECT_FALSE(base::PathExists(folder.Append(VersionedName()))) << folder.value();
    EXPECT_TRUE(SamePath(install_folder_.Append(L"launcher.exe"),
                         TargetOf(folder.Append(L"Varnu.lnk"))));
  }
}

// A logged shortcut that leads elsewhere is not the installation's: the upgrade neither moves nor
// deletes it.
TEST_F(ShortcutScenarioTest, AnUpgradeLeavesALoggedShortcutOfAnotherProductAlone) {
  const InstallLog installed = Install();
  const base::FilePath other = LogAnotherProductsShortcut(installed);
  const auto other_id = FileId(other);

  const InstallLog upgraded = Upgrade();
  EXPECT_EQ(other_id, FileId(other));
  EXPECT_TRUE(SamePath(OtherProgram(), TargetOf(other)));
  // The installation had no desktop shortcut of its own any more, and gets none.
  EXPECT_TRUE(upgraded.desktop_shortcut.empty()) << upgraded.desktop_shortcut.value();
  EXPECT_FALSE(base::PathExists(Desktop().Append(L"Varnu.lnk")));
  EXPECT_EQ(installed.start_menu_shortcut, upgraded.start_menu_shortcut);
}

// Nor does the uninstallation delete it; the installation's own shortcuts go.
TEST_F(ShortcutScenarioTest, AnUninstallationLeavesALoggedShortcutOfAnotherProductAlone) {
  const InstallLog installed = Install();
  const base::FilePath other = LogAnotherProductsShortcut(installed);
  const auto other_id = FileId(other);

  ASSERT_NO_FATAL_FAILURE(Uninstall());
  EXPECT_EQ(other_id, FileId(other));
  EXPECT_TRUE(SamePath(OtherProgram(), TargetOf(other)));
  EXPECT_FALSE(base::PathExists(installed.start_menu_shortcut));
  EXPECT_FALSE(base::PathExists(install_folder_.Append(L"installation_status.xml")));
}

// The same version installed again over shortcuts of the versioned name (the plain one is another
// program's): each has the name it would be moved to already and stays as it is; no move onto
// itself, which fails and is logged as an error.
TEST_F(ShortcutScenarioTest, AReinstallationKeepsShortcutsOfTheVersionedNameInPlace) {
  const base::FilePath taken = MakeForeignShortcut(Desktop(), L"Varnu.lnk");
  const InstallLog installed = Install();
  ASSERT_EQ(Desktop().Append(VersionedName()), installed.desktop_shortcut);
  ASSERT_EQ(StartMenu().Append(VersionedName()), installed.start_menu_shortcut);
  const auto desktop_id = FileId(installed.desktop_shortcut);

  const InstallLog reinstalled = Upgrade();
  EXPECT_EQ(installed.desktop_shortcut, reinstalled.desktop_shortcut);
  EXPECT_EQ(installed.start_menu_shortcut, reinstalled.start_menu_shortcut);
  EXPECT_EQ(desktop_id, FileId(reinstalled.desktop_shortcut));
  EXPECT_TRUE(SamePath(OtherProgram(), TargetOf(taken)));
  // Neither tried nor failed.
  const std::string log = BackendLog();
  EXPECT_EQ(std::string::npos, log.find("Moving " + installed.desktop_shortcut.AsUTF8Unsafe()))
      << log;
  EXPECT_EQ(std::string::npos, log.find("File copy failed")) << log;
}

}  // namespace
