// The installer runner with real backend processes: the test backend program (see
// tests/data/test_installer_backend_main.cc) stands in for the backend, writes down what it was
// given and follows a script.

#include "base/test/start_process.h"
#include "desktop/windows/installer/installer_runner.h"

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/echo_args_escape.h"
#include "base/test/registry_override.h"
#include "base/threading/thread.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "desktop/windows/installer/process_launch_lock.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "gtest/gtest.h"

namespace {

using ipc_test::LogCapture;

// Long enough for a loaded machine, short enough that a missing notification fails the test.
constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);

constexpr char kTerminatedTrue[] = "OnInstallerTerminated(1)";
constexpr char kTerminatedFalse[] = "OnInstallerTerminated(0)";

std::wstring Lower(std::wstring text) {
  ::LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                 text.data(), static_cast<int>(text.size()));
  return text;
}

// The observer calls as text, with a hook that runs after each.
class TestObserver : public ipc_test::RecordingObserver {
 public:
  bool Has(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  bool Terminated() const { return Has(kTerminatedTrue) || Has(kTerminatedFalse); }

  std::function<void()> after_call;
  std::function<void()> on_error;
  std::function<void()> on_terminated;

 private:
  void OnRecorded(const std::string& call) override {
    const bool error = call.rfind("OnError(", 0) == 0;
    const bool terminated = call.rfind("OnInstallerTerminated(", 0) == 0;
    if (error && on_error)
      on_error();
    if (terminated && on_terminated)
      on_terminated();
    if (after_call)
      after_call();
  }
};

// What the test backend wrote down: "<key> <value>" lines.
class BackendRecord {
 public:
  explicit BackendRecord(const base::FilePath& path) {
    std::string text;
    exists_ = base::ReadFileToString(path, &text);
    for (const std::string& line :
         base::SplitString(text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      const size_t space = line.find(' ');
      lines_.emplace_back(line.substr(0, space),
                          space == std::string::npos ? std::string() : line.substr(space + 1));
    }
  }

  bool exists() const { return exists_; }
  std::vector<std::string> Values(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& [line_key, value] : lines_) {
      if (line_key == key)
        values.push_back(value);
    }
    return values;
  }
  std::string Value(const std::string& key) const {
    const std::vector<std::string> values = Values(key);
    return values.empty() ? std::string() : values.front();
  }
  // The value of the switch |name| among the arguments, or "<none>".
  std::string Switch(const std::string& name) const {
    std::string found = "<none>";
    for (const std::string& arg : Values("arg")) {
      if (arg.rfind("--" + name + "=", 0) == 0)
        found = arg.substr(name.size() + 3);
      else if (arg == "--" + name)
        found = "";
    }
    return found;
  }
  // The position of the switch |name| among the arguments, or -1.
  int SwitchIndex(const std::string& name) const {
    const std::vector<std::string> args = Values("arg");
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--" + name || args[i].rfind("--" + name + "=", 0) == 0)
        return static_cast<int>(i);
    }
    return -1;
  }

 private:
  bool exists_ = false;
  std::vector<std::pair<std::string, std::string>> lines_;
};

