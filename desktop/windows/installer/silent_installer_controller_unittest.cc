#include "base/test/start_process.h"
#include "desktop/windows/installer/silent_installer_controller.h"

#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/at_exit.h"
#include "base/base64.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"

namespace {

constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);
// What a proxy dialog answers when the user gave credentials (ERROR_INTERNET_FORCE_RETRY).
constexpr uint32_t kForceRetry = 12032;

class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    if (quit) quit.Run();
  }
  base::RepeatingClosure quit;
};

// A controller that is not run: each case calls its reactions directly and waits until it would
// quit its run loop.
class SilentInstallerControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available());
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::ThreadPoolInstance::Create("SilentControllerTestPool");
    base::ThreadPoolInstance::Get()->Start(2);
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    if (!base::CommandLine::InitializedForCurrentProcess()) base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"installer.exe");
    environment_.is_user_admin = [](bool) { return true; };
    environment_.get_user_program_files = [this](base::FilePath* folder) {
      *folder = temp_.GetPath().Append(L"UserPrograms");
      return true;
    };
    environment_.get_own_installation_folder = [this] { return temp_.GetPath(); };
    environment_.drive_probe.get_logical_drives = [] { return DWORD{0}; };
    environment_.drive_probe.get_drive_type = [](const std::wstring&) {
      return static_cast<UINT>(DRIVE_FIXED);
    };
    environment_.drive_probe.has_medium = [](wchar_t) { return true; };
    environment_.draw_percent = [] { return 50; };
  }

  void TearDown() override {
    controller_.reset();
    settings_.reset();
    // SetUp may have stopped before the pool was made.
    if (base::ThreadPoolInstance::Get()) {
      base::ThreadPoolInstance::Get()->Shutdown();
      base::RunLoop().RunUntilIdle();
      base::ThreadPoolInstance::Get()->JoinForTesting();
      base::ThreadPoolInstance::Set(nullptr);
    }
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    ::CoUninitialize();
  }

  // A controller over settings whose Status is in place, its statistics going to the loopback
  // server.
  SilentInstallerController* MakeController(
      bool autoupdate, bool installer_stats,
      std::optional<base::FilePath> command_line_folder = std::nullopt,
      const SilentInstallerController::MachineFacts& facts = {}) {
    controller_.reset();
    settings_ = std::make_unique<Settings>(
        false, true, autoupdate, command_line_folder.value_or(temp_.GetPath().Append(L"Varnu")),
        false, 0, environment_);
    PathObserver observer;
    settings_->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings_->RemoveObserver(&observer);
    settings_->SetEnableInstallerStats(installer_stats);
    controller_ = std::make_unique<SilentInstallerController>(facts);
    controller_->set_settings_for_testing(settings_.get());
    controller_->stats_sender()->set_address_for_testing(
        L"http://localhost:" + base::NumberToWString(server_.port()) + L"/stats");
    controller_->set_quit_closure_for_testing(base::BindOnce([](bool* quit) { *quit = true; }, &quit_));
    quit_ = false;
    return controller_.get();
  }

  // Runs the main thread's tasks until the Status of the folder last asked for is in.
  bool WaitForStatus() {
    const base::TimeTicks deadline = base::TimeTicks::Now() + kTimeout;
    while (settings_->status_pending() && base::TimeTicks::Now() < deadline) {
      base::RunLoop().RunUntilIdle();
      ::Sleep(5);
    }
    return !settings_->status_pending();
  }

  // Runs the main thread's tasks until the controller would quit its loop; false when it does not
  // within the time.
  bool WaitForQuit() {
    const base::TimeTicks deadline = base::TimeTicks::Now() + kTimeout;
    while (!quit_ && base::TimeTicks::Now() < deadline) {
      base::RunLoop().RunUntilIdle();
      ::Sleep(5);
    }
    return quit_;
  }

  // The statistics uploads that reached the server.
  std::vector<base::Value::Dict> Uploads() {
    std::vector<base::Value::Dict> uploads;
    for (base::Value& request : server_.Requests()) {
      std::string body;
      base::Base64Decode(*request.GetDict().FindString("body_b64"), &body);
      std::optional<base::Value> stats = base::JSONReader::Read(body);
      if (stats && stats->is_dict()) uploads.push_back(std::move(stats->GetDict()));
    }
    return uploads;
  }

  TestHttpServer server_;
  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_;
  base::ScopedTempDir temp_;
  SettingsEnvironment environment_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<SilentInstallerController> controller_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  bool quit_ = false;
};

