// The processes that a backend starts "elevated" when the user may not do the installation
// alone, driven through the real installer runner: the folder-permission process (and its relay
// form while the package is still on its way), the elevated instance, and a refused elevation.
// The test edition of the engine takes the user (no administrator, or one behind a limited
// token), a folder that the user may not write and a refused prompt from VN_TEST_SYSTEM_FACTS,
// which every process of the chain inherits; Wine starts an elevated process without a prompt.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/time/time.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/cleanup_batch.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/system_facts_from_environment.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/scenario_util.h"

namespace {

using backend_scenario::LastInstallPath;
using backend_scenario::Strings;

constexpr char kPermissionProcessFailed[] =
    "OnError(37055,,The process for giving us write permission to the installer folder didn't "
    "complete successfully)";
// Logged by the backend just before it starts the folder-permission process.
constexpr char kStartingPermissionProcess[] =
    "Need temporary write permissions from administrative user";
constexpr wchar_t kUacPolicyKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

class ElevationChainTest : public backend_scenario::BackendScenarioTest {
 protected:
  void SetUp() override {
    // Read first: TearDown puts it back however far the set-up got.
    base::win::RegKey policy(HKEY_LOCAL_MACHINE, kUacPolicyKey, KEY_ALL_ACCESS);
    had_uac_value_ = policy.ReadValueDW(L"EnableLUA", &uac_value_) == ERROR_SUCCESS;
    BackendScenarioTest::SetUp();
    // The sample package with the test edition's host, which takes the facts.
    CopySamplePackage();
    for (const wchar_t* name : {L"installer.exe", L"palvert.dll"}) {
      ASSERT_TRUE(base::CopyFile(scenario::EditionDir("varnu_test_facts").Append(name),
                                 package_.Append(name)));
    }
    user_ = GetProcessUserSidString();
    ASSERT_FALSE(user_.empty());
    package_installer_log_ = temp_.GetPath().Append(L"package_installer.txt");
    // Wine's prefix has user account control switched off; Windows has it on from the start.
    SetUac(true);
  }

  void TearDown() override {
    base::PathService::RemoveOverride(base::FILE_EXE);
    ::SetEnvironmentVariableW(L"VN_STAND_IN_LOG_INSTALLER", nullptr);
    base::win::RegKey(HKEY_CURRENT_USER, kGrantedFoldersKey, KEY_ALL_ACCESS)
        .DeleteValue(base::FilePathCompareKey(install_folder_).c_str());
    base::win::RegKey policy(HKEY_LOCAL_MACHINE, kUacPolicyKey, KEY_ALL_ACCESS);
    if (had_uac_value_)
      policy.WriteValue(L"EnableLUA", uac_value_);
    else
      policy.DeleteValue(L"EnableLUA");
    BackendScenarioTest::TearDown();
  }

  static void SetUac(bool on) {
    ASSERT_EQ(ERROR_SUCCESS,
              base::win::RegKey(HKEY_LOCAL_MACHINE, kUacPolicyKey, KEY_ALL_ACCESS)
                  .WriteValue(L"EnableLUA", on ? DWORD{1} : DWORD{0}));
  }

  // The facts of the processes started from now on.
  static void SetFacts(const std::wstring& facts) {
    ASSERT_TRUE(::SetEnvironmentVariableW(backend_scenario::kFactsVariable, facts.c_str()));
  }
  // A user who is no administrator (|linked_admin|: one behind a limited token) and may not write
  // into the folder that holds the install folder, like the machine's program folder.
  std::wstring DeniedFolderFacts(bool linked_admin) const {
    return std::wstring(L"admin=0;linked_admin=") + (linked_admin ? L"1" : L"0") +
           L";denied=" + install_folder_.DirName().value();
  }