// What a wait of 0 on the mutex |name| gives another thread, which lets go of it again: the mutex
// is free when this is WAIT_OBJECT_0.
DWORD WaitForMutexOnAnotherThread(const std::wstring& name) {
  DWORD result = WAIT_FAILED;
  std::thread([&] {
    const base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    result = ::WaitForSingleObject(mutex.get(), 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
      ::ReleaseMutex(mutex.get());
  }).join();
  return result;
}

class InstallerRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::ThreadPoolInstance::Create("InstallerRunnerTestPool");
    base::ThreadPoolInstance::Get()->Start(2);
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(registry_.OverrideClassesRoot(HKEY_LOCAL_MACHINE));
    previous_vlog_level_ = logging::GetVlogLevel();
    logging::SetVlogLevel(2);

    if (!base::CommandLine::InitializedForCurrentProcess())
      base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"installer.exe");

    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    const base::FilePath root = temp_dir_.GetPath();
    base::FilePath exe_dir;
    ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
    backend_exe_ = exe_dir.Append(L"test_installer_backend.exe");
    // The running program, which the runner starts when the package is not complete yet.
    ASSERT_TRUE(base::PathService::Override(base::FILE_EXE, backend_exe_));
    package_folder_ = root.Append(L"Package Folder");
    ASSERT_TRUE(base::CreateDirectory(package_folder_));
    ASSERT_TRUE(base::CopyFile(backend_exe_, package_folder_.Append(L"installer.exe")));
    // Not there yet, below a folder that is: a fresh installation.
    install_folder_ =
        root.Append(L"Zo\u00eb \u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\Varnu");
    record_ = root.Append(L"record.txt");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", record_.value().c_str()));

    environment_.is_user_admin = [](bool) { return false; };
    environment_.get_user_program_files = [root](base::FilePath* folder) {
      *folder = root.Append(L"UserPrograms");
      return true;
    };
    environment_.get_own_installation_folder = [root] { return root.Append(L"Installed"); };
    environment_.drive_probe.get_logical_drives = [] { return DWORD{0}; };
    environment_.drive_probe.get_drive_type = [](const std::wstring&) {
      return static_cast<UINT>(DRIVE_FIXED);
    };
    environment_.drive_probe.has_medium = [](wchar_t) { return true; };
    environment_.draw_percent = [] { return 50; };
  }

  void TearDown() override {
    ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_SCRIPT", nullptr);
    base::PathService::RemoveOverride(base::FILE_EXE);
    settings_.clear();
    base::ThreadPoolInstance::Get()->Shutdown();
    base::RunLoop().RunUntilIdle();
    base::ThreadPoolInstance::Get()->JoinForTesting();
    base::ThreadPoolInstance::Set(nullptr);
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    logging::SetVlogLevel(previous_vlog_level_);
    ::CoUninitialize();
  }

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

  // Settings for |folder| once its Status is in place; owned by the fixture.
  Settings* MakeSettings(const base::FilePath& folder) {
    auto settings = std::make_unique<Settings>(false, false, false, folder, false, 0, environment_);
    PathObserver observer;
    settings->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings->RemoveObserver(&observer);
    EXPECT_TRUE(observer.changed) << "no Status for " << folder;
    settings_.push_back(std::move(settings));
    return settings_.back().get();
  }

  static void SetScript(const std::string& script) {
    ASSERT_TRUE(
        ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_SCRIPT", base::UTF8ToWide(script).c_str()));
  }

  // Runs this thread's tasks until |done| holds after an observer call; false when it does not
  // within the time-out.
  bool RunUntil(TestObserver& observer, const std::function<bool()>& done) {
    if (done())
      return true;
    base::RunLoop run_loop;
    observer.after_call = [&] {
      if (done())
        run_loop.Quit();
    };
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    observer.after_call = nullptr;
    return done();
  }

  bool RunUntilTerminated(TestObserver& observer) {
    return RunUntil(observer, [&] { return observer.Terminated(); });
  }

  BackendRecord Record() const { return BackendRecord(record_); }

  // Writes |words| (messages as the test sender takes them) into the mailslot of an installation
  // into |folder| from another process, as any process of the session can; its exit code.
  int Forge(const base::FilePath& folder, const std::vector<std::string>& words) {
    base::CommandLine command_line(backend_exe_.DirName().Append(L"installer_ipc_test_sender.exe"));
    command_line.AppendSwitchNative("mailslot", GetInstallerMailslotName(folder));
    command_line.AppendSwitchNative("error-message", L"forged error");
    for (const std::string& word : words)
      command_line.AppendArg(word);
    base::Process forger = base::test::StartProcess(command_line, base::LaunchOptions());
    int exit_code = -1;
    if (!forger.IsValid() ||
        !forger.WaitForExitWithTimeout(std::chrono::milliseconds(kTimeout.InMilliseconds()),
                                       &exit_code)) {
      return -1;
    }
    return exit_code;
  }

  // Runs this thread's tasks until |runner| has seen its backend end, then |action|: before
  // anything that the runner wrote into its mailslot at that moment is delivered (such a delivery
  // is posted only after the runner's own task, and this poll is always queued ahead of it).
  void RunUntilTheBackendEnded(const InstallerRunner& runner, const std::function<void()>& action) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + kTimeout;
    base::RunLoop run_loop;
    bool acted = false;
    std::function<void()> poll = [&] {
      if (runner.backend_running() && base::TimeTicks::Now() < deadline) {
        ::Sleep(1);
        executor_.task_runner()->PostTask(FROM_HERE, base::BindOnce([&] { poll(); }));
        return;
      }
      if (!runner.backend_running()) {
        action();
        acted = true;
      }
      run_loop.Quit();
    };
    executor_.task_runner()->PostTask(FROM_HERE, base::BindOnce([&] { poll(); }));
    run_loop.Run();
    EXPECT_TRUE(acted) << "the backend did not end";
  }

  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_;
  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_dir_;
  base::FilePath backend_exe_;
  base::FilePath package_folder_;
  base::FilePath install_folder_;
  base::FilePath record_;
  SettingsEnvironment environment_;
  std::vector<std::unique_ptr<Settings>> settings_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  int previous_vlog_level_ = 0;
};