// Which outcomes are reported, and how each ending is recorded.
TEST_F(SilentInstallerControllerTest, EndingsAndTheirStatistics) {
  const struct {
    const char* name;
    bool autoupdate;
    bool installer_stats;
    void (*end)(SilentInstallerController*);
    bool sent;
    int success;
    const char* failure_reason;  // null: none
  } kCases[] = {
      {"success", false, true, [](SilentInstallerController* c) { c->OnSuccess(); }, true, 1,
       nullptr},
      {"installer error", false, true,
       [](SilentInstallerController* c) { c->OnError(37055, L"", "No files in files list"); },
       true, 0, "No files in files list"},
      {"fetch failure without another attempt", false, true,
       [](SilentInstallerController* c) { c->NotifyStatusChanged(DOWNLOAD_FAILED); }, true, 0,
       "Fetcher error"},
      {"unpacking failure", false, true,
       [](SilentInstallerController* c) { c->NotifyStatusChanged(UNPACKING_FAILED); }, true, 0,
       "Fetcher error"},
      {"installer statistics off", false, false,
       [](SilentInstallerController* c) { c->OnError(37055, L"", "x"); }, false, 0, "x"},
      {"an autoupdate that succeeded", true, true,
       [](SilentInstallerController* c) { c->OnSuccess(); }, false, 1, nullptr},
      {"an autoupdate that failed", true, true,
       [](SilentInstallerController* c) { c->OnError(37055, L"", "y"); }, true, 0, "y"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    SilentInstallerController* controller = MakeController(c.autoupdate, c.installer_stats);
    c.end(controller);
    ASSERT_TRUE(WaitForQuit());
    EXPECT_TRUE(controller->terminated());
    const base::Value::Dict stats = controller->stats_sender()->tree().ToDict();
    // A later end of the backend ends nothing again and sends nothing more.
    controller->OnError(37055, L"", "late");
    controller->OnSuccess();
    base::RunLoop().RunUntilIdle();

    EXPECT_EQ(c.success, stats.FindInt("installation_success").value_or(-1));
    const std::string* reason = stats.FindString("failure_reason");
    if (c.failure_reason) {
      ASSERT_NE(nullptr, reason);
      EXPECT_EQ(c.failure_reason, *reason);
    } else {
      EXPECT_EQ(nullptr, reason);
    }
    const std::vector<base::Value::Dict> uploads = Uploads();
    ASSERT_EQ(c.sent ? 1u : 0u, uploads.size());
    if (c.sent) {
      EXPECT_EQ(c.success, uploads[0].FindInt("installation_success").value_or(-1));
      const std::string* sent_reason = uploads[0].FindString("failure_reason");
      EXPECT_EQ(c.failure_reason ? c.failure_reason : "", sent_reason ? *sent_reason : "");
    }
  }
}

// The backend ended without a word: its exit status decides, a moment later, so that a last
// message still counts.
TEST_F(SilentInstallerControllerTest, TheBackendsEndDecidesWhenNoMessageCame) {
  for (bool success : {true, false}) {
    SCOPED_TRACE(success);
    SilentInstallerController* controller = MakeController(false, true);
    controller->OnInstallerTerminated(success);
    EXPECT_FALSE(controller->terminated());
    ASSERT_TRUE(WaitForQuit());
    EXPECT_EQ(success, controller->succeeded());
    EXPECT_EQ(success ? 1 : 0, controller->stats_sender()->tree().ToDict()
                                   .FindInt("installation_success")
                                   .value_or(-1));
  }
}

// Statistics that cannot be written as JSON are not sent; the run must end all the same.
TEST_F(SilentInstallerControllerTest, StatisticsThatCannotBeSentStillEndTheRun) {
  SilentInstallerController* controller = MakeController(false, true);
  std::string deep = "d";
  for (int i = 0; i < 300; ++i) deep += ".d";
  controller->stats_sender()->root().SetInteger(deep, 1);
  controller->OnSuccess();
  EXPECT_TRUE(WaitForQuit());
  EXPECT_TRUE(Uploads().empty());
}

// No dialog can be answered: the request's callback never runs and its reply says "cancelled".
TEST_F(SilentInstallerControllerTest, RequestsForUserInterfaceAreRefused) {
  SilentInstallerController* controller = MakeController(false, true);
  bool ui_ran = false;
  int reply = -1;
  base::RunLoop run_loop;
  controller->RunUICallbackAndPostReply(UICallbackRequest(
      base::BindOnce(
          [](bool* ran, HWND) -> uint32_t {
            *ran = true;
            return kForceRetry;
          },
          &ui_ran),
      base::SingleThreadTaskRunner::GetCurrentDefault(),
      base::BindOnce(
          [](int* reply, base::OnceClosure quit, uint32_t result) {
            *reply = static_cast<int>(result);
            std::move(quit).Run();
          },
          &reply, run_loop.QuitClosure())));
  executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
  run_loop.Run();
  EXPECT_FALSE(ui_ran);
  EXPECT_EQ(0, reply);
  EXPECT_FALSE(controller->terminated());
}

// A host whose payload is damaged has nothing to install: the failure is recorded and reported.
TEST_F(SilentInstallerControllerTest, ADamagedPayloadIsReported) {
  SilentInstallerController* controller = MakeController(false, true);
  EXPECT_FALSE(controller->ReportCorruptedPayload(settings_.get()));
  const std::vector<base::Value::Dict> uploads = Uploads();
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ("corrupted", *uploads[0].FindString("payload_type"));
  EXPECT_EQ("Corrupted payload", *uploads[0].FindString("failure_reason"));
  EXPECT_EQ(0, uploads[0].FindInt("installation_success").value_or(-1));
}

// A whole silent run through the real installer runner, with the test backend as the package's
// installer: while the backend works, another process (the test sender) writes an outcome into the
// installation's mailslot, as any process of the session can. The run's result and its statistics
// are the backend's own.
TEST_F(SilentInstallerControllerTest, AForgedOutcomeDoesNotDecideTheRun) {
  base::FilePath bin;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &bin));
  // The folder of an unpacked package, with the backend as its installer.
  const base::FilePath package = temp_.GetPath().Append(L"Package");
  ASSERT_TRUE(base::CreateDirectory(package));
  ASSERT_TRUE(base::CopyFile(bin.Append(L"test_installer_backend.exe"),
                             package.Append(L"installer.exe")));
  const base::FilePath record = temp_.GetPath().Append(L"record.txt");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", record.value().c_str()));
  const struct {
    const char* name;
    // What the backend does once the forger has written.
    const char* then;
    const char* forged;
    bool succeeded;
    const char* failure_reason;  // null: none
  } kCases[] = {
      {"forged success, failing backend", "send:error:37059;exit:1", "success", false,
       "scripted error"},
      {"forged error, succeeding backend", "send:success;exit:0", "error:37055", true, nullptr},
  };
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring suffix =
        std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++run);
    const std::wstring ready_name = L"vn_silent_forged_ready_" + suffix;
    const std::wstring go_name = L"vn_silent_forged_go_" + suffix;
    const base::win::ScopedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
    const base::win::ScopedHandle go(::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
    ASSERT_TRUE(ready.is_valid() && go.is_valid());
    ASSERT_TRUE(::SetEnvironmentVariableW(
        L"VN_TEST_BACKEND_SCRIPT",
        (L"send:started;set-event:" + ready_name + L";wait-event:" + go_name +
         L";record-interrupted;" + base::UTF8ToWide(c.then))
            .c_str()));
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    SilentInstallerController* controller = MakeController(false, true);
    const base::FilePath folder = settings_->GetStatus().install_folder();

    // Once the backend works, the forger writes (and has written when it ends); then the backend
    // goes on.
    int forged = -1;
    std::thread forger([&] {
      if (::WaitForSingleObject(ready.get(), kTimeout.InMilliseconds()) != WAIT_OBJECT_0)
        return;
      base::CommandLine command_line(bin.Append(L"installer_ipc_test_sender.exe"));
      command_line.AppendSwitchNative("mailslot", GetInstallerMailslotName(folder));
      command_line.AppendSwitchNative("error-message", L"forged error");
      command_line.AppendArg(c.forged);
      base::Process process = base::test::StartProcess(command_line, base::LaunchOptions());
      if (process.IsValid())
        process.WaitForExitWithTimeout(std::chrono::milliseconds(kTimeout.InMilliseconds()),
                                       &forged);
      ::SetEvent(go.get());
    });
    ASSERT_TRUE(base::PathService::Override(base::DIR_EXE, package));
    const bool succeeded = controller->Run(settings_.get(), nullptr, temp_.GetPath());
    base::PathService::RemoveOverride(base::DIR_EXE);
    // The forger's thread is done once the run has ended, whatever happened.
    ::SetEvent(ready.get());
    forger.join();
    EXPECT_EQ(0, forged);

    EXPECT_EQ(c.succeeded, succeeded);
    std::string backend;
    ASSERT_TRUE(base::ReadFileToString(record, &backend));
    // The backend was let finish its work, uninterrupted.
    EXPECT_NE(std::string::npos, backend.find("woke event\ninterrupted unset\n")) << backend;
    const std::vector<base::Value::Dict> uploads = Uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(c.succeeded ? 1 : 0, uploads[0].FindInt("installation_success").value_or(-1));
    const std::string* reason = uploads[0].FindString("failure_reason");
    EXPECT_EQ(c.failure_reason ? c.failure_reason : "", reason ? *reason : "");
  }
  ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", nullptr);
  ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_SCRIPT", nullptr);
}

