// The real host started as the backend in an unpacked package folder by the real installer runner:
// what the runner's observers hear, the exit code, and what the backend leaves on the machine.
// The backend writes the prefix's own registry; every case takes away what it wrote.

#include <objbase.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

using Strings = std::vector<std::string>;

constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(60);
constexpr wchar_t kFactsVariable[] = L"VN_TEST_SYSTEM_FACTS";

// The calls with every run of OnStep squeezed into "OnStep x<n>".
Strings Summary(const Strings& calls) {
  Strings summary;
  int steps = 0;
  for (const std::string& call : calls) {
    if (call == "OnStep") {
      ++steps;
      continue;
    }
    if (steps)
      summary.push_back("OnStep x" + std::to_string(steps));
    steps = 0;
    summary.push_back(call);
  }
  if (steps)
    summary.push_back("OnStep x" + std::to_string(steps));
  return summary;
}

class Observer : public ipc_test::RecordingObserver {
 public:
  void OnTotalSteps(int total) override {
    RecordingObserver::OnTotalSteps(total);
    if (on_total_steps)
      on_total_steps();
  }
  void OnInstallerTerminated(bool success) override {
    RecordingObserver::OnInstallerTerminated(success);
    if (quit)
      quit.Run();
  }
  std::function<void()> on_total_steps;
  base::RepeatingClosure quit;
};

class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    if (quit)
      quit.Run();
  }
  base::RepeatingClosure quit;
};