TEST_F(InstallerRunnerTest, TheBackendGetsItsCommandLineAndExactlyItsHandles) {
  Settings* settings = MakeSettings(install_folder_);
  ASSERT_EQ(Settings::Operation::INSTALL, settings->operation());
  // Every value is one argument, whatever it holds.
  const std::string niuid = "a\" --uninstall --x=\"\\";
  settings->SetNiuid(niuid);
  // An inheritable handle of this process that the backend must not get.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const std::wstring decoy_name = L"vn_runner_decoy_" + std::to_wstring(::GetCurrentProcessId());
  const base::win::ScopedHandle decoy(
      ::CreateEventW(&inheritable, TRUE, FALSE, decoy_name.c_str()));
  ASSERT_TRUE(decoy.is_valid());
  SetScript("exit:0");

  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, temp_dir_.GetPath().Append(L"Suite Folder\\assistant"));
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  EXPECT_FALSE(settings->changeable());
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  EXPECT_EQ(std::vector<std::string>{kTerminatedTrue}, observer.calls);

  const BackendRecord record = Record();
  ASSERT_TRUE(record.exists());
  // Without the package, the running program waits for it.
  EXPECT_EQ(base::test::EscapeEchoedArg(backend_exe_.value()), record.Value("exe"));
  const std::string pid = std::to_string(::GetCurrentProcessId());
  EXPECT_EQ("", record.Switch("backend"));
  EXPECT_EQ("", record.Switch("install"));
  EXPECT_EQ(base::test::EscapeEchoedArg(install_folder_.value()), record.Switch("installfolder"));
  EXPECT_EQ(base::test::EscapeEchoedArg(base::UTF8ToWide(niuid)), record.Switch("niuid"));
  EXPECT_EQ("<none>", record.Switch("uninstall"));
  EXPECT_EQ("server_tracking_data", record.Switch("server-tracking-data"));
  EXPECT_EQ(pid, record.Switch("initial-pid"));
  EXPECT_EQ("0", record.Switch("crash-reporter-pid"));
  EXPECT_EQ(base::test::EscapeEchoedArg(package_folder_.value()),
            record.Switch("wait-for-package"));
  EXPECT_EQ("suite:assistant", record.Switch("components"));
  const std::string handle = record.Switch("initial-proc-handle");
  EXPECT_TRUE(std::regex_match(handle, std::regex("[0-9A-F]{8}"))) << handle;
  // The runner's switches follow the settings' in this order.
  const char* const kAppended[] = {"server-tracking-data", "initial-pid", "crash-reporter-pid",
                                   "wait-for-package", "components", "initial-proc-handle"};
  int previous = record.SwitchIndex("installfolder");
  for (const char* name : kAppended) {
    EXPECT_GT(record.SwitchIndex(name), previous) << name;
    previous = record.SwitchIndex(name);
  }

  // A handle that lets the backend wait for this process, and nothing more.
  EXPECT_EQ("type=Process access=00100000 alive=1 parent=1", record.Value("proc-handle"));
  // It inherits the mutex and that handle; the standard handles aside, nothing else.
  std::vector<std::string> inherited;
  for (const std::string& value : record.Values("inherited")) {
    if (value.rfind("File:", 0) != 0)
      inherited.push_back(value);
  }
  std::sort(inherited.begin(), inherited.end());
  ASSERT_EQ(2u, inherited.size()) << testing::PrintToString(inherited);
  EXPECT_EQ("Mutant:", inherited[0].substr(0, 7));
  const std::wstring mutex_name = GetInstallerMutexName(install_folder_);
  // The object name is the mutex name without the namespace prefix "Global\".
  EXPECT_TRUE(base::EndsWith(inherited[0], base::WideToUTF8(mutex_name.substr(7))))
      << inherited[0];
  EXPECT_EQ("Process:", inherited[1]);
  EXPECT_EQ("unset", record.Value("interrupted-event"));
  EXPECT_EQ("unset", record.Value("package-ready-event"));

  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "launching installer backend: ")) << log.All();
  EXPECT_TRUE(log.Has(-1, "Installer mutex name: " + base::WideToUTF8(mutex_name)));
  EXPECT_TRUE(log.Has(-1, "Installer mailslot name: " +
                              base::WideToUTF8(GetInstallerMailslotName(install_folder_))));
}

