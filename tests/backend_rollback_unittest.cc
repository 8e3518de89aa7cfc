// A failure at any step of an installation, an upgrade or an uninstallation leaves the machine as
// it was: the user's registry and the folders that the installer writes are byte for byte what
// they were before. The test edition of the engine breaks the step at a chosen position; one case
// fails for real, on a file that a running process holds.

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario_util.h"

namespace {

using backend_scenario::Strings;
namespace snapshot = machine_snapshot;

base::FilePath KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return base::FilePath();
  return base::FilePath(path);
}

class RollbackTest : public backend_scenario::BackendScenarioTest {
 protected:
  void SetUp() override {
    BackendScenarioTest::SetUp();
    // The sample package with the test edition's host, which breaks a step on request.
    CopySamplePackage();
    for (const wchar_t* name : {L"installer.exe", L"palvert.dll"}) {
      ASSERT_TRUE(base::CopyFile(scenario::EditionDir("varnu_test_facts").Append(name),
                                 package_.Append(name)));
    }
  }

  // Everything that an installer run may change: the registry subtrees that it writes in the
  // user's hive (one view: the user's hive has no 32-bit one of its own) and the machine's, the
  // shortcut folders (Quick Launch without the taskbar's pins below it, which other tests plant
  // meanwhile), the folder that holds the install folder and the task folders. Only these: other
  // tests change other parts of the prefix while this one runs.
  snapshot::Snapshot Take() const {
    std::vector<snapshot::FolderRoot> folders;
    for (const base::FilePath& folder : backend_scenario::ShortcutFolders())
      folders.push_back({folder, folder.BaseName().value() != L"Quick Launch"});
    folders.push_back({install_folder_.DirName()});
    folders.push_back({KnownFolder(CSIDL_WINDOWS).Append(L"Tasks")});
    folders.push_back({KnownFolder(CSIDL_SYSTEM).Append(L"Tasks")});
    std::vector<snapshot::RegistryRoot> keys;
    for (const wchar_t* key :
         {L"Software\\Classes", L"Software\\Clients", L"Software\\RegisteredApplications",
          L"Software\\Varnu Software",
          L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths",
          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
          L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags"}) {
      keys.push_back({HKEY_CURRENT_USER, key});
    }
    keys.push_back({HKEY_LOCAL_MACHINE, L"Software\\Varnu Software"});
    keys.push_back(
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Schedule"});
    snapshot::Snapshot snapshot = snapshot::Take(keys, folders);
    // Nor the pins' folder itself: in a new prefix the first test that plants a pin makes it.
    for (const snapshot::FolderRoot& root : folders) {
      if (!root.recursive)
        snapshot.erase("folder " + base::WideToUTF8(root.path.Append(L"User Pinned").value()));
    }
    return snapshot;
  }

  // Runs the operation (|operation| of the Settings, uninstalling when |uninstall|) and expects it
  // to fail with |error| and to leave the machine as it was.
  void ExpectFailureTakenBack(bool uninstall, Settings::Operation operation,
                              const std::string& error) {
    const snapshot::Snapshot before = Take();
    // Silent: an uninstallation shows no survey. The uninstaller is the installed version's
    // installer.
    Settings* settings = MakeSettings(true, uninstall);
    ASSERT_EQ(operation, settings->operation());
    const Strings calls =
        RunBackend(settings, nullptr, uninstall ? InstalledVersionFolder() : base::FilePath());
    ASSERT_GE(calls.size(), 2u) << BackendLog();
    EXPECT_EQ(error, calls[calls.size() - 2]) << BackendLog();
    EXPECT_EQ("OnInstallerTerminated(0)", calls.back());
    EXPECT_EQ("", snapshot::Differences(before, Take()));
  }

  // The same with the step at each position of the operation's |steps| broken in turn.
  void ExpectEveryBreakTakenBack(bool uninstall, Settings::Operation operation, size_t steps) {
    const int code = uninstall ? 37056 : 37055;
    for (size_t position = 0; position < steps; ++position) {
      SCOPED_TRACE("step " + std::to_string(position));
      ASSERT_TRUE(::SetEnvironmentVariableW(
          backend_scenario::kFactsVariable, (L"break_step=" + std::to_wstring(position)).c_str()));
      ExpectFailureTakenBack(uninstall, operation,
                             "OnError(" + std::to_string(code) + ",,Step " +
                                 std::to_string(position) + " broke on request)");
      ::SetEnvironmentVariableW(backend_scenario::kFactsVariable, nullptr);
    }
  }
};

TEST_F(RollbackTest, AFailureAtAnyStepOfAnInstallationTakesEverythingBack) {
  ExpectEveryBreakTakenBack(false, Settings::Operation::INSTALL, 11);
  EXPECT_FALSE(base::PathExists(install_folder_));
}

// One installation serves the upgrades and uninstallations that fail, since each leaves it as it
// was.
TEST_F(RollbackTest, AFailureAtAnyStepOfAnUpgradeOrUninstallationTakesEverythingBack) {
  ASSERT_EQ("OnInstallerTerminated(1)", RunBackend(MakeSettings()).back()) << BackendLog();
  // An upgrade before makes a version that a later upgrade removes, with its log.
  ASSERT_EQ("OnInstallerTerminated(1)", RunBackend(MakeSettings()).back()) << BackendLog();
  ASSERT_TRUE(base::DirectoryExists(install_folder_.Append(L"old_status")));

  {
    SCOPED_TRACE("upgrade");
    ExpectEveryBreakTakenBack(false, Settings::Operation::UPGRADE, 15);
  }
  {
    SCOPED_TRACE("uninstallation");
    ExpectEveryBreakTakenBack(true, Settings::Operation::UNINSTALL, 6);
  }
}

// Real failures: the install log is held open by another process (which may still read it), so
// that an upgrade cannot write its new one and an uninstallation cannot remove it.
class HeldInstallLogTest : public RollbackTest {
 protected:
  void SetUp() override {
    RollbackTest::SetUp();
    ASSERT_EQ("OnInstallerTerminated(1)", RunBackend(MakeSettings()).back()) << BackendLog();
    HoldFile(install_folder_.Append(L"installation_status.xml"), true);
  }
};

TEST_F(HeldInstallLogTest, AnUpgradeFailsAndTakesEverythingBack) {
  ExpectFailureTakenBack(false, Settings::Operation::UPGRADE,
                         "OnError(37055,,Failed saving the installation status)");
}

TEST_F(HeldInstallLogTest, AnUninstallationFailsAndTakesEverythingBack) {
  ExpectFailureTakenBack(true, Settings::Operation::UNINSTALL,
                         "OnError(37056,,Failed to remove installation status file)");
}

}  // namespace
