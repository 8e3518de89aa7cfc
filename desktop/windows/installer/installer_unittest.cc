// The step machine of the Installer: what each operation tells its observers, what the preparation
// refuses, and that a failure or a cancellation at any point leaves the machine as it was.

#include "desktop/windows/installer/installer.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_reg_ops.h"
#include "desktop/windows/installer/installer_test_util.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace {

using installer_test::InstallerTest;
using installer_test::PackageContents;
using installer_test::RunOutcome;
using Strings = std::vector<std::string>;

// Tests of the Installer's step machine. Each test writes a package, sets switches and system
// facts, makes Settings through the InstallerTest fixture, takes a Snapshot of the private
// registry and folder, runs an Installer until it ends, and compares the observer calls (often
// squeezed by Summary) and a second snapshot with the first. Settings are made before the first
// snapshot, so whatever MakeSettings sets up belongs to the baseline. The step counts that
// CancelEverywhere is given are the OnStep message counts that
// EachOperationAnnouncesAndReportsItsSteps checks for the same operations.
std::wstring Version() {
  return base::UTF8ToWide(ProductInfo::GetVersion());
}

// A drive letter that names no drive here.
std::wstring MissingDrive() {
  // GetLogicalDrives returns a bit mask with bit 0 for A, so a letter's bit is its distance from
  // 'A'; for example, Q is bit 16.
  const DWORD drives = ::GetLogicalDrives();
  // Scans down from Q and stops before D, so A to D are never picked; on a machine with only C and
  // D, the first pass already returns "Q:".
  for (wchar_t letter = L'Q'; letter > L'D'; --letter) {
    if (!(drives & (1u << (letter - L'A'))))
      return std::wstring(1, letter) + L":";
  }
  // Reached only when every letter from E to Q names a drive.
  return L"B:";
}

class InstallerStepMachineTest : public InstallerTest {
 protected:
  // Runs the operation of |make_settings| once per point at which it can be cancelled (each step
  // message, and the announcement of the total) and checks that each leaves everything as it was.
  void CancelEverywhere(const std::function<Settings*()>& make_settings, int steps) {
    // cancel_at 0 cancels at the OnTotalSteps announcement; 1 to |steps| cancel at that OnStep
    // message, so there are steps + 1 runs in all.
    for (int cancel_at = 0; cancel_at <= steps; ++cancel_at) {
      SCOPED_TRACE("cancelled at step " + std::to_string(cancel_at));
      // A fresh Settings per run, made before the snapshot, so each run starts from the state that
      // the previous cancelled run must have restored.
      Settings* settings = make_settings();
      const std::wstring before = Snapshot();
      int seen = 0;
      const RunOutcome outcome = RunInstaller(
          settings, [&](Installer* installer, const std::string& call) {
            // |seen| counts only OnStep calls; the total is matched by prefix because its call
            // carries the count, e.g. "OnTotalSteps(14)".
            if ((call == "OnStep" && ++seen == cancel_at) ||
                (cancel_at == 0 && call.rfind("OnTotalSteps", 0) == 0)) {
              installer->Cancel();
            }
          });
      ASSERT_TRUE(outcome.ended);
      EXPECT_EQ("OnInstallerTerminated(0)", outcome.calls.back());
      // The step at which Cancel was called is still counted, and no later one may be reported.
      EXPECT_EQ(cancel_at, outcome.StepCount());
      EXPECT_FALSE(outcome.succeeded);
      // An equal snapshot is what shows that the cancellation rolled everything back.
      EXPECT_EQ(before, Snapshot());
    }
  }
};