TEST_F(InstallerRunnerTest, APackageReadyBeforeStartRunsItsInstaller) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("exit:0");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  runner.OnPackageReady();
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  EXPECT_EQ(std::vector<std::string>{kTerminatedTrue}, observer.calls);

  const BackendRecord record = Record();
  EXPECT_EQ(base::test::EscapeEchoedArg(package_folder_.Append(L"installer.exe").value()),
            record.Value("exe"));
  EXPECT_EQ("<none>", record.Switch("wait-for-package"));
  EXPECT_EQ("<none>", record.Switch("components"));
  // Looked for while the runner held everything it made.
  EXPECT_EQ("missing", record.Value("package-ready-event"));
  EXPECT_EQ("unset", record.Value("interrupted-event"));
  EXPECT_TRUE(log.Has(-1, "Package is already available"));
}

TEST_F(InstallerRunnerTest, APackageReadyAfterStartWakesTheWaitingBackendOnce) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("send:started;wait-package-ready;exit:0");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  ASSERT_TRUE(RunUntil(observer, [&] { return observer.Has("OnStarted"); })) << log.All();
  EXPECT_TRUE(runner.backend_running());
  runner.OnPackageReady();
  runner.OnPackageReady();
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  EXPECT_EQ((std::vector<std::string>{"OnStarted", kTerminatedTrue}), observer.calls);
  EXPECT_FALSE(runner.backend_running());

  const BackendRecord record = Record();
  EXPECT_EQ("unset", record.Value("package-ready-event"));
  EXPECT_EQ(std::vector<std::string>{"package-ready"}, record.Values("woke"));
  EXPECT_EQ(1u, log.Count(logging::LOGGING_INFO,
                          "Informing the installer backend that the package is ready"));
  EXPECT_EQ(1u, log.Count(-2, "Recording that we have the package"));
}

TEST_F(InstallerRunnerTest, TheExitCodeOfTheBackendIsItsSuccess) {
  const struct {
    int exit_code;
    const char* terminated;
  } kCases[] = {
      {0, kTerminatedTrue},
      {1, kTerminatedFalse},
      {37055, kTerminatedFalse},
      {-1, kTerminatedFalse},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exit_code);
    Settings* settings = MakeSettings(install_folder_.Append(std::to_wstring(c.exit_code)));
    SetScript("exit:" + std::to_string(c.exit_code));
    LogCapture log;
    TestObserver observer;
    InstallerRunner runner(package_folder_, base::FilePath());
    runner.AddObserver(&observer);
    runner.OnPackageReady();
    ASSERT_TRUE(runner.Start(settings)) << log.All();
    ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
    EXPECT_EQ(std::vector<std::string>{c.terminated}, observer.calls);
  }
}

TEST_F(InstallerRunnerTest, MessagesOfTheBackendReachTheObserversInOrder) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("send:started;send:total:5;send:step;send:step;send:new_main:0;send:returned;"
            "send:step;send:step;send:step;send:error:37061:the child's error;send:error:37059;"
            "send:success;exit:1");
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings));
  const std::vector<std::string> kExpected = {
      "OnStarted", "OnTotalSteps(5)", "OnStep", "OnStep", "OnStartingNewMainProcess(0)",
      "OnReturnedToPreviousMainProcess", "OnStep", "OnStep", "OnStep"};
  ASSERT_TRUE(RunUntilTerminated(observer));
  // The end of the backend comes after everything it sent. Its outcome comes with its end: a
  // failure, and every error reported, in order, whatever was said after them.
  std::vector<std::string> expected = kExpected;
  expected.push_back("OnError(37061," + base::WideToUTF8(install_folder_.value()) +
                     ",the child's error)");
  expected.push_back("OnError(37059," + base::WideToUTF8(install_folder_.value()) +
                     ",scripted error)");
  expected.push_back(kTerminatedFalse);
  EXPECT_EQ(expected, observer.calls);
  // Delivered on the runner's thread.
  for (DWORD thread : observer.threads)
    EXPECT_EQ(::GetCurrentThreadId(), thread);
}