// The keys and values that installations of the test build write into the user's hive, also those
// of a run that did not get to its end.
void RemoveRegistration() {
  const std::wstring version = base::UTF8ToWide(ProductInfo::GetVersion());
  const struct {
    const wchar_t* parent;
    std::wstring key;
  } kKeys[] = {
      {L"Software\\Classes", L"VarnuStable"},
      {L"Software\\Classes", L".vnx"},
      {L"Software\\Classes\\Applications", L"varnu.exe"},
      {L"Software\\Clients\\StartMenuInternet", L"VarnuStable"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", L"varnu.exe"},
  };
  for (const auto& key : kKeys)
    base::win::RegKey(HKEY_CURRENT_USER, key.parent, KEY_ALL_ACCESS).DeleteKey(key.key.c_str());
  base::win::RegKey uninstall(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  for (int suffix = 0; suffix < 10; ++suffix) {
    uninstall.DeleteKey(
        (L"Varnu " + version + (suffix ? std::to_wstring(suffix) : std::wstring())).c_str());
  }
  for (const wchar_t* extension :
       {L".vndownload", L".htm", L".html", L".pdf", L".shtml", L".xht", L".xhtml"}) {
    base::win::RegKey(HKEY_CURRENT_USER,
                      (std::wstring(L"Software\\Classes\\") + extension + L"\\OpenWithProgIDs")
                          .c_str(),
                      KEY_ALL_ACCESS)
        .DeleteValue(L"VarnuStable");
  }
  base::win::RegKey(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", KEY_ALL_ACCESS)
      .DeleteValue(L"Varnu Stable");
  base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_ALL_ACCESS)
      .DeleteValue(L"Last Stable Install Path");
  // The launchers of the tests' private folders.
  base::win::RegKey persisted(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
                              L"Compatibility Assistant\\Persisted",
                              KEY_ALL_ACCESS);
  std::vector<std::wstring> launchers;
  std::wstring name;
  for (DWORD i = 0; persisted.GetValueNameAt(i, &name) == ERROR_SUCCESS; ++i) {
    if (name.find(L"vn_scoped_dir") != std::wstring::npos)
      launchers.push_back(name);
  }
  for (const std::wstring& launcher : launchers)
    persisted.DeleteValue(launcher.c_str());
}

// The value that a failed installation must not leave changed.
std::string LastInstallPath() {
  std::wstring value;
  base::win::RegKey key;
  if (key.Open(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_READ) != ERROR_SUCCESS ||
      key.ReadValue(L"Last Stable Install Path", &value) != ERROR_SUCCESS) {
    return "<none>";
  }
  return base::WideToUTF8(value);
}

class BackendScenarioTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::ThreadPoolInstance::Create("BackendScenarioPool");
    base::ThreadPoolInstance::Get()->Start(2);
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    package_ = temp_.GetPath().Append(L"Package");
    install_folder_ = temp_.GetPath().Append(L"Programs\\Varnu");
    ASSERT_TRUE(base::CreateDirectory(install_folder_.DirName()));
    // The backend's log goes below the temporary folder that it inherits.
    logs_ = temp_.GetPath().Append(L"Temp");
    ASSERT_TRUE(base::CreateDirectory(logs_));
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[MAX_PATH] = {};
      ::GetEnvironmentVariableW(name, value, MAX_PATH);
      saved_environment_.emplace_back(name, value);
      ::SetEnvironmentVariableW(name, logs_.value().c_str());
    }
    if (!base::CommandLine::InitializedForCurrentProcess())
      base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"installer.exe");
    environment_.is_user_admin = [](bool) { return false; };
    environment_.get_user_program_files = [this](base::FilePath* folder) {
      *folder = temp_.GetPath().Append(L"UserPrograms");
      return true;
    };
    environment_.get_own_installation_folder = [this] { return install_folder_; };
    environment_.drive_probe.get_logical_drives = [] { return DWORD{0}; };
    environment_.drive_probe.get_drive_type = [](const std::wstring&) {
      return static_cast<UINT>(DRIVE_FIXED);
    };
    environment_.drive_probe.has_medium = [](wchar_t) { return true; };
    environment_.draw_percent = [] { return 50; };
    RemoveRegistration();
    // Where an earlier installation went: a failed one must leave it.
    ASSERT_EQ(ERROR_SUCCESS,
              base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_ALL_ACCESS)
                  .WriteValue(L"Last Stable Install Path", L"D:\\Earlier\\"));
    last_install_path_ = LastInstallPath();
  }

  void TearDown() override {
    for (base::Process& process : processes_)
      process.Terminate(0, true);
    ::SetEnvironmentVariableW(kFactsVariable, nullptr);
    settings_.reset();
    base::ThreadPoolInstance::Get()->Shutdown();
    base::RunLoop().RunUntilIdle();
    base::ThreadPoolInstance::Get()->JoinForTesting();
    base::ThreadPoolInstance::Set(nullptr);
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    for (const auto& [name, value] : saved_environment_)
      ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    RemoveRegistration();
    ::CoUninitialize();
  }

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

  Settings* MakeSettings(bool silent = false) {
    settings_ = std::make_unique<Settings>(false, silent, false, install_folder_, false, 0,
                                           environment_);
    PathObserver observer;
    settings_->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings_->RemoveObserver(&observer);
    return settings_.get();
  }

  // Starts the package's installer as the backend of |settings| and collects what the runner's
  // observers hear until the backend's end.
  Strings RunBackend(Settings* settings, std::function<void(InstallerRunner*)> on_total_steps =
                                             nullptr) {
    InstallerRunner runner(package_, base::FilePath());
    Observer observer;
    runner.AddObserver(&observer);
    if (on_total_steps)
      observer.on_total_steps = [&] { on_total_steps(&runner); };
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    runner.OnPackageReady();
    EXPECT_TRUE(runner.Start(settings));
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    runner.RemoveObserver(&observer);
    return observer.calls;
  }

  // The backend's log.
  std::string BackendLog() const {
    base::FileEnumerator logs(logs_.Append(L"Varnu Installer"), false,
                              base::FileEnumerator::FILES, L"*.log");
    std::string all;
    for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next()) {
      std::string text;
      base::ReadFileToString(log, &text);
      all += text;
    }
    return all;
  }

  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_;
  base::ScopedTempDir temp_;
  base::FilePath package_;
  base::FilePath install_folder_;
  base::FilePath logs_;
  SettingsEnvironment environment_;
  std::unique_ptr<Settings> settings_;
  std::vector<base::Process> processes_;
  std::vector<std::pair<std::wstring, std::wstring>> saved_environment_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  std::string last_install_path_;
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
  const base::FilePath marker = temp_.GetPath().Append(L"held");
  base::CommandLine holder(scenario::BinDir().Append(L"installer_file_holder.exe"));
  holder.AppendArgPath(held);
  holder.AppendArgPath(marker);
  processes_.push_back(base::LaunchProcess(holder, base::LaunchOptions()));
  for (int i = 0; i < 500 && !base::PathExists(marker); ++i)
    ::Sleep(10);
  ASSERT_TRUE(base::PathExists(marker));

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