TEST_F(InstallerStepMachineTest, EachOperationAnnouncesAndReportsItsSteps) {
  // Three files and one root file as the fixture's package has them.
  EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(14)", "OnStep x13", "OnSuccess"}),
            RunInstaller(MakeSettings()).Summary());

  // An empty root files list takes one away from the total (which must not wrap) and one step
  // message; without the list it is the same.
  for (const bool has_list : {true, false}) {
    // With the default package (three files, one root file), the run announces 14 steps and sends
    // 13 step messages.
    SCOPED_TRACE(has_list);
    PackageContents contents;
    contents.root_files.clear();
    contents.has_root_files_list = has_list;
    WritePackage(contents);
    // A separate folder per pass, so neither run finds an earlier installation and turns into an
    // upgrade.
    const base::FilePath folder = root().Append(has_list ? L"Empty root list" : L"No root list");
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(13)", "OnStep x13", "OnSuccess"}),
              outcome.Summary());
    EXPECT_TRUE(outcome.install_log.root_files.empty());
  }

  // One file, no root files: every step of the list is one message.
  PackageContents single;
  // With one file and no root files, the total (11) no longer exceeds the number of messages.
  single.files = {L"varnu.exe"};
  single.root_files.clear();
  WritePackage(single);
  EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(11)", "OnStep x11", "OnSuccess"}),
            RunInstaller(MakeSettings(root().Append(L"Single"))).Summary());

  // Restores the default package, so the upgrade's counts follow from the same three files and one
  // root file.
  WritePackage();
  const base::FilePath installed = root().Append(L"Installed");
  // Commits a real installation in |installed|, so the next run on that folder is an upgrade.
  InstallPackage(installed);
  // An upgrade has 15 steps.
  EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(18)", "OnStep x17", "OnSuccess"}),
            RunInstaller(MakeSettings(installed)).Summary());
  // The protocol-handler registration: three steps, neither started nor a total.
  SetSwitches(L"--register-varnu-as-protocol-handler=http");
  // Settings read the process's switches when they are made, so SetSwitches must come first; this
  // switch alone makes the operation a protocol-handler registration.
  Settings* protocol = MakeSettings(installed);
  ASSERT_EQ(Settings::Operation::REGISTER_PROTOCOL_HANDLER, protocol->operation());
  EXPECT_EQ((Strings{"OnStep x3", "OnSuccess"}), RunInstaller(protocol).Summary());
  // An uninstallation announces 7 and goes through its 6 steps.
  SetSwitches(L"");
  // The switches are cleared first, so only the uninstall argument decides the operation.
  EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(7)", "OnStep x6", "OnSuccess"}),
            RunInstaller(MakeSettings(installed, {.uninstall = true})).Summary());
}

TEST_F(InstallerStepMachineTest, AnInstallationKeepsTheAppIdOfTheOneItUpgrades) {
  // The log that the finalisation wrote, which the later upgrade reads back.
  const InstallLog installed = InstallPackage(install_folder_);
  EXPECT_FALSE(installed.app_id.empty());
  // The generated app id consists of digits only.
  EXPECT_EQ(installed.app_id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(ProductInfo::GetVersion(), installed.version);
  EXPECT_EQ(install_folder_, installed.install_path);
  EXPECT_FALSE(installed.copy_only);
  EXPECT_FALSE(installed.all_users);

  // An app id from a log, as an earlier installation may have it.
  InstallLog log = installed;
  log.app_id = "1234567";
  // Replacing installation_status.xml in the install folder is what gives the upgrade an app id
  // other than the generated one.
  ASSERT_TRUE(InstallLogWriter().WriteToFile(log, install_folder_.Append(L"installation_status.xml")));
  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_EQ("1234567", upgrade.install_log.app_id);
}

// What the preparation refuses: the error, and nothing written.
TEST_F(InstallerStepMachineTest, PreparationRefusalsWriteNothing) {
  // Its parent "a file" is written as a plain file, so the install folder's path runs through a
  // file.
  const base::FilePath below_file = root().Append(L"a file\\Varnu");
  ASSERT_TRUE(base::WriteFile(below_file.DirName(), "not a folder"));
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::wstring switches;
    base::FilePath folder;
    Arguments arguments;
    // The whole expected call sequence, from the first call to the terminating one.
    Strings calls;
  };
  // A folder on a letter that MissingDrive found naming no drive.
  const std::wstring missing_drive_folder = MissingDrive() + L"\\Varnu";
  // Each helper returns a setup closure that overwrites the list written by WritePackage with
  // |text|.
  auto files_list = [this](const std::string& text) {
    return [this, text] {
      ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"files_list"), text));
    };
  };
  auto root_files_list = [this](const std::string& text) {
    return [this, text] {
      ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"root_files_list"), text));
    };
  };
  // Cases whose calls lack OnStarted are refused before the Installer reports a start; the list
  // checks fail after it.
  const std::string started = "OnStarted";
  const std::string terminated = "OnInstallerTerminated(0)";
  const Case kCases[] = {
      {"autoupdate without an installation to update", nullptr, L"", install_folder_,
       {.autoupdate = true},
       {"OnError(37055,,Settings operation invalid for autoupdate)", terminated}},
      {"install folder on a missing drive", nullptr, L"", base::FilePath(missing_drive_folder), {},
       {"OnError(37058,,Settings operation invalid)", terminated}},
      {"install folder below a file", nullptr, L"", below_file, {},
       {"OnError(37058,,Settings operation invalid)", terminated}},
      {"silent all-users installation without administrator rights", [this] { admin_ = false; },
       L"--allusers=1", install_folder_, {.silent = true},
       {"OnError(37055,,Installation requires elevation, but cannot elevate when silent)",
        terminated}},
      {"no files list",
       [this] { ASSERT_TRUE(base::DeleteFile(package_folder_.Append(L"files_list"))); }, L"",
       install_folder_, {}, {started, "OnError(37055,,Could not read files list)", terminated}},
      {"empty files list", files_list(""), L"", install_folder_, {},
       {started, "OnError(37055,,No files in files list)", terminated}},
      {"files list of line breaks only", files_list("\r\r\n\n\r"), L"", install_folder_, {},
       {started, "OnError(37055,,No files in files list)", terminated}},
      {"a name that climbs out", files_list("varnu.exe\r\n..\\..\\victim.dll\r\n"), L"",
       install_folder_, {},
       {started, "OnError(37055,,Invalid file name in files_list: ..\\..\\victim.dll)", terminated}},
      {"an absolute name", files_list("C:\\Windows\\victim.dll\n"), L"", install_folder_, {},
       {started, "OnError(37055,,Invalid file name in files_list: C:\\Windows\\victim.dll)",
        terminated}},
      {"a device name", files_list("varnu.exe\nresources\\nul.pak\n"), L"", install_folder_, {},
       {started, "OnError(37055,,Invalid file name in files_list: resources\\nul.pak)", terminated}},
      {"a device path", files_list("\\\\.\\C:\\victim.dll\n"), L"", install_folder_, {},
       {started, "OnError(37055,,Invalid file name in files_list: \\\\.\\C:\\victim.dll)",
        terminated}},
      {"a root file that climbs out", root_files_list("..\\victim.txt\n"), L"", install_folder_, {},
       {started, "OnError(37055,,Invalid file name in root_files_list: ..\\victim.txt)",
        terminated}},
      {"no interrupted event", [this] { events_.clear(); }, L"", install_folder_, {},
       {"OnError(37055,,Failed to open a handle to the installation interrupted event)",
        terminated}},
  };
  // Each case starts from the default package, no administrator rights and its own switches; its
  // setup runs after MakeSettings, so it can spoil what MakeSettings made, such as the interrupted
  // event cleared from events_.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WritePackage();
    admin_ = false;
    SetSwitches(c.switches);
    Settings* settings = MakeSettings(c.folder, c.arguments);
    if (c.setup)
      c.setup();
    // Taken after the setup, so the setup's own changes are part of the baseline and only the
    // Installer's writes would show.
    const std::wstring before = Snapshot();
    const RunOutcome outcome = RunInstaller(settings);
    EXPECT_EQ(c.calls, outcome.calls);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(before, Snapshot());
  }
}