// Any local process can write into the installer's mailslot. Another process (the test sender)
// writes an outcome while the backend works, between the backend's own messages: the outcome the
// observers hear is the backend's own, with its end: its last word and its exit code together.
TEST_F(InstallerRunnerTest, AnOutcomeIsTheBackendsOwnWhateverIsForged) {
  // The backend's error (its path is the case's folder, filled in below).
  const std::string error = "<the backend's error>";
  const struct {
    const char* name;
    // The backend's script before and after it waits for the test.
    const char* before;
    const char* after;
    // What the other process writes meanwhile (before a progress step that shows it has come).
    const char* forged;
    std::vector<std::string> outcome;
  } kCases[] = {
      {"forged success while the backend works, then fails", "send:started",
       "send:error:37059;exit:1", "success", {error, kTerminatedFalse}},
      {"forged success after the backend's error", "send:started;send:error:37059", "exit:1",
       "success", {error, kTerminatedFalse}},
      // A forged error is heard among the backend's own, which still comes last.
      {"forged error while the backend works, then fails", "send:started",
       "send:error:37059;exit:1", "error:37055",
       {"OnError(37055,,forged error)", error, kTerminatedFalse}},
      {"forged error while the backend works, then succeeds", "send:started",
       "send:success;exit:0", "error:37055", {"OnSuccess", kTerminatedTrue}},
      // The last word contradicts the end: a failure. (A forger can spoil a run, never make one.)
      {"forged error after the backend's success", "send:started;send:success", "exit:0",
       "error:37055", {"OnError(37055,,forged error)", kTerminatedFalse}},
      // Nothing forged: a backend whose end contradicts its last word.
      {"success, then exit code 1", "send:started;send:success", "exit:1", nullptr,
       {kTerminatedFalse}},
      {"error, then exit code 0", "send:started;send:error:37059", "exit:0", nullptr,
       {error, kTerminatedFalse}},
  };
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring go_name = L"vn_runner_forged_go_" +
                                 std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(++run);
    const base::win::ScopedHandle go(::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
    ASSERT_TRUE(go.is_valid());
    const base::FilePath folder = install_folder_.Append(std::to_wstring(run));
    Settings* settings = MakeSettings(folder);
    SetScript(std::string(c.before) + ";wait-event:" + base::WideToUTF8(go_name) + ";" + c.after);
    LogCapture log;
    TestObserver observer;
    InstallerRunner runner(package_folder_, base::FilePath());
    runner.AddObserver(&observer);
    runner.OnPackageReady();
    ASSERT_TRUE(runner.Start(settings)) << log.All();
    ASSERT_TRUE(RunUntil(observer, [&] { return observer.Has("OnStarted"); })) << log.All();
    std::vector<std::string> forged_words = {"step"};
    if (c.forged)
      forged_words.insert(forged_words.begin(), c.forged);
    ASSERT_EQ(0, Forge(folder, forged_words));
    ASSERT_TRUE(RunUntil(observer, [&] { return observer.Has("OnStep"); })) << log.All();
    // Nothing of the outcome yet: the backend still runs.
    EXPECT_EQ((std::vector<std::string>{"OnStarted", "OnStep"}), observer.calls);
    ASSERT_TRUE(::SetEvent(go.get()));
    ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
    std::vector<std::string> expected = {"OnStarted", "OnStep"};
    for (const std::string& call : c.outcome) {
      expected.push_back(call == error ? "OnError(37059," + base::WideToUTF8(folder.value()) +
                                             ",scripted error)"
                                       : call);
    }
    EXPECT_EQ(expected, observer.calls) << log.All();
    runner.Stop();
  }
}

// Once the backend's end is reported, an outcome that comes (from whoever) is nobody's.
TEST_F(InstallerRunnerTest, AnOutcomeAfterTheBackendsEndIsIgnored) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("send:error:37059;exit:1");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  runner.OnPackageReady();
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  ASSERT_EQ(0, Forge(install_folder_, {"success", "error:37055", "step"}));
  ASSERT_TRUE(RunUntil(observer, [&] { return observer.Has("OnStep"); })) << log.All();
  EXPECT_EQ((std::vector<std::string>{
                "OnError(37059," + base::WideToUTF8(install_folder_.value()) + ",scripted error)",
                kTerminatedFalse, "OnStep"}),
            observer.calls);
  EXPECT_TRUE(log.Has(logging::LOGGING_WARNING,
                      "Ignoring an installer success while no installer backend runs"));
}