// A chain of installer processes that fails reports an error from each process that failed, the
// child's first: the silent run ends with the first, and its statistics give that one's reason.
TEST_F(SilentInstallerControllerTest, AChainOfErrorsEndsTheRunWithTheFirst) {
  base::FilePath bin;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &bin));
  // The folder of an unpacked package, with the test backend as its installer.
  const base::FilePath package = temp_.GetPath().Append(L"Package");
  ASSERT_TRUE(base::CreateDirectory(package));
  ASSERT_TRUE(base::CopyFile(bin.Append(L"test_installer_backend.exe"),
                             package.Append(L"installer.exe")));
  ASSERT_TRUE(::SetEnvironmentVariableW(
      L"VN_TEST_BACKEND_SCRIPT",
      L"send:started;send:new_main:0;send:error:37062:Could not copy a file;send:returned;"
      L"send:error:37055:Installer process did not complete successfully.;exit:1"));
  SilentInstallerController* controller = MakeController(false, true);
  ASSERT_TRUE(base::PathService::Override(base::DIR_EXE, package));
  const bool succeeded = controller->Run(settings_.get(), nullptr, temp_.GetPath());
  base::PathService::RemoveOverride(base::DIR_EXE);
  ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_SCRIPT", nullptr);

  EXPECT_FALSE(succeeded);
  const std::vector<base::Value::Dict> uploads = Uploads();
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ(0, uploads[0].FindInt("installation_success").value_or(-1));
  const std::string* reason = uploads[0].FindString("failure_reason");
  EXPECT_EQ("Could not copy a file", reason ? *reason : "");
}