TEST_F(InstallerStepMachineTest, WriteAccessThatCannotBeHadIsRefused) {
  // File access lists are not enforced here: the facts say what a real system would.
  SystemFacts facts;
  // Both checking and granting access fail, so neither the check nor the takeover can give write
  // access.
  facts.has_file_access = [](const base::FilePath&, ACCESS_MASK) { return false; };
  facts.grant_file_access = [](const base::FilePath&, ACCESS_MASK) { return false; };
  const ScopedSystemFacts denied(facts);
  const struct {
    const char* name;
    bool admin;
    std::wstring switches;
    std::string error;
  } kCases[] = {
      {"a single-profile installation", true, L"--singleprofile=1",
       "OnError(37060,,Single profile installations are only allowed to locations where the user "
       "has write access)"},
      {"an administrator who cannot take the folder over", true, L"",
       "OnError(37060,,Could not obtain write permissions to installation folder)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both cases run as administrator, so the refusal comes from the denied access rather than
    // from missing elevation.
    admin_ = c.admin;
    SetSwitches(c.switches);
    Settings* settings = MakeSettings();
    const std::wstring before = Snapshot();
    // No OnStarted: the access is refused before the operation starts.
    EXPECT_EQ((Strings{c.error, "OnInstallerTerminated(0)"}), RunInstaller(settings).calls);
    EXPECT_EQ(before, Snapshot());
  }
}

TEST_F(InstallerStepMachineTest, UninstallingWhileTheBrowserRunsRemovesNothing) {
  const InstallLog log = InstallPackage(install_folder_);
  // Keeps the installed browser executable in use for the rest of the test.
  RunProgramAs(install_folder_.Append(log.subfolder).Append(L"varnu.exe"));
  Settings* settings = MakeSettings(install_folder_, {.uninstall = true});
  const std::wstring before = Snapshot();
  EXPECT_EQ((Strings{"OnStarted", "OnError(37063,,Can't uninstall when varnu.exe is in use)",
                     "OnInstallerTerminated(0)"}),
            RunInstaller(settings).calls);
  EXPECT_EQ(before, Snapshot());
}

TEST_F(InstallerStepMachineTest, ACancelAtAnyStepOfAnInstallationLeavesEverythingAsItWas) {
  // What an installation must leave alone: the user's other registrations and files.
  ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Classes\\.htm\\OpenWithProgIDs",
                                KEY_ALL_ACCESS)
                  .WriteValue(L"OtherBrowser", L"") == ERROR_SUCCESS);
  ASSERT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_ALL_ACCESS)
                  .WriteValue(L"Last Stable Install Path", L"D:\\Elsewhere\\") == ERROR_SUCCESS);
  // 13 is the step-message count of an installation of the default package.
  CancelEverywhere([this] { return MakeSettings(); }, 13);
}