// Any local process can write into the mailslot, but none knows the mark of this runner's own
// record: a look-alike, coming after the backend ended, is no end of its messages.
TEST_F(InstallerRunnerTest, RecordsThatOnlyLookLikeTheEndOfMessagesAreNotTakenForIt) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("send:step;exit:1");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  constexpr char kSignature[] = ":Installer runner: end of messages:";
  RunUntilTheBackendEnded(runner, [&] {
    // Without a mark, with an empty one, with a wrong one.
    for (const char* token : {static_cast<const char*>(nullptr), "",
                              "00000000000000000000000000000000"}) {
      base::Pickle forged;
      forged.WriteString(kSignature);
      if (token)
        forged.WriteString(token);
      runner.OnMessageReceived(forged);
    }
    EXPECT_FALSE(observer.Terminated());
  });
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  EXPECT_EQ((std::vector<std::string>{"OnStep", kTerminatedFalse}), observer.calls);
}

// The record that marks the end of the backend's messages cannot come once the mailslot is closed:
// a Stop in between reports the end at once.
TEST_F(InstallerRunnerTest, AStopBeforeTheEndOfMessagesCameReportsTheEnd) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("exit:0");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  RunUntilTheBackendEnded(runner, [&] {
    runner.Stop();
    EXPECT_FALSE(observer.Terminated());
  });
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{kTerminatedTrue}, observer.calls) << log.All();
}

// Where the reading of the mailslot has ended (some systems end it at an empty datagram, which any
// local process can write), the end of the backend is reported all the same, after a while.
TEST_F(InstallerRunnerTest, TheEndIsReportedAlsoWhenTheMailslotIsNoLongerRead) {
  Settings* settings = MakeSettings(install_folder_);
  const std::wstring go_name = L"vn_runner_test_go_" + std::to_wstring(::GetCurrentProcessId());
  const base::win::ScopedHandle go(::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
  ASSERT_TRUE(go.is_valid());
  SetScript("wait-event:" + base::WideToUTF8(go_name) + ";exit:0");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.SetEndOfMessagesTimeoutForTesting(base::TimeDelta::FromMilliseconds(200));
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  ASSERT_TRUE(ipc_test::WriteRaw(GetInstallerMailslotName(install_folder_), ""));
  ASSERT_TRUE(::SetEvent(go.get()));
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  EXPECT_EQ(std::vector<std::string>{kTerminatedTrue}, observer.calls);
}

TEST_F(InstallerRunnerTest, AnObserverThatStopsOnAnErrorStillHearsTheEnd) {
  Settings* settings = MakeSettings(install_folder_);
  SetScript("send:error:37059;exit:1");
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  // As the window does.
  observer.on_error = [&] { runner.Stop(); };
  ASSERT_TRUE(runner.Start(settings));
  ASSERT_TRUE(RunUntilTerminated(observer));
  EXPECT_EQ((std::vector<std::string>{
                "OnError(37059," + base::WideToUTF8(install_folder_.value()) + ",scripted error)",
                kTerminatedFalse}),
            observer.calls);
}

TEST_F(InstallerRunnerTest, StopInterruptsARunningBackendWhichKeepsTheFolder) {
  Settings* settings = MakeSettings(install_folder_);
  // The backend goes on running after the interruption until the test lets it end.
  const std::wstring go_name = L"vn_runner_test_go_" + std::to_wstring(::GetCurrentProcessId());
  const base::win::ScopedHandle go(::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
  ASSERT_TRUE(go.is_valid());
  SetScript("send:started;wait-interrupted;wait-event:" + base::WideToUTF8(go_name) + ";exit:3");
  LogCapture log;
  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings)) << log.All();
  ASSERT_TRUE(RunUntil(observer, [&] { return observer.Has("OnStarted"); })) << log.All();

  runner.Stop();
  EXPECT_TRUE(log.Has(-1, "Sending installation interrupted event"));
  // While the backend runs, no other installer gets the folder.
  const std::wstring mutex_name = GetInstallerMutexName(install_folder_);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMutexOnAnotherThread(mutex_name));
  // Nor does this runner start a second backend.
  EXPECT_FALSE(runner.Start(settings));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Duplicate installation attempt detected"));
  ASSERT_TRUE(::SetEvent(go.get()));

  // The end of the backend is still reported, and then the folder is free.
  ASSERT_TRUE(RunUntilTerminated(observer)) << log.All();
  EXPECT_EQ((std::vector<std::string>{"OnStarted", kTerminatedFalse}), observer.calls);
  EXPECT_EQ((std::vector<std::string>{"interrupted", "event"}), Record().Values("woke"));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMutexOnAnotherThread(mutex_name));
}