  // The package's "installer.exe" replaced by the stand-in, which writes down how it was started.
  void PutStandInAsPackageInstaller() {
    ASSERT_TRUE(base::CopyFile(scenario::BinDir().Append(L"test_stand_in_program.exe"),
                               package_.Append(L"installer.exe")));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_STAND_IN_LOG_INSTALLER",
                                          package_installer_log_.value().c_str()));
  }
  std::vector<std::string> PackageInstallerCommandLines() const {
    std::string text;
    base::ReadFileToString(package_installer_log_, &text);
    return base::SplitString(text, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  }

  // The install folder made beforehand, which the user only reads (its files and subfolders
  // too); its access list.
  std::wstring MakeReadOnlyInstallFolder() {
    EXPECT_TRUE(base::CreateDirectory(install_folder_));
    PSECURITY_DESCRIPTOR raw = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)", SDDL_REVISION_1, &raw, nullptr));
    base::win::ScopedLocalAlloc descriptor(raw);
    EXPECT_TRUE(
        ::SetFileSecurityW(install_folder_.value().c_str(), DACL_SECURITY_INFORMATION, raw));
    return AccessList();
  }

  // The install folder's access list as text.
  std::wstring AccessList() const { return scenario::FolderAccessList(install_folder_); }

  // Whether the test edition still counts the install folder as opened to the user by a
  // folder-permission process.
  bool GrantRecorded() const {
    base::win::RegKey key;
    return key.Open(HKEY_CURRENT_USER, kGrantedFoldersKey, KEY_READ) == ERROR_SUCCESS &&
           key.HasValue(base::FilePathCompareKey(install_folder_).c_str());
  }

  // Waits until the folder-permission process, which outlives the backend, has let go of the
  // grant. False when it does not.
  bool WaitForGrantUndone() const {
    const base::TimeTicks deadline = base::TimeTicks::Now() + backend_scenario::kTimeout;
    while (GrantRecorded()) {
      if (base::TimeTicks::Now() > deadline)
        return false;
      ::Sleep(50);
    }
    return true;
  }

  // Starts the installation of |settings| while the package is still being fetched: the backend
  // is the running program (the test edition's host, outside the package) with "wait-for-package".
  // Once the backends' logs show |log_line|, |action| runs; the calls are those that the runner's
  // observers hear until the backend's end.
  Strings RunWaitingBackend(Settings* settings, const std::string& log_line,
                            const std::function<void(InstallerRunner*)>& action) {
    EXPECT_TRUE(base::PathService::Override(
        base::FILE_EXE, scenario::EditionDir("varnu_test_facts").Append(L"installer.exe")));
    InstallerRunner runner(package_, base::FilePath());
    backend_scenario::Observer observer;
    runner.AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    EXPECT_TRUE(runner.Start(settings));
    // The package-ready event lives while this process holds it, whatever the runner does.
    package_ready_.Set(::OpenEventW(SYNCHRONIZE, FALSE,
                                    GetPackageReadyEventName(install_folder_).c_str()));
    EXPECT_TRUE(package_ready_.is_valid());

    const base::TimeTicks deadline = base::TimeTicks::Now() + backend_scenario::kTimeout;
    bool acted = false;
    std::function<void()> poll = [&] {
      if (BackendLog().find(log_line) != std::string::npos) {
        acted = true;
        action(&runner);
        return;
      }
      if (base::TimeTicks::Now() > deadline)
        return;
      executor_.task_runner()->PostDelayedTask(FROM_HERE, base::BindOnce([&] { poll(); }),
                                               base::TimeDelta::FromMilliseconds(20));
    };
    executor_.task_runner()->PostTask(FROM_HERE, base::BindOnce([&] { poll(); }));
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                             backend_scenario::kTimeout * 2);
    run_loop.Run();
    EXPECT_TRUE(acted) << "no \"" << log_line << "\" in the logs:\n" << BackendLog();
    EXPECT_TRUE(runner.WaitForBackendEnd(backend_scenario::kTimeout));
    runner.RemoveObserver(&observer);
    return observer.calls;
  }

  // Waits until "k.bat" of the install folder has removed |removed| and then itself, its last work.
  // False when it does not. (The permission process deletes the batch file and writes it anew
  // before it starts it: the file alone can be missing before the batch file has run.)
  bool WaitForCleanupBatchEnd(const base::FilePath& removed) const {
    const base::FilePath batch_file = install_folder_.Append(kCleanupBatchName);
    const base::TimeTicks deadline = base::TimeTicks::Now() + backend_scenario::kTimeout * 2;
    while (base::PathExists(removed) || base::PathExists(batch_file)) {
      if (base::TimeTicks::Now() > deadline)
        return false;
      ::Sleep(50);
    }
    return true;
  }

  // The names of what lies below the install folder.
  std::vector<std::wstring> InstallFolderContent() const {
    std::vector<std::wstring> names;
    base::FileEnumerator enumerator(
        install_folder_, true, base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
      names.push_back(path.value().substr(install_folder_.value().size() + 1));
    return names;
  }

  std::wstring user_;
  bool had_uac_value_ = false;
  DWORD uac_value_ = 0;
  base::FilePath package_installer_log_;
  base::win::ScopedHandle package_ready_;
};