TEST_F(InstallerStepMachineTest, ACancelAtAnyStepOfAnUpgradeOrUninstallationLeavesEverything) {
  InstallPackage(install_folder_);
  // An old version that the upgrade removes, named by its log in the old status folder.
  InstallLog old_log = installer_test::MakeInstallLog(install_folder_);
  old_log.subfolder = L"99.0.0.1";
  old_log.files = {base::FilePath(L"varnu.dll"), base::FilePath(L"varnu.exe")};
  ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(L"99.0.0.1")));
  for (const base::FilePath& file : old_log.files)
    ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"99.0.0.1").Append(file), "old"));
  ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(L"old_status")));
  ASSERT_TRUE(InstallLogWriter().WriteToFile(
      old_log, install_folder_.Append(L"old_status\\installation_status.xml.1600000000")));

  {
    SCOPED_TRACE("upgrade");
    // Each cancelled upgrade must leave everything as it was, so the uninstallation passes below
    // start from the same installation.
    CancelEverywhere([this] { return MakeSettings(); }, 17);
  }
  {
    SCOPED_TRACE("uninstallation");
    // 6 is the uninstallation's step-message count.
    CancelEverywhere([this] { return MakeSettings(install_folder_, {.uninstall = true}); },
                     6);
  }
}

// How often |line| was logged.
int CountLines(const std::string& log, const std::string& line) {
  int count = 0;
  // Counts only lines equal to |line| as a whole; a last line without a newline is still compared.
  // For "a\nb\na" and "a", it counts 2.
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos)
      end = log.size();
    count += log.compare(start, end - start, line) == 0 ? 1 : 0;
    // Moving past the newline; when the log ends in '\n', start reaches the size and the loop ends
    // without comparing an empty line.
    start = end + 1;
  }
  return count;
}