TEST_F(InstallerRunnerTest, StoppingOnceTheBackendEndedLetsGoOfTheFolder) {
  const struct {
    const char* name;
    bool stop_when_told;
  } kCases[] = {
      {"stopped by the observer of the backend's end", true},
      {"stopped afterwards", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = install_folder_.Append(base::UTF8ToWide(c.name));
    Settings* settings = MakeSettings(folder);
    SetScript("exit:0");
    TestObserver observer;
    InstallerRunner runner(package_folder_, base::FilePath());
    runner.AddObserver(&observer);
    if (c.stop_when_told)
      observer.on_terminated = [&] { runner.Stop(); };
    ASSERT_TRUE(runner.Start(settings));
    // Another installer's handle, which keeps the mutex (and whoever owns it) alive.
    const std::wstring mutex_name = GetInstallerMutexName(folder);
    const base::win::ScopedHandle other(::OpenMutexW(SYNCHRONIZE, FALSE, mutex_name.c_str()));
    ASSERT_TRUE(other.is_valid());
    ASSERT_TRUE(RunUntilTerminated(observer));
    if (!c.stop_when_told)
      runner.Stop();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMutexOnAnotherThread(mutex_name));

    // The folder is free for the next installer, while this runner still exists.
    TestObserver next_observer;
    InstallerRunner next(package_folder_, base::FilePath());
    next.AddObserver(&next_observer);
    EXPECT_TRUE(next.Start(MakeSettings(folder)));
    ASSERT_TRUE(RunUntilTerminated(next_observer));
    EXPECT_EQ(std::vector<std::string>{kTerminatedTrue}, next_observer.calls);
  }
}

TEST_F(InstallerRunnerTest, ASecondInstallerForTheFolderSpelledOtherwiseIsRefused) {
  Settings* first_settings = MakeSettings(install_folder_);
  SetScript("send:started;wait-interrupted;exit:3");
  TestObserver first_observer;
  InstallerRunner first(package_folder_, base::FilePath());
  first.AddObserver(&first_observer);
  ASSERT_TRUE(first.Start(first_settings));
  ASSERT_TRUE(RunUntil(first_observer, [&] { return first_observer.Has("OnStarted"); }));

  // Another UI thread, for the same folder in other letters and with a trailing separator.
  Settings* second_settings = MakeSettings(base::FilePath(Lower(install_folder_.value()) + L"\\"));
  const base::FilePath second_record = temp_dir_.GetPath().Append(L"second_record.txt");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", second_record.value().c_str()));
  bool started = true;
  std::vector<std::string> second_calls;
  {
    LogCapture log;
    base::Thread thread("second installer");
    ASSERT_TRUE(thread.Start());
    base::WaitableEvent done;
    thread.task_runner()->PostTask(FROM_HERE, base::BindOnce([&] {
      TestObserver observer;
      InstallerRunner second(package_folder_, base::FilePath());
      second.AddObserver(&observer);
      started = second.Start(second_settings);
      second_calls = observer.calls;
      second.RemoveObserver(&observer);
      done.Signal();
    }));
    done.Wait();
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Could not acquire installer mutex"));
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(std::vector<std::string>{"OnError(37057,,Could not acquire installer mutex)"},
            second_calls);

  first.Stop();
  ASSERT_TRUE(RunUntilTerminated(first_observer));
  // No backend was started for the second.
  EXPECT_FALSE(base::PathExists(second_record));
  EXPECT_EQ(std::vector<std::string>{"interrupted"}, Record().Values("woke"));
}

TEST_F(InstallerRunnerTest, AnAbandonedMutexIsAcquired) {
  Settings* settings = MakeSettings(install_folder_);
  // Left by an installer whose thread ended without letting go; the handle keeps it alive.
  const std::wstring mutex_name = GetInstallerMutexName(install_folder_);
  base::win::ScopedHandle abandoned;
  std::thread([&] {
    abandoned.Set(::CreateMutexW(nullptr, TRUE, mutex_name.c_str()));
  }).join();
  ASSERT_TRUE(abandoned.is_valid());
  SetScript("exit:0");

  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings));
  ASSERT_TRUE(RunUntilTerminated(observer));
  EXPECT_EQ(std::vector<std::string>{kTerminatedTrue}, observer.calls);
}