// The backend waits for the package in a folder that the user may not write: the permission
// process that it starts waits for the package too, then hands the grant to the package's own
// installer, and the installation that the package's installer does succeeds. Afterwards the
// grant is taken back.
TEST_F(ElevationChainTest, TheRelayHandsTheGrantToThePackagesInstaller) {
  MakeReadOnlyInstallFolder();
  SetFacts(DeniedFolderFacts(false));
  const Strings calls =
      RunWaitingBackend(MakeSettings(), kStartingPermissionProcess,
                        [](InstallerRunner* runner) { runner->OnPackageReady(); });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  const std::string log = BackendLog();
  EXPECT_NE(std::string::npos, log.find("Temporary write permission obtained")) << log;
  EXPECT_NE(std::string::npos, log.find("Running installer from the package")) << log;
  EXPECT_TRUE(base::PathExists(InstalledVersionFolder().Append(L"varnu.exe")));
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
  EXPECT_TRUE(WaitForGrantUndone());
}

// What the relay gives the package's installer: the folder, the user, the crash reporter and the
// backend whose end takes the access back; not the package wait, which is over, nor the UI
// process. The folder stays as it was when the package's installer grants nothing.
TEST_F(ElevationChainTest, TheRelayStartsThePackagesInstallerAsThePermissionProcess) {
  const std::wstring before = MakeReadOnlyInstallFolder();
  PutStandInAsPackageInstaller();
  SetFacts(DeniedFolderFacts(false));
  const Strings calls =
      RunWaitingBackend(MakeSettings(), kStartingPermissionProcess,
                        [](InstallerRunner* runner) { runner->OnPackageReady(); });
  EXPECT_EQ((Strings{kPermissionProcessFailed, "OnInstallerTerminated(0)"}), calls)
      << BackendLog();

  const std::vector<std::string> started = PackageInstallerCommandLines();
  ASSERT_EQ(1u, started.size());
  const base::CommandLine relayed = base::CommandLine::FromString(base::UTF8ToWide(started[0]));
  EXPECT_EQ(base::FilePathCompareKey(package_.Append(L"installer.exe")),
            base::FilePathCompareKey(relayed.GetProgram()));
  EXPECT_EQ(base::FilePathCompareKey(install_folder_),
            base::FilePathCompareKey(relayed.GetSwitchValuePath("set-folder-permission")));
  EXPECT_EQ(user_, relayed.GetSwitchValueNative("permissions-for-user"));
  EXPECT_TRUE(relayed.HasSwitch("crash-reporter-pid")) << started[0];
  EXPECT_TRUE(relayed.HasSwitch("parent-pid")) << started[0];
  for (const char* name :
       {"wait-for-package", "initial-pid", "permanent-permissions", "run-uninstall-bat"}) {
    EXPECT_FALSE(relayed.HasSwitch(name)) << name << ": " << started[0];
  }
  EXPECT_EQ(before, AccessList());
  EXPECT_FALSE(GrantRecorded());
}

// The installation given up while the permission process waits for the package: it starts
// nothing, the folder that did not exist is not made, and the backend fails.
TEST_F(ElevationChainTest, TheRelayStartsNothingWhenTheInstallationIsInterrupted) {
  PutStandInAsPackageInstaller();
  SetFacts(DeniedFolderFacts(false));
  const Strings calls =
      RunWaitingBackend(MakeSettings(), kStartingPermissionProcess,
                        [](InstallerRunner* runner) { runner->Stop(); });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(0)", calls.back()) << BackendLog();
  EXPECT_TRUE(PackageInstallerCommandLines().empty());
  EXPECT_FALSE(base::PathExists(install_folder_));
  EXPECT_FALSE(GrantRecorded());
  EXPECT_EQ(last_install_path_, LastInstallPath());
}

// With the package at hand, a user who is no administrator installs into a folder that it may not
// write: the backend's permission process opens the folder to the user for the installation and
// takes the grant back afterwards.
TEST_F(ElevationChainTest, ThePermissionProcessOpensTheFolderForTheInstallationOnly) {
  MakeReadOnlyInstallFolder();
  SetFacts(DeniedFolderFacts(false));
  const Strings calls = RunBackend(MakeSettings());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  EXPECT_NE(std::string::npos, BackendLog().find("Temporary write permission obtained"))
      << BackendLog();
  EXPECT_TRUE(base::PathExists(InstalledVersionFolder().Append(L"varnu.exe")));
  EXPECT_TRUE(WaitForGrantUndone());
}

