// The shortcut steps of whole Installer runs with the sample package: where the copies of the
// master shortcut go, how an upgrade keeps, renames, adds and removes them, the taskbar pin, and
// what the uninstallation takes away. Pins live in the user's real taskbar-pins folder, where the
// install-folder status looks for them; the pinning and unpinning themselves are recorded.

#include <windows.h>

#include <shlobj.h>

#include <cwctype>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/installer_steps_test_util.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "gtest/gtest.h"

namespace {

using installer_test::InstallerStepsTest;
using installer_test::RunOutcome;

std::wstring PlainName() {
  return L"Varnu.lnk";
}

std::wstring VersionedName() {
  return L"Varnu " + std::to_wstring(ProductInfo::GetMajorVersion()) + L".lnk";
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return base::EqualsCaseInsensitiveASCII(a, b);
}

base::FilePath TargetOf(const base::FilePath& shortcut) {
  base::FilePath target;
  std::wstring arguments;
  EXPECT_TRUE(base::win::ResolveShortcut(shortcut, &target, &arguments)) << shortcut;
  EXPECT_EQ(L"", arguments);
  return target;
}

std::string Bytes(const base::FilePath& path) {
  std::string bytes;
  return base::ReadFileToString(path, &bytes) ? bytes : "<missing>";
}

// Which file a path names now: a copy or a new shortcut is another file, a moved one the same.
std::pair<DWORD, DWORD> FileId(const base::FilePath& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  EXPECT_TRUE(GetFileInformation(path, &info)) << path;
  return {info.nFileIndexHigh, info.nFileIndexLow};
}

// The user's taskbar pins, where the shell keeps them.
base::FilePath TaskbarPinsFolder() {
  base::FilePath roaming;
  EXPECT_TRUE(GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, &roaming, false));
  return roaming.Append(L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
}

class InstallerShortcutTest : public InstallerStepsTest {
 protected:
  void SetUp() override {
    InstallerStepsTest::SetUp();
    UseSamplePackage();
  }
  void TearDown() override {
    for (const base::FilePath& pin : planted_pins_)
      base::DeleteFile(pin);
    InstallerStepsTest::TearDown();
  }

  base::FilePath Launcher(const base::FilePath& folder) const {
    return folder.Append(L"launcher.exe");
  }

  // A taskbar pin of |target|, as the shell keeps one; named uniquely, since the folder is the
  // machine's own.
  base::FilePath PlantPin(const base::FilePath& target) {
    uint8_t random[6];
    base::RandBytes(random, sizeof(random));
    const base::FilePath pin = TaskbarPinsFolder().Append(
        L"Varnu pin " + base::ASCIIToWide(base::HexEncode(random, sizeof(random))) + L".lnk");
    EXPECT_TRUE(base::CreateDirectory(pin.DirName()));
    installer_test::MakeShortcut(pin, target);
    planted_pins_.push_back(pin);
    return pin;
  }

  // Renames the installation's shortcuts on disk and in its install log, as an earlier version
  // may have named them.
  void RenameShortcuts(const std::wstring& name) {
    const base::FilePath log_path = install_folder_.Append(L"installation_status.xml");
    InstallLog log;
    ASSERT_TRUE(InstallLogReader().ReadFromFile(&log, log_path));
    for (base::FilePath* shortcut : {&log.desktop_shortcut, &log.start_menu_shortcut}) {
      ASSERT_FALSE(shortcut->empty());
      const base::FilePath renamed = shortcut->DirName().Append(name);
      ASSERT_TRUE(base::Move(*shortcut, renamed));
      *shortcut = renamed;
    }
    ASSERT_TRUE(InstallLogWriter().WriteToFile(log, log_path));
  }