TEST_F(InstallerRunnerTest, EventsLeftFromAnEarlierRunStartUnset) {
  Settings* settings = MakeSettings(install_folder_);
  // Held, and set, by a process of an earlier run.
  const base::win::ScopedHandle interrupted(::CreateEventW(
      nullptr, TRUE, TRUE, GetInstallationInterruptedEventName(install_folder_).c_str()));
  const base::win::ScopedHandle package_ready(
      ::CreateEventW(nullptr, TRUE, TRUE, GetPackageReadyEventName(install_folder_).c_str()));
  ASSERT_TRUE(interrupted.is_valid());
  ASSERT_TRUE(package_ready.is_valid());
  SetScript("exit:0");

  TestObserver observer;
  InstallerRunner runner(package_folder_, base::FilePath());
  runner.AddObserver(&observer);
  ASSERT_TRUE(runner.Start(settings));
  ASSERT_TRUE(RunUntilTerminated(observer));
  EXPECT_EQ("unset", Record().Value("interrupted-event"));
  EXPECT_EQ("unset", Record().Value("package-ready-event"));
}

TEST_F(InstallerRunnerTest, AFailedStartIsReportedAndLeavesTheFolderFree) {
  // A path below a file can take no installation.
  const base::FilePath file = temp_dir_.GetPath().Append(L"file");
  ASSERT_TRUE(base::WriteFile(file, "x"));
  const base::FilePath empty_package = temp_dir_.GetPath().Append(L"Empty Package");
  ASSERT_TRUE(base::CreateDirectory(empty_package));
  // What holds a name the runner needs: another installer's mailslot, or an object of another
  // kind.
  enum class Squat { kNothing, kMailslot, kMutexName, kInterruptedName, kPackageReadyName };
  const struct {
    const char* name;
    base::FilePath folder;
    base::FilePath package;
    bool package_ready;
    Squat squat;
    int code;
    const char* message;
  } kCases[] = {
      {"no operation", file.Append(L"Varnu"), package_folder_, true, Squat::kNothing, 37058,
       "Attempting to start installation with invalid settings"},
      {"mutex name taken", install_folder_.Append(L"a"), package_folder_, true, Squat::kMutexName,
       37057, "Could not create installer mutex"},
      {"mailslot of another installer", install_folder_.Append(L"b"), package_folder_, true,
       Squat::kMailslot, 37055, "Could not connect to mailslot"},
      {"interrupted event name taken", install_folder_.Append(L"c"), package_folder_, true,
       Squat::kInterruptedName, 37055, "Could not create installation interruption event"},
      {"package-ready event name taken", install_folder_.Append(L"d"), package_folder_, false,
       Squat::kPackageReadyName, 37055, "Could not create package ready event"},
      {"no installer in the package", install_folder_.Append(L"e"), empty_package, true,
       Squat::kNothing, 37055, "Could not launch installer backend process"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Settings* settings = MakeSettings(c.folder);
    std::unique_ptr<ipc_test::RawMailslot> mailslot;
    base::win::ScopedHandle squatter;
    switch (c.squat) {
      case Squat::kNothing:
        break;
      case Squat::kMailslot:
        mailslot = std::make_unique<ipc_test::RawMailslot>(GetInstallerMailslotName(c.folder));
        ASSERT_TRUE(mailslot->is_valid());
        break;
      case Squat::kMutexName:
        squatter.Set(::CreateEventW(nullptr, TRUE, FALSE, GetInstallerMutexName(c.folder).c_str()));
        break;
      case Squat::kInterruptedName:
        squatter.Set(::CreateMutexW(nullptr, FALSE,
                                    GetInstallationInterruptedEventName(c.folder).c_str()));
        break;
      case Squat::kPackageReadyName:
        squatter.Set(::CreateMutexW(nullptr, FALSE, GetPackageReadyEventName(c.folder).c_str()));
        break;
    }
    ASSERT_EQ(c.squat == Squat::kNothing || c.squat == Squat::kMailslot, !squatter.is_valid());
    SetScript("exit:0");
    LogCapture log;
    TestObserver observer;
    InstallerRunner runner(c.package, base::FilePath());
    runner.AddObserver(&observer);
    if (c.package_ready)
      runner.OnPackageReady();
    EXPECT_FALSE(runner.Start(settings));
    EXPECT_EQ(
        std::vector<std::string>{"OnError(" + std::to_string(c.code) + ",," + c.message + ")"},
        observer.calls);
    EXPECT_FALSE(runner.backend_running());
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, c.message)) << log.All();
    EXPECT_FALSE(base::PathExists(record_));
    base::Lock& launch_lock = GetProcessLaunchLock();
    EXPECT_TRUE(launch_lock.Try());
    launch_lock.Release();

    runner.Stop();
    mailslot.reset();
    squatter.Close();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0),
              WaitForMutexOnAnotherThread(GetInstallerMutexName(c.folder)));
  }
}

}  // namespace