// Nobody can answer an elevation prompt in a silent run: when the remembered folder could only be
// written elevated, the run takes the folder of the command line or, without one, the standard
// folder, and starts once that folder's Status is in. An administrator, or a folder the user may
// write, keeps the remembered folder; a folder given on the command line is kept even when only an
// elevated run could write it (that run then fails there).
TEST_F(SilentInstallerControllerTest, AFolderThatNeedsElevationGivesWayToTheStandardFolder) {
  base::test::RegistryOverride registry;
  ASSERT_TRUE(registry.Override(HKEY_CURRENT_USER));
  const base::FilePath remembered = temp_.GetPath().Append(L"Remembered");
  ASSERT_TRUE(base::CreateDirectory(remembered));
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_ALL_ACCESS)
                .WriteValue(L"Last Stable Install Path", (remembered.value() + L"\\").c_str()));
  // Start refuses at once, so that no installation begins.
  SilentInstallerController::MachineFacts refuse;
  refuse.is_windows7_or_later = base::BindRepeating([] { return false; });

  const base::FilePath typed = temp_.GetPath().Append(L"Typed");
  ASSERT_TRUE(base::CreateDirectory(typed));

  const struct {
    const char* name;
    bool admin;
    bool writable;
    bool command_line;
    bool moves;
  } kCases[] = {
      {"a user who cannot write the remembered folder", false, false, false, true},
      {"a user who can write it", false, true, false, false},
      {"an administrator", true, false, false, false},
      {"a command-line folder the user cannot write", false, false, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath first = c.command_line ? typed : remembered;
    SystemFacts facts;
    facts.is_user_admin = [admin = c.admin](bool) { return admin; };
    facts.has_file_access = [&](const base::FilePath& path, ACCESS_MASK) {
      return c.writable || base::FilePathCompareKey(path.StripTrailingSeparators()) !=
                               base::FilePathCompareKey(first);
    };
    ScopedSystemFacts scoped_facts(facts);
    environment_.is_user_admin = facts.is_user_admin;
    SilentInstallerController* controller =
        MakeController(false, true, c.command_line ? typed : base::FilePath(), refuse);
    ASSERT_EQ(base::FilePathCompareKey(first),
              base::FilePathCompareKey(settings_->GetStatus().install_folder()));
    const base::FilePath standard = settings_->GetDefaultInstallFolder(Settings::kStandardFolder);
    ASSERT_FALSE(standard.empty());

    controller->OnPathChanged();
    if (c.moves) {
      EXPECT_FALSE(controller->terminated());
      ASSERT_TRUE(WaitForStatus());
      EXPECT_EQ(base::FilePathCompareKey(standard),
                base::FilePathCompareKey(settings_->GetStatus().install_folder()));
      EXPECT_TRUE(settings_->GetStatus().has_write_access());
      // The new folder's Status: now the run starts.
      controller->OnPathChanged();
    }
    ASSERT_TRUE(WaitForQuit());
    EXPECT_TRUE(controller->terminated());
    EXPECT_EQ(base::FilePathCompareKey(c.moves ? standard : first),
              base::FilePathCompareKey(settings_->GetStatus().install_folder()));
  }
}