// A step that fails for real (a file that a process holds, a file the package lacks, no free
// Uninstall key) reports its error and rolls back what the steps before it did; a copy is tried six
// times before it fails.
TEST_F(InstallerStepMachineTest, AFailingStepReportsAndRollsEverythingBack) {
  // The fixture's package writes these paths; the version folder is the installation's subfolder.
  const std::wstring launcher = install_folder_.Append(L"launcher.exe").value();
  const std::wstring root_file = install_folder_.Append(L"visual_elements.xml").value();
  const std::wstring installation = install_folder_.Append(Version()).value();
  const struct {
    const char* name;
    std::function<void()> setup;
    Strings tail;
    // The line that each try of the failing copy logs (none: the step does not copy).
    std::string try_line;
  } kCases[] = {
      {"a root file held by a running process",
       [&] {
         // The existing root file is held without sharing, so its copy fails after four step
         // messages.
         ASSERT_TRUE(base::WriteFile(base::FilePath(root_file), "kept"));
         HoldFile(base::FilePath(root_file));
       },
       {"OnStep x4", "OnError(37062," + base::WideToUTF8(root_file) +
                         ",Failed copying visual_elements.xml)"},
       "Copying root file visual_elements.xml"},
      {"the launcher held by a running process",
       [&] {
         ASSERT_TRUE(base::WriteFile(base::FilePath(launcher), "old launcher"));
         HoldFile(base::FilePath(launcher));
       },
       {"OnStep x5",
        "OnError(37062," + base::WideToUTF8(launcher) + ",Failed copying the launcher)"},
       "Installing the vital files"},
      {"a file that the package lacks",
       [&] { ASSERT_TRUE(base::DeleteFile(package_folder_.Append(L"resources\\en-US.pak"))); },
       {"OnStep x3", "OnError(37062," + base::WideToUTF8(installation) +
                         "\\resources\\en-US.pak,Failed copying resources\\en-US.pak)"},
       "Copying file resources\\en-US.pak"},
      {"every Uninstall key taken",
       [&] {
         // Opening with KEY_ALL_ACCESS creates each Uninstall key, suffix 0 being the key without
         // a suffix, so no free key is left for the installation.
         for (int suffix = 0; suffix < kMaxUninstallKeySuffix; ++suffix) {
           base::win::RegKey(HKEY_CURRENT_USER,
                             GetUninstallKeyPath(suffix ? std::to_wstring(suffix) : L"").c_str(),
                             KEY_ALL_ACCESS);
         }
       },
       {"OnStep x9", "OnError(37055,,Failed writing uninstallation information)"},
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the install folder and the package, because the end of the previous case
    // deleted the folder.
    ASSERT_TRUE(base::CreateDirectory(install_folder_));
    WritePackage();
    c.setup();
    Settings* settings = MakeSettings();
    const std::wstring before = Snapshot();
    // Started just before the run, so only this run's lines are counted.
    rc_l10n::ScopedLogCapture log;
    const RunOutcome outcome = RunInstaller(settings);
    if (!c.try_line.empty()) {
      // Six logged tries of the same copy before its failure is reported.
      EXPECT_EQ(6, CountLines(log.All(), c.try_line)) << log.All();
    }
    // Every case is an installation of the default package, so each announces 14 steps before its
    // own tail.
    Strings expected = {"OnStarted", "OnTotalSteps(14)"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.push_back("OnInstallerTerminated(0)");
    EXPECT_EQ(expected, outcome.Summary());
    EXPECT_EQ(before, Snapshot());
    // Let go of what the case made.
    for (base::Process& process : processes_)
      process.Terminate(0, true);
    processes_.clear();
    ASSERT_TRUE(base::DeletePathRecursively(install_folder_));
    // Removes the Uninstall keys, so the next case finds free ones again.
    base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion",
                      KEY_ALL_ACCESS)
        .DeleteKey(L"Uninstall");
  }
}

TEST_F(InstallerStepMachineTest, TheInterruptedEventCancelsARunningOperationOnly) {
  // Set while the copies run: cancelled, and rolled back.
  Settings* settings = MakeSettings();
  const std::wstring before = Snapshot();
  // The interrupted event that MakeSettings has just created is the last one in events_.
  HANDLE interrupted = events_.back().get();
  const RunOutcome interrupted_run =
      RunInstaller(settings, [&](Installer*, const std::string& call) {
        // Set at the announcement, while the copies are about to run, so the operation sees it and
        // rolls back.
        if (call.rfind("OnTotalSteps", 0) == 0)
          ::SetEvent(interrupted);
      });
  EXPECT_EQ("OnInstallerTerminated(0)", interrupted_run.calls.back());
  EXPECT_EQ(before, Snapshot());

  // Set after the success: the installation stays.
  ::ResetEvent(interrupted);
  Settings* again = MakeSettings();
  {
    // Driven directly rather than through RunInstaller, which destroys the Installer, so the event
    // can be set after the success while the Installer still exists.
    Installer installer;
    base::RunLoop run_loop;
    // Quits the loop on success or on termination, so the wait ends either way.
    class QuitOnSuccess : public ipc_test::RecordingObserver {
     public:
      explicit QuitOnSuccess(base::RunLoop* run_loop) : run_loop_(run_loop) {}
      void OnSuccess() override {
        RecordingObserver::OnSuccess();
        run_loop_->Quit();
      }
      void OnInstallerTerminated(bool success) override {
        RecordingObserver::OnInstallerTerminated(success);
        run_loop_->Quit();
      }
      base::RunLoop* run_loop_;
    } observer(&run_loop);
    installer.AddObserver(&observer);
    installer.Run(again);
    run_loop.Run();
    ::SetEvent(events_.back().get());
    // Lets any reaction to the event run for 200 milliseconds before the checks.
    base::RunLoop settle;
    executor_.task_runner()->PostDelayedTask(FROM_HERE, settle.QuitClosure(),
                                             base::TimeDelta::FromMilliseconds(200));
    settle.Run();
    installer.RemoveObserver(&observer);
    // The last call is still OnSuccess, so the event set after the success caused no termination.
    EXPECT_EQ("OnSuccess", observer.calls.back());
  }
  // The installed files remain, so nothing was rolled back after the success.
  EXPECT_TRUE(base::PathExists(install_folder_.Append(Version()).Append(L"varnu.dll")));
  EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
}

}  // namespace