// An administrator behind a limited token installs for all users: the backend re-runs the
// installer elevated, and that instance does the whole installation (for all users, in the
// machine's hive).
TEST_F(ElevationChainTest, TheElevatedInstanceInstallsForAllUsers) {
  SetFacts(L"admin=0;linked_admin=1");
  Settings* settings = MakeSettings();
  ASSERT_TRUE(settings->SetAllUsers(true));
  const Strings calls = RunBackend(settings);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  const std::string log = BackendLog();
  EXPECT_NE(std::string::npos, log.find("All users is set but we have no admin privs -> elevate"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Succeeded elevated run")) << log;
  EXPECT_NE(std::string::npos, log.find("--run-elevated")) << log;
  const InstallLog installed = ReadInstallLog(install_folder_.Append(L"installation_status.xml"));
  EXPECT_TRUE(installed.all_users);
  base::win::RegKey uninstall;
  EXPECT_EQ(ERROR_SUCCESS,
            uninstall.Open(HKEY_LOCAL_MACHINE,
                           (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                            base::UTF8ToWide(ProductInfo::GetVersion()))
                               .c_str(),
                           KEY_READ | KEY_WOW64_32KEY));
}

// The same while the package is still being fetched: the elevated instance waits for the package
// and has the package's installer do the installation; then the first backend has the package's
// installer do the user's part of it ("post-elevated-install-tasks").
TEST_F(ElevationChainTest, TheElevatedInstanceWaitsForThePackage) {
  SetFacts(L"admin=0;linked_admin=1");
  Settings* settings = MakeSettings();
  ASSERT_TRUE(settings->SetAllUsers(true));
  const Strings calls =
      RunWaitingBackend(settings, "--run-elevated",
                        [](InstallerRunner* runner) { runner->OnPackageReady(); });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  const std::string log = BackendLog();
  EXPECT_NE(std::string::npos, log.find("Post elevation installation tasks only")) << log;
  EXPECT_TRUE(ReadInstallLog(install_folder_.Append(L"installation_status.xml")).all_users);
  EXPECT_TRUE(base::PathExists(InstalledVersionFolder().Append(L"varnu.exe")));
}

// The elevation that an installation needs does not happen, because the user refuses the prompt
// or because user account control is off for a user who is no administrator: the installation
// fails with the elevation error, and nothing is installed.
TEST_F(ElevationChainTest, AnElevationThatDoesNotHappenFailsTheInstallation) {
  const std::string kElevatedInstanceFailed = "OnError(37061,,Elevated installation failed.)";
  const std::string kPermissionProcessNotStarted =
      "OnError(37061,,Failed to elevate the process to give us write permissions to "
      "installation folder)";
  const struct {
    const char* name;
    std::wstring facts;
    bool uac;
    bool all_users;
    Strings calls;
  } kCases[] = {
      {"for all users, by an administrator behind a limited token",
       L"admin=0;linked_admin=1;elevation=refused", true, true,
       {"OnStartingNewMainProcess(0)", kElevatedInstanceFailed, "OnInstallerTerminated(0)"}},
      {"into a denied folder, by an administrator behind a limited token",
       DeniedFolderFacts(true) + L";elevation=refused", true, false,
       {"OnStartingNewMainProcess(0)", kElevatedInstanceFailed, "OnInstallerTerminated(0)"}},
      {"into a denied folder, by a user who is no administrator",
       DeniedFolderFacts(false) + L";elevation=refused", true, false,
       {kPermissionProcessNotStarted, "OnInstallerTerminated(0)"}},
      {"into a denied folder, by a user who is no administrator, without user account control",
       DeniedFolderFacts(false), false, false,
       {kPermissionProcessNotStarted, "OnInstallerTerminated(0)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetFacts(c.facts);
    SetUac(c.uac);
    Settings* settings = MakeSettings();
    ASSERT_TRUE(settings->SetAllUsers(c.all_users));
    EXPECT_EQ(c.calls, RunBackend(settings)) << BackendLog();
    EXPECT_FALSE(base::PathExists(install_folder_));
    EXPECT_FALSE(GrantRecorded());
    EXPECT_EQ(last_install_path_, LastInstallPath());
  }
}

// A user who is no administrator uninstalls from a folder that it may not write, in a folder that
// only administrators can change: the uninstaller leaves "k.bat" to the permission process, which
// starts it once it has taken the grant back; the batch file removes what the running uninstaller
// held, and itself.
TEST_F(ElevationChainTest, ThePermissionProcessRunsTheCleanupBatchAfterAnUninstallation) {
  ASSERT_EQ("OnInstallerTerminated(1)", RunBackend(MakeSettings()).back()) << BackendLog();
  const base::FilePath uninstaller_folder = InstalledVersionFolder();

  SetFacts(DeniedFolderFacts(false) + L";admin_only=" + install_folder_.DirName().value());
  // Silent: an uninstallation shows no survey.
  Settings* settings = MakeSettings(true, true);
  ASSERT_EQ(Settings::Operation::UNINSTALL, settings->operation());
  const Strings calls = RunBackend(settings, nullptr, uninstaller_folder);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  const std::string log = BackendLog();
  EXPECT_NE(std::string::npos, log.find("Temporary write permission obtained")) << log;
  EXPECT_EQ(std::string::npos, log.find("Starting final cleanup batch file.")) << log;

  EXPECT_TRUE(WaitForCleanupBatchEnd(uninstaller_folder))
      << base::JoinString(InstallFolderContent(), L", ");
  EXPECT_TRUE(WaitForGrantUndone());
  // The folder itself goes with the batch file's last line on Windows; Wine's command processor
  // holds the batch file open to its end, so that the emptied folder stays.
  EXPECT_EQ(std::vector<std::wstring>(), InstallFolderContent());
}

// The host in its folder-permission role without a user to give access to, as an uninstallation
// leaves it: it only starts "k.bat" of its installation, when there is one, and only from a folder
// that only administrators can change.
TEST_F(ElevationChainTest, TheCleanupBatchAloneIsStartedOnlyWhereItIsSafe) {
  // An installed version with its uninstaller, and a file that an earlier run could not delete.
  const base::FilePath version_folder = install_folder_.Append(L"1.0");
  ASSERT_TRUE(base::CreateDirectory(version_folder));
  for (const wchar_t* name : {L"installer.exe", L"palvert.dll"}) {
    ASSERT_TRUE(base::CopyFile(scenario::EditionDir("varnu_test_facts").Append(name),
                               version_folder.Append(name)));
  }
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"launcher.exe"), "launcher"));
  const base::FilePath leftover = version_folder.Append(L"leftover.dll");
  // The process that the batch file waits for has ended.
  base::Process ended = base::test::StartProcess(
      base::CommandLine(scenario::BinDir().Append(L"test_stand_in_program.exe")),
      base::LaunchOptions());
  ASSERT_TRUE(ended.IsValid());
  ASSERT_TRUE(ended.WaitForExitWithTimeout(std::chrono::seconds(60), nullptr));
  CleanupBatch batch;
  batch.install_folder = install_folder_;
  batch.backend_pid = static_cast<uint32_t>(ended.Pid());
  ASSERT_TRUE(batch.AddFile(leftover, false));
  const std::string text = BuildCleanupBatch(batch, ::GetOEMCP());
  const base::FilePath batch_file = install_folder_.Append(kCleanupBatchName);

  const struct {
    const char* name;
    bool batch_file;
    bool admin_only;
    bool runs;
  } kCases[] = {
      {"no batch file", false, true, false},
      {"a folder that users can change", true, false, false},
      {"a folder that only administrators can change", true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::WriteFile(leftover, "held before"));
    if (c.batch_file) {
      ASSERT_TRUE(base::WriteFile(batch_file, text));
    }
    const std::vector<std::wstring> before = InstallFolderContent();
    if (c.admin_only)
      SetFacts(L"admin_only=" + install_folder_.DirName().value());
    else
      ::SetEnvironmentVariableW(backend_scenario::kFactsVariable, nullptr);
    const scenario::RunResult result =
        scenario::Run(version_folder.Append(L"installer.exe"),
                      {L"--set-folder-permission=" + install_folder_.value(),
                       L"--run-uninstall-bat"});
    ASSERT_TRUE(result.launched);
    EXPECT_EQ(0, result.exit_code);
    if (c.runs) {
      EXPECT_TRUE(WaitForCleanupBatchEnd(leftover))
          << base::JoinString(InstallFolderContent(), L", ");
    } else {
      // Nothing was started: the folder is as it was.
      EXPECT_EQ(before, InstallFolderContent());
      if (c.batch_file) {
        std::string left;
        ASSERT_TRUE(base::ReadFileToString(batch_file, &left));
        EXPECT_EQ(text, left);
        ASSERT_TRUE(base::DeleteFile(batch_file));
      }
    }
  }
}

}  // namespace