  // Makes room for the next installation's shortcuts of the same names.
  void RemoveShortcutsOf(const InstallLog& log) {
    for (const base::FilePath* shortcut :
         {&log.desktop_shortcut, &log.start_menu_shortcut, &log.quick_launch_shortcut}) {
      if (!shortcut->empty()) {
        ASSERT_TRUE(base::DeleteFile(*shortcut)) << *shortcut;
      }
    }
  }

  std::vector<base::FilePath> planted_pins_;
};

TEST_F(InstallerShortcutTest, AnInstallationCopiesOneMasterShortcutIntoEachWantedFolder) {
  const base::FilePath shell = root().Append(L"shell");
  const struct {
    const char* name;
    bool admin;
    std::wstring switches;
    base::FilePath desktop;
    base::FilePath start_menu;
  } kCases[] = {
      {"for the user", false, L"--quicklaunchshortcut=1", shell_->desktop(),
       shell_->start_menu()},
      // Quick launch is the user's also then.
      {"for all users", true, L"--allusers=1 --quicklaunchshortcut=1",
       shell.Append(L"Public Desktop"), shell.Append(L"Common Programs")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    admin_ = c.admin;
    SetSwitches(c.switches);
    pins_.clear();
    ASSERT_TRUE(base::DeletePathRecursively(shell_->quick_launch().Append(PlainName())));
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);

    const base::FilePath master = package_folder_.Append(PlainName());
    EXPECT_TRUE(SamePath(Launcher(folder).value(),
                                                       TargetOf(master).value()));
    const InstallLog& log = outcome.install_log;
    EXPECT_EQ(c.desktop.Append(PlainName()), log.desktop_shortcut);
    EXPECT_EQ(c.start_menu.Append(PlainName()), log.start_menu_shortcut);
    EXPECT_EQ(shell_->quick_launch().Append(PlainName()), log.quick_launch_shortcut);
    for (const base::FilePath* copy :
         {&log.desktop_shortcut, &log.start_menu_shortcut, &log.quick_launch_shortcut}) {
      EXPECT_EQ(Bytes(master), Bytes(*copy)) << *copy;
    }
    // Pinned from the package folder, where the helper programs are.
    ASSERT_EQ(1u, pins_.size());
    EXPECT_EQ(package_folder_, pins_[0].helper_folder);
    EXPECT_EQ(master, pins_[0].shortcut);
    EXPECT_TRUE(log.pinned);
  }
}

TEST_F(InstallerShortcutTest, APinOnlyWhenAskedForAndAFailedOneOnlyLeavesThePinOut) {
  const struct {
    const char* name;
    std::wstring switches;
    bool pin_succeeds;
    size_t pins;
  } kCases[] = {
      {"not asked for", L"--pintotaskbar=0", true, 0},
      {"failed", L"", false, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSwitches(c.switches);
    pin_succeeds_ = c.pin_succeeds;
    pins_.clear();
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(c.pins, pins_.size());
    EXPECT_FALSE(outcome.install_log.pinned);
    EXPECT_TRUE(SamePath(
        Launcher(folder).value(), TargetOf(outcome.install_log.desktop_shortcut).value()));
    RemoveShortcutsOf(outcome.install_log);
  }
}

TEST_F(InstallerShortcutTest, ANameThatIsTakenGivesEveryCopyTheVersionedName) {
  const base::FilePath taken = shell_->desktop().Append(PlainName());
  ASSERT_TRUE(base::WriteFile(taken, "another program's shortcut"));
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ(shell_->desktop().Append(VersionedName()), outcome.install_log.desktop_shortcut);
  EXPECT_EQ(shell_->start_menu().Append(VersionedName()), outcome.install_log.start_menu_shortcut);
  EXPECT_FALSE(base::PathExists(shell_->start_menu().Append(PlainName())));
  EXPECT_EQ("another program's shortcut", Bytes(taken));
  EXPECT_TRUE(base::PathExists(package_folder_.Append(VersionedName())));
}

// A run killed after it made its shortcuts and before its install log was in place leaves them
// unrecorded. The next run into the same folder replaces and records a shortcut of the plain name
// that leads to its own launcher (however the path is spelt), so that the uninstallation takes it
// away; one that leads elsewhere or carries arguments is another's and keeps its name.
TEST_F(InstallerShortcutTest, AShortcutLeftForThisInstallationIsTakenOver) {
  const struct {
    const char* name;
    // "{I}" is the case's install folder.
    const wchar_t* target;
    const wchar_t* arguments;
    bool taken_over;
  } kCases[] = {
      {"this installation's", L"{I}\\launcher.exe", L"", true},
      {"this installation's, spelt in capitals", L"{I:upper}\\LAUNCHER.EXE", L"", true},
      {"another folder's", L"{I} other\\launcher.exe", L"", false},
      {"this launcher with arguments", L"{I}\\launcher.exe", L"--incognito", false},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(L"Install " + std::to_wstring(index++));
    std::wstring target = c.target;
    std::wstring upper = folder.value();
    for (wchar_t& ch : upper)
      ch = static_cast<wchar_t>(::towupper(ch));
    base::ReplaceSubstringsAfterOffset(&target, 0, L"{I:upper}", upper);
    base::ReplaceSubstringsAfterOffset(&target, 0, L"{I}", folder.value());
    const base::FilePath left = shell_->desktop().Append(PlainName());
    base::win::ShortcutProperties properties;
    properties.target = base::FilePath(target);
    properties.arguments = c.arguments;
    ASSERT_TRUE(base::win::CreateOrUpdateShortcutLink(left, properties));
    const std::string left_bytes = Bytes(left);

    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    const InstallLog& log = outcome.install_log;
    const std::wstring name = c.taken_over ? PlainName() : VersionedName();
    EXPECT_EQ(shell_->desktop().Append(name), log.desktop_shortcut);
    EXPECT_EQ(shell_->start_menu().Append(name), log.start_menu_shortcut);
    EXPECT_TRUE(SamePath(Launcher(folder).value(), TargetOf(log.desktop_shortcut).value()));
    if (c.taken_over) {
      EXPECT_EQ(Bytes(package_folder_.Append(PlainName())), Bytes(left));
    } else {
      EXPECT_EQ(left_bytes, Bytes(left));
    }
    RemoveShortcutsOf(log);
    base::DeleteFile(left);
  }
}

// Nobody can change or replace the master shortcut while the installer pins and copies it: the
// package folder may be the user's while an elevated installer copies into everyone's folders.
TEST_F(InstallerShortcutTest, TheMasterShortcutCannotBeChangedWhileItIsPinnedAndCopied) {
  const base::FilePath elsewhere = root().Append(L"elsewhere.lnk");
  on_pin_ = [&](const base::FilePath& master) {
    base::win::ScopedHandle writer(::CreateFileW(
        master.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.is_valid());
    EXPECT_FALSE(::MoveFileW(master.value().c_str(), elsewhere.value().c_str()));
    EXPECT_FALSE(::DeleteFileW(master.value().c_str()));
  };
  // A file of the master's name that was there before is replaced.
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(PlainName()), "planted"));
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  ASSERT_EQ(1u, pins_.size());
  EXPECT_EQ(Bytes(package_folder_.Append(PlainName())),
            Bytes(outcome.install_log.desktop_shortcut));
  EXPECT_FALSE(base::PathExists(elsewhere));
}

TEST_F(InstallerShortcutTest, ACopyOnlyRunMakesAndChangesNoShortcut) {
  // Another program's shortcut, of the name the installer would use.
  const base::FilePath other = shell_->desktop().Append(PlainName());
  installer_test::MakeShortcut(other, root().Append(L"other.exe"));
  const std::wstring before = transactions_test::SnapshotFolder(root().Append(L"shell"));
  InstallPackage(install_folder_, L"--copyonly=1 --quicklaunchshortcut=1 --pintotaskbar=1");
  // The upgrade of a copy-only installation is one too.
  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_TRUE(upgrade.install_log.copy_only);
  EXPECT_EQ(before, transactions_test::SnapshotFolder(root().Append(L"shell")));
  EXPECT_FALSE(base::PathExists(package_folder_.Append(PlainName())));
  EXPECT_TRUE(pins_.empty());
}

TEST_F(InstallerShortcutTest, AnUpgradeKeepsShortcutsOfThePlainNameWhereTheyAre) {
  const InstallLog installed = InstallPackage(install_folder_);
  const auto desktop_id = FileId(installed.desktop_shortcut);
  const auto start_menu_id = FileId(installed.start_menu_shortcut);
  const base::FilePath master = package_folder_.Append(PlainName());
  ASSERT_TRUE(base::DeleteFile(master));

  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_EQ(installed.desktop_shortcut, upgrade.install_log.desktop_shortcut);
  EXPECT_EQ(installed.start_menu_shortcut, upgrade.install_log.start_menu_shortcut);
  // The same files: nothing was copied over them.
  EXPECT_EQ(desktop_id, FileId(upgrade.install_log.desktop_shortcut));
  EXPECT_EQ(start_menu_id, FileId(upgrade.install_log.start_menu_shortcut));
  // The master is built all the same.
  EXPECT_TRUE(base::PathExists(master));
}

// Shortcuts that carried a version number move to the versioned name of the new version, those of
// another name (a renamed product, another edition) to the plain name; moved, not built anew.
TEST_F(InstallerShortcutTest, AnUpgradeRenamesShortcutsOfAnotherName) {
  const struct {
    std::wstring old_name;
    std::wstring new_name;
  } kCases[] = {
      {L"Varnu 12.lnk", VersionedName()},
      {L"Zorvi Quietbay.lnk", PlainName()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.old_name);
    const base::FilePath folder = root().Append(c.old_name);
    InstallPackage(folder);
    install_folder_ = folder;
    RenameShortcuts(c.old_name);
    const base::FilePath old_desktop = shell_->desktop().Append(c.old_name);
    const auto desktop_id = FileId(old_desktop);

    const RunOutcome upgrade = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(upgrade.succeeded);
    EXPECT_EQ(shell_->desktop().Append(c.new_name), upgrade.install_log.desktop_shortcut);
    EXPECT_EQ(shell_->start_menu().Append(c.new_name), upgrade.install_log.start_menu_shortcut);
    EXPECT_FALSE(base::PathExists(old_desktop));
    EXPECT_FALSE(base::PathExists(shell_->start_menu().Append(c.old_name)));
    EXPECT_EQ(desktop_id, FileId(upgrade.install_log.desktop_shortcut));
    RemoveShortcutsOf(upgrade.install_log);
  }
}

TEST_F(InstallerShortcutTest, AnUpgradeAddsTheShortcutsNowWantedAndRemovesTheOthers) {
  const InstallLog installed = InstallPackage(install_folder_);
  SetSwitches(L"--desktopshortcut=0 --quicklaunchshortcut=1");
  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_TRUE(upgrade.install_log.desktop_shortcut.empty());
  EXPECT_FALSE(base::PathExists(installed.desktop_shortcut));
  EXPECT_EQ(installed.start_menu_shortcut, upgrade.install_log.start_menu_shortcut);
  EXPECT_EQ(shell_->quick_launch().Append(PlainName()), upgrade.install_log.quick_launch_shortcut);
  EXPECT_TRUE(SamePath(
      Launcher(install_folder_).value(), TargetOf(upgrade.install_log.quick_launch_shortcut).value()));
}

TEST_F(InstallerShortcutTest, AnUpgradeUnpinsRepinsOrKeepsThePinAsAskedFor) {
  struct Case {
    const char* name;
    // What the existing pin leads to; empty: no pin.
    std::wstring pinned_target;
    std::wstring switches;
    bool autoupdate;
    bool rename;
    size_t unpins;
    size_t pins;
    bool pinned;
  };
  const std::wstring subfolder = base::UTF8ToWide(ProductInfo::GetVersion());
  const Case kCases[] = {
      {"no pin yet", L"", L"", false, false, 0, 1, true},
      {"no pin yet, in the background", L"", L"--pintotaskbar=1", true, false, 0, 0, false},
      {"a pin no longer wanted", L"launcher.exe", L"--pintotaskbar=0", false, false, 1, 0, false},
      {"a pin of the browser itself", subfolder + L"\\varnu.exe", L"", false, false, 1, 1, true},
      {"a pin kept while shortcuts are renamed", L"launcher.exe", L"", false, true, 0, 0, true},
      {"a pin kept", L"launcher.exe", L"", false, false, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    InstallPackage(folder);
    install_folder_ = folder;
    if (c.rename)
      RenameShortcuts(L"Varnu 12.lnk");
    base::FilePath pin;
    if (!c.pinned_target.empty())
      pin = PlantPin(folder.Append(c.pinned_target));
    pins_.clear();
    unpins_.clear();
    SetSwitches(c.switches);

    const RunOutcome upgrade = RunInstaller(MakeSettings(folder, {.autoupdate = c.autoupdate}));
    ASSERT_TRUE(upgrade.succeeded);
    ASSERT_EQ(c.unpins, unpins_.size());
    if (c.unpins) {
      EXPECT_EQ(pin, unpins_[0].shortcut);
      EXPECT_TRUE(unpins_[0].existed);
      EXPECT_FALSE(base::PathExists(pin));
    } else if (!pin.empty()) {
      EXPECT_TRUE(base::PathExists(pin));
    }
    EXPECT_EQ(c.pins, pins_.size());
    EXPECT_EQ(c.pinned, upgrade.install_log.pinned);
    base::DeleteFile(pin);
    RemoveShortcutsOf(upgrade.install_log);
  }
}

TEST_F(InstallerShortcutTest, AnUninstallationUnpinsAndRemovesTheInstallationsShortcutsOnly) {
  const InstallLog installed = InstallPackage(install_folder_, L"--quicklaunchshortcut=1");
  const base::FilePath pin = PlantPin(Launcher(install_folder_));
  const base::FilePath waiting = shell_->start_menu().Append(L"Varnu Software");
  ASSERT_TRUE(base::CreateDirectory(waiting));
  ASSERT_TRUE(base::WriteFile(waiting.Append(PlainName()), "waiting"));
  const base::FilePath other = shell_->desktop().Append(L"Other.lnk");
  installer_test::MakeShortcut(other, root().Append(L"other.exe"));

  ASSERT_TRUE(RunInstaller(MakeSettings(install_folder_, {.uninstall = true})).succeeded);
  // Unpinned while the pin was still there, then removed.
  ASSERT_EQ(1u, unpins_.size());
  EXPECT_EQ(pin, unpins_[0].shortcut);
  EXPECT_TRUE(unpins_[0].existed);
  EXPECT_FALSE(base::PathExists(pin));
  for (const base::FilePath* shortcut : {&installed.desktop_shortcut,
                                         &installed.start_menu_shortcut,
                                         &installed.quick_launch_shortcut}) {
    EXPECT_FALSE(shortcut->empty());
    EXPECT_FALSE(base::PathExists(*shortcut)) << *shortcut;
  }
  EXPECT_FALSE(base::PathExists(waiting));
  EXPECT_TRUE(base::PathExists(other));
}

// The same version installed again over shortcuts of the versioned name: each has the name it
// would be moved to, and stays as it is, without a move onto itself (which fails and is logged as
// an error).
TEST_F(InstallerShortcutTest, AReinstallationKeepsVersionedShortcutsWithoutMovingThem) {
  const base::FilePath taken = shell_->desktop().Append(PlainName());
  installer_test::MakeShortcut(taken, root().Append(L"other.exe"));
  const InstallLog installed = InstallPackage(install_folder_);
  ASSERT_EQ(shell_->desktop().Append(VersionedName()), installed.desktop_shortcut);
  ASSERT_EQ(shell_->start_menu().Append(VersionedName()), installed.start_menu_shortcut);
  const auto desktop_id = FileId(installed.desktop_shortcut);
  const auto start_menu_id = FileId(installed.start_menu_shortcut);

  ipc_test::LogCapture log;
  const RunOutcome reinstall = RunInstaller(MakeSettings());
  ASSERT_TRUE(reinstall.succeeded);
  // Neither tried nor failed.
  const std::string move = "Moving " + installed.desktop_shortcut.AsUTF8Unsafe();
  EXPECT_EQ(0u, log.Count(logging::LOGGING_INFO, move)) << log.All();
  EXPECT_EQ(0u, log.Count(logging::LOGGING_ERROR, "File copy failed")) << log.All();
  EXPECT_EQ(installed.desktop_shortcut, reinstall.install_log.desktop_shortcut);
  EXPECT_EQ(installed.start_menu_shortcut, reinstall.install_log.start_menu_shortcut);
  EXPECT_EQ(desktop_id, FileId(reinstall.install_log.desktop_shortcut));
  EXPECT_EQ(start_menu_id, FileId(reinstall.install_log.start_menu_shortcut));
  EXPECT_TRUE(SamePath(root().Append(L"other.exe").value(), TargetOf(taken).value()));
}

// A log that names another product's shortcut (in a folder where the installation's own lie) is the
// installation's all the same: its upgrade and its uninstallation run, and neither moves nor
// deletes that shortcut, which does not lead to the installation.
TEST_F(InstallerShortcutTest, AnUpgradeAndAnUninstallationLeaveAnotherProductsShortcutAlone) {
  const base::FilePath log_path = install_folder_.Append(L"installation_status.xml");
  const base::FilePath other = shell_->desktop().Append(L"Other Product.lnk");
  installer_test::MakeShortcut(other, root().Append(L"other.exe"));
  const auto other_id = FileId(other);
  // The log names it in place of the installation's own desktop shortcut, which is gone.
  const auto log_other = [&] {
    InstallLog log;
    ASSERT_TRUE(InstallLogReader().ReadFromFile(&log, log_path));
    if (!log.desktop_shortcut.empty()) {
      ASSERT_TRUE(base::DeleteFile(log.desktop_shortcut));
    }
    log.desktop_shortcut = other;
    ASSERT_TRUE(InstallLogWriter().WriteToFile(log, log_path));
  };
  const InstallLog installed = InstallPackage(install_folder_);
  ASSERT_NO_FATAL_FAILURE(log_other());

  Settings* upgrade_settings = MakeSettings();
  ASSERT_EQ(Settings::Operation::UPGRADE, upgrade_settings->operation());
  const RunOutcome upgrade = RunInstaller(upgrade_settings);
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_EQ(other_id, FileId(other));
  EXPECT_TRUE(SamePath(root().Append(L"other.exe").value(), TargetOf(other).value()));
  EXPECT_TRUE(upgrade.install_log.desktop_shortcut.empty());
  EXPECT_FALSE(base::PathExists(shell_->desktop().Append(PlainName())));
  EXPECT_EQ(installed.start_menu_shortcut, upgrade.install_log.start_menu_shortcut);

  ASSERT_NO_FATAL_FAILURE(log_other());
  Settings* uninstall_settings = MakeSettings(install_folder_, {.uninstall = true});
  ASSERT_EQ(Settings::Operation::UNINSTALL, uninstall_settings->operation());
  EXPECT_TRUE(RunInstaller(uninstall_settings).succeeded);
  EXPECT_EQ(other_id, FileId(other));
  EXPECT_FALSE(base::PathExists(installed.start_menu_shortcut));
}

}  // namespace
