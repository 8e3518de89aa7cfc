/*
 * Provides the base fixture that runs the installer's backend in a sealed environment. SetUp
 * starts COM and a thread pool, redirects HKCU and HKLM, creates a temporary root holding the
 * package, the install folder and the shell folders, and points DIR_EXE at the package. It also
 * fixes the command line and replaces batch and WMI launches, admin checks, drive probing and task
 * scheduling with fakes. MakeSettings creates Settings for a folder and waits for any pending
 * status. RunInstaller runs an Installer until success, termination or a timeout, and returns the
 * recorded calls. TearDown kills helper processes, drains and drops the thread pool, and undoes
 * each override.
 */
#include "desktop/windows/installer/installer_test_util.h"

#include <objbase.h>

#include <utility>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/start_process.h"
#include "base/threading/thread.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/service/transactions/protected_folders.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "desktop/windows/installer/status.h"

namespace installer_test {

namespace {

// Long enough for a loaded machine, short enough that a hang fails the test.
constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(60);

// Observes Settings only for path changes; MakeSettings uses it to stop waiting once the status
// arrives.
class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    changed = true;
    if (quit)
      quit.Run();
  }
  bool changed = false;
  base::RepeatingClosure quit;
};

// Records the calls and hands each to a hook; quits |run_loop| at the end of the operation.
class RunObserver : public ipc_test::RecordingObserver {
 public:
  RunObserver(Installer* installer, base::RunLoop* run_loop,
              const std::function<void(Installer*, const std::string&)>& on_call)
      : installer_(installer), run_loop_(run_loop), on_call_(on_call) {}

  bool ended = false;

 private:
  void OnRecorded(const std::string& call) override {
    // An operation ends on exactly "OnSuccess" or on any call beginning with
    // "OnInstallerTerminated(", whatever its arguments; rfind at position 0 is a prefix test.
    const bool end = call == "OnSuccess" || call.rfind("OnInstallerTerminated(", 0) == 0;
    if (end)
      ended = true;
    // The hook sees each call, including the final one, before the loop is asked to quit, so it
    // can still act on the running installer.
    if (on_call_)
      on_call_(installer_, call);
    if (end)
      run_loop_->Quit();
  }

  Installer* const installer_;
  base::RunLoop* const run_loop_;
  // A reference to RunInstaller's argument, which outlives this observer because the observer is
  // destroyed inside that call.
  const std::function<void(Installer*, const std::string&)>& on_call_;
};

// The test's own folder (DIR_EXE is the package folder while a test runs).
base::FilePath BinFolder() {
  base::FilePath exe;
  base::PathService::Get(base::FILE_MODULE, &exe);
  return exe.DirName();
}

}  // namespace

// Collapses each run of consecutive "OnStep" calls into one count. For example, {OnStep, OnStep,
// A, OnStep} becomes {"OnStep x2", "A", "OnStep x1"}.
std::vector<std::string> RunOutcome::Summary() const {
  std::vector<std::string> summary;
  int steps = 0;
  for (const std::string& call : calls) {
    if (call == "OnStep") {
      ++steps;
      continue;
    }
    if (steps > 0)
      summary.push_back("OnStep x" + std::to_string(steps));
    steps = 0;
    summary.push_back(call);
  }
  if (steps > 0)
    summary.push_back("OnStep x" + std::to_string(steps));
  return summary;
}

// Counts every "OnStep" wherever it occurs; each comparison adds 1 or 0.
int RunOutcome::StepCount() const {
  int steps = 0;
  for (const std::string& call : calls)
    steps += call == "OnStep";
  return steps;
}

InstallerTest::InstallerTest() = default;
InstallerTest::~InstallerTest() = default;