// The run installs nothing on a Windows older than 7 or a processor without SSE2: it ends at once,
// as a failed run, before any installation starts.
TEST_F(SilentInstallerControllerTest, OldWindowsAndProcessorsWithoutSse2AreRefused) {
  const struct {
    const char* name;
    bool windows7;
    bool sse2;
  } kCases[] = {
      {"Windows Vista", false, true},
      {"no SSE2", true, false},
      {"neither", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    SilentInstallerController::MachineFacts facts;
    facts.is_windows7_or_later = base::BindRepeating([](bool v) { return v; }, c.windows7);
    facts.has_sse2 = base::BindRepeating([](bool v) { return v; }, c.sse2);
    SilentInstallerController* controller = MakeController(false, true, std::nullopt, facts);
    // Without the refusal the run would go on to start the installation, which this controller,
    // never Run, has no runner for.
    controller->OnPathChanged();
    ASSERT_TRUE(WaitForQuit());
    EXPECT_TRUE(controller->terminated());
    EXPECT_FALSE(controller->succeeded());
    const std::vector<base::Value::Dict> uploads = Uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(0, uploads[0].FindInt("installation_success").value_or(-1));
  }

  // The Windows version the run checks is the one Windows reports.
  SilentInstallerController::MachineFacts system;
  {
    base::win::ScopedWindowsVersionOverride vista(base::win::Version::VISTA);
    EXPECT_FALSE(system.is_windows7_or_later.Run());
  }
  {
    base::win::ScopedWindowsVersionOverride seven(base::win::Version::WIN7);
    EXPECT_TRUE(system.is_windows7_or_later.Run());
  }
}

}  // namespace