void InstallerTest::SetUp() {
  // Apartment-threaded COM is balanced by the CoUninitialize at the end of TearDown.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  base::ThreadPoolInstance::Create("InstallerTestPool");
  base::ThreadPoolInstance::Get()->Start(2);
  // Every write to HKCU, HKLM and HKLM's classes root goes to private hives for the length of the
  // test.
  ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
  ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(registry_.OverrideClassesRoot(HKEY_LOCAL_MACHINE));
  // What every hive holds.
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // With write access, RegKey creates the key, so each private hive starts with these paths
    // present.
    ASSERT_TRUE(base::win::RegKey(hive, L"Software\\Classes", KEY_ALL_ACCESS).Valid());
    ASSERT_TRUE(base::win::RegKey(hive, L"Software\\Microsoft\\Windows\\CurrentVersion",
                                  KEY_ALL_ACCESS)
                    .Valid());
  }
  ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  // The shell fills in the common folders of the machine key on first use; done here, it is no
  // change that an operation made.
  ProtectedFolders().IsProtected(temp_dir_.GetPath());
  // The package, the install folder and the shell folders all lie under root(), so Snapshot() sees
  // every file an operation writes.
  package_folder_ = root().Append(L"Package");
  install_folder_ = root().Append(L"Programs\\Varnu");
  ASSERT_TRUE(base::CreateDirectory(install_folder_.DirName()));
  shell_ = std::make_unique<ScopedShellFolders>(root().Append(L"shell"));
  WritePackage();
  // Code that looks beside the running program finds the test package there.
  ASSERT_TRUE(base::PathService::Override(base::DIR_EXE, package_folder_));

  if (!base::CommandLine::InitializedForCurrentProcess())
    base::CommandLine::Init(0, nullptr);
  // Saved so TearDown can restore the process command line that SetSwitches overwrites.
  saved_command_line_ = *base::CommandLine::ForCurrentProcess();
  SetSwitches(L"");

  // Cleanup batches are recorded and reported as started, but are never run.
  batch_launch_ = std::make_unique<ScopedCleanupBatchLaunchForTesting>(
      [this](const base::FilePath& batch_file) {
        launched_batches_.push_back(batch_file);
        return true;
      });
  wmi_launch_ = std::make_unique<ScopedWmiLaunchForTesting>(
      [this](const std::wstring& command_line, DWORD* process_id) {
        // Each WMI launch is recorded and reported as a successful start with process id 1.
        wmi_command_lines_.push_back(command_line);
        *process_id = 1;
        return true;
      });

  SystemFacts facts;
  // admin_ drives both this check and environment_'s, so a test changes both with one field.
  facts.is_user_admin = [this](bool) { return admin_; };
  facts_ = std::make_unique<ScopedSystemFacts>(std::move(facts));
  InstallerStepHooks hooks;
  // Gives the steps no Task Scheduler at all. InstallerStepsTest stacks its recording hooks over
  // this scope.
  hooks.create_task_scheduler = [] { return std::unique_ptr<TaskScheduler>(); };
  no_task_scheduler_ = std::make_unique<ScopedInstallerStepHooks>(std::move(hooks));
  environment_.is_user_admin = [this](bool) { return admin_; };
  environment_.get_user_program_files = [this](base::FilePath* folder) {
    *folder = root().Append(L"UserPrograms");
    return true;
  };
  environment_.get_own_installation_folder = [this] { return own_installation_folder_; };
  // A drive mask of 0 means no drives are reported; any drive that is queried anyway reads as
  // fixed and holding a medium.
  environment_.drive_probe.get_logical_drives = [] { return DWORD{0}; };
  environment_.drive_probe.get_drive_type = [](const std::wstring&) {
    return static_cast<UINT>(DRIVE_FIXED);
  };
  environment_.drive_probe.has_medium = [](wchar_t) { return true; };
  // A fixed draw, so results that depend on this percentage repeat from run to run.
  environment_.draw_percent = [] { return 50; };
}

void InstallerTest::TearDown() {
  // Kills the file holders and sleeping programs, waiting for each to exit so their files are
  // released.
  for (base::Process& process : processes_)
    process.Terminate(0, true);
  processes_.clear();
  settings_.clear();
  events_.clear();
  // Shutdown, then running the pending main-thread tasks, then joining, then clearing the instance
  // lets the next test's SetUp create a new pool.
  base::ThreadPoolInstance::Get()->Shutdown();
  base::RunLoop().RunUntilIdle();
  base::ThreadPoolInstance::Get()->JoinForTesting();
  base::ThreadPoolInstance::Set(nullptr);
  *base::CommandLine::ForCurrentProcess() = saved_command_line_;
  base::PathService::RemoveOverride(base::DIR_EXE);
  // The scoped overrides are dropped here, after InstallerStepsTest has ended its own nested hook
  // scope.
  no_task_scheduler_.reset();
  facts_.reset();
  wmi_launch_.reset();
  batch_launch_.reset();
  shell_.reset();
  ::CoUninitialize();
}

// Each file's content is its own name in UTF-8. files_list separates names with CRLF and
// root_files_list with LF. Root files are always written, but their list only when
// has_root_files_list is set. For example, the name a\b.dll creates folder a and writes "a\b.dll"
// into b.dll.
void InstallerTest::WritePackage(const PackageContents& contents) {
  ASSERT_TRUE(base::DeletePathRecursively(package_folder_));
  ASSERT_TRUE(base::CreateDirectory(package_folder_));
  std::string files_list;
  for (const std::wstring& name : contents.files) {
    const base::FilePath path = package_folder_.Append(name);
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_TRUE(base::WriteFile(path, base::WideToUTF8(name)));
    files_list += base::WideToUTF8(name) + "\r\n";
  }
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"files_list"), files_list));
  std::string root_files_list;
  for (const std::wstring& name : contents.root_files) {
    ASSERT_TRUE(base::WriteFile(package_folder_.Append(name), base::WideToUTF8(name)));
    root_files_list += base::WideToUTF8(name) + "\n";
  }
  if (contents.has_root_files_list) {
    ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"root_files_list"), root_files_list));
  }
  // Written in every package, whatever |contents| holds.
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"launcher.exe"), "launcher"));
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"varnu.exe"), "varnu.exe"));
}

void InstallerTest::SetSwitches(const std::wstring& switches) {
  *base::CommandLine::ForCurrentProcess() =
      base::CommandLine::FromString(L"installer.exe --backend " + switches);
}

Settings* InstallerTest::MakeSettings(const base::FilePath& folder, const Arguments& arguments) {
  // Read back through environment_.get_own_installation_folder by the Settings created below.
  own_installation_folder_ = folder;
  // A manual-reset event, created unsignalled under the folder's interruption name and kept open
  // in events_ until TearDown.
  events_.emplace_back(::CreateEventW(nullptr, TRUE, FALSE,
                                      GetInstallationInterruptedEventName(folder).c_str()));
  EXPECT_TRUE(events_.back().is_valid());
  auto settings = std::make_unique<Settings>(arguments.uninstall, arguments.silent,
                                             arguments.autoupdate, folder,
                                             arguments.replace_tarvex_installation, 0, environment_);
  // A pending status arrives asynchronously, so this waits for OnPathChanged or for kTimeout and
  // expects the former.
  if (settings->status_pending()) {
    PathObserver observer;
    settings->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings->RemoveObserver(&observer);
    EXPECT_TRUE(observer.changed) << "no Status for " << folder;
  }
  // The fixture owns the Settings; the returned pointer stays valid until TearDown.
  settings_.push_back(std::move(settings));
  return settings_.back().get();
}

RunOutcome InstallerTest::RunInstaller(
    Settings* settings, const std::function<void(Installer*, const std::string&)>& on_call) {
  RunOutcome outcome;
  base::RunLoop run_loop;
  {
    // Scoped so that the installer is destroyed before the outcome is returned.
    Installer installer;
    installer.SetRetryDelayForTesting(retry_delay_);
    RunObserver observer(&installer, &run_loop, on_call);
    installer.AddObserver(&observer);
    installer.Run(settings);
    // If no end call arrives, this timeout quits the loop and outcome.ended stays false.
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    // Whatever was still queued must not run against the ended operation.
    base::RunLoop().RunUntilIdle();
    installer.RemoveObserver(&observer);
    outcome.calls = observer.calls;
    outcome.ended = observer.ended;
    outcome.succeeded = installer.succeeded();
    outcome.install_log = installer.install_log();
  }
  return outcome;
}

InstallLog InstallerTest::InstallPackage(const base::FilePath& folder,
                                         const std::wstring& switches) {
  SetSwitches(switches);
  // Expects success and the status file that a completed installation leaves in |folder|.
  const RunOutcome outcome = RunInstaller(MakeSettings(folder));
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.calls);
  EXPECT_TRUE(base::PathExists(folder.Append(L"installation_status.xml")));
  return outcome.install_log;
}

std::wstring InstallerTest::Snapshot() const {
  // The HKCU, HKLM and file sections come in this order, each under its header line.
  return L"HKCU\n" + transactions_test::SnapshotRegistry(HKEY_CURRENT_USER, L"Software") +
         L"HKLM\n" + transactions_test::SnapshotRegistry(HKEY_LOCAL_MACHINE, L"Software") +
         L"Files\n" + transactions_test::SnapshotFolder(root());
}

void InstallerTest::HoldFile(const base::FilePath& file) {
  // The marker folder is created on the first call and shared by later calls.
  if (!markers_.IsValid()) {
    ASSERT_TRUE(markers_.CreateUniqueTempDir());
  }
  // A name of its own: the marker of an earlier holder may outlive its deletion for a while.
  static int holders = 0;
  // The counter is static, so it keeps rising across calls and tests.
  const base::FilePath marker = markers_.GetPath().Append(L"held" + std::to_wstring(holders++));
  ASSERT_FALSE(base::PathExists(marker));
  // The holder is given the file to hold and a marker path; the marker's appearance tells the test
  // that the file is held.
  base::CommandLine command_line(BinFolder().Append(L"installer_file_holder.exe"));
  command_line.AppendArgPath(file);
  command_line.AppendArgPath(marker);
  // Ended by TearDown however this goes: it would hold the file, and the test's output, for ten
  // minutes.
  processes_.push_back(base::test::StartProcess(command_line, base::LaunchOptions()));
  const base::Process& process = processes_.back();
  ASSERT_TRUE(process.IsValid());
  // Waits up to 1000 times 10 ms for the marker and fails if the holder exits first.
  for (int i = 0; i < 1000 && !base::PathExists(marker); ++i) {
    int exit_code = 0;
    ASSERT_FALSE(process.WaitForExitWithTimeout(std::chrono::milliseconds(10), &exit_code))
        << "the holder ended with " << exit_code;
  }
  ASSERT_TRUE(base::PathExists(marker));
  // Deleted so the marker folder's contents do not build up between holders.
  base::DeleteFile(marker);
}

void InstallerTest::RunProgramAs(const base::FilePath& exe) {
  ASSERT_TRUE(base::CreateDirectory(exe.DirName()));
  // A copy of the sleeping program runs under |exe|'s path until TearDown terminates it.
  ASSERT_TRUE(base::CopyFile(BinFolder().Append(L"installer_sleeping_program.exe"), exe));
  base::Process process = base::test::StartProcess(base::CommandLine(exe), base::LaunchOptions());
  ASSERT_TRUE(process.IsValid());
  processes_.push_back(std::move(process));
}

}  // namespace installer_test
