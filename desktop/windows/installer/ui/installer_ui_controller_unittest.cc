#include "base/test/start_process.h"
#include "desktop/windows/installer/ui/installer_ui_controller.h"

#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/ui/installer_ui_lock.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"

namespace {

constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);

// Two named events through which a backend's script says how far it has come ("set-event" of
// |ready|) and waits for the test ("wait-event" of |go|).
struct ScriptGate {
  explicit ScriptGate(const std::wstring& name)
      : ready_name(name + L"_ready_" + std::to_wstring(::GetCurrentProcessId())),
        go_name(name + L"_go_" + std::to_wstring(::GetCurrentProcessId())),
        ready(CreateNewEvent(ready_name)),
        go(CreateNewEvent(go_name)) {}
  // An event that exists already may be set, or held by a backend of an earlier run.
  static HANDLE CreateNewEvent(const std::wstring& name) {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event && ::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(event);
      return nullptr;
    }
    return event;
  }
  bool valid() const { return ready.is_valid() && go.is_valid(); }
  // The script's steps that signal |ready| and then wait for |go|.
  std::string Steps() const {
    return "set-event:" + base::WideToUTF8(ready_name) + ";wait-event:" + base::WideToUTF8(go_name);
  }
  bool reached() const { return ::WaitForSingleObject(ready.get(), 0) == WAIT_OBJECT_0; }

  const std::wstring ready_name;
  const std::wstring go_name;
  const base::win::ScopedHandle ready;
  const base::win::ScopedHandle go;
};

// What the controller did to its window, kept beyond the window's life.
struct ViewLog {
  std::vector<int> progress;
  int bottom = -1;
  int top = -1;
  std::vector<int> phases;
  // Text and whether the full installer was offered, for each error page shown.
  std::vector<std::pair<std::wstring, bool>> errors;
  std::vector<std::wstring> message_boxes;
  bool destroyed = false;
  bool destroyed_inside_handler = false;
};

// Stands in for the installer window: records what it is told and plays the user's clicks the way
// the window's message handlers do, touching itself after the delegates have heard of them.
class FakeView : public InstallerView {
 public:
  explicit FakeView(ViewLog* log) : log_(log) {}
  ~FakeView() override {
    log_->destroyed = true;
    if (in_handler_) log_->destroyed_inside_handler = true;
  }

  void AddDelegate(InstallerWindowDelegate* delegate) override { delegates_.push_back(delegate); }
  void RemoveDelegate(InstallerWindowDelegate* delegate) override {
    std::erase(delegates_, delegate);
  }
  HWND GetHwnd() const override { return reinterpret_cast<HWND>(0x1234); }
  void SetPhase(int phase) override { log_->phases.push_back(phase); }
  void StartProgress(int bottom, int top, bool marquee) override {
    EXPECT_FALSE(marquee);
    log_->bottom = bottom;
    log_->top = top;
    log_->progress.clear();
  }
  void SetProgress(int value) override { log_->progress.push_back(value); }
  void DisplayError(const std::wstring& text, bool offer_full_installer,
                    const std::string& /*failure_reason*/) override {
    log_->errors.emplace_back(text, offer_full_installer);
  }
  void ShowErrorMessageBox(const std::wstring& text) override {
    log_->message_boxes.push_back(text);
    Click(&InstallerWindowDelegate::OnCancelClicked);
  }

  void Click(void (InstallerWindowDelegate::*handler)()) {
    in_handler_ = true;
    const std::vector<InstallerWindowDelegate*> delegates = delegates_;
    for (InstallerWindowDelegate* delegate : delegates) (delegate->*handler)();
    // A window's handler goes on with its own members after the delegates returned.
    in_handler_ = log_->destroyed ? in_handler_ : false;
  }

 private:
  ViewLog* const log_;
  std::vector<InstallerWindowDelegate*> delegates_;
  bool in_handler_ = false;
};

class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    if (quit) quit.Run();
  }
  base::RepeatingClosure quit;
};

class InstallerUIControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available());
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::ThreadPoolInstance::Create("UIControllerTestPool");
    base::ThreadPoolInstance::Get()->Start(2);
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    if (!base::CommandLine::InitializedForCurrentProcess()) base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"installer.exe");

    base::FilePath exe_dir;
    ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
    const base::FilePath backend = exe_dir.Append(L"test_installer_backend.exe");
    // The program that the runner starts while the package is not complete.
    ASSERT_TRUE(base::PathService::Override(base::FILE_EXE, backend));
    package_folder_ = temp_.GetPath().Append(L"Package");
    ASSERT_TRUE(base::CreateDirectory(package_folder_));
    ASSERT_TRUE(base::CopyFile(backend, package_folder_.Append(L"installer.exe")));
    record_ = temp_.GetPath().Append(L"record.txt");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", record_.value().c_str()));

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

    ui_environment_.is_windows7_or_later = base::BindRepeating([] { return true; });
    ui_environment_.has_sse2 = base::BindRepeating([] { return true; });
    ui_environment_.create_window = base::BindRepeating(
        [](ViewLog* log, Settings*, const Stats&, bool) -> std::unique_ptr<InstallerView> {
          return std::make_unique<FakeView>(log);
        },
        &log_);
    ui_environment_.shell_open = base::BindRepeating(
        [](std::vector<std::wstring>* opened, const std::wstring& file,
           const std::wstring& parameters) { opened->push_back(file + L"|" + parameters); },
        &opened_);
    ui_environment_.lock_folder = temp_.GetPath();
  }

  void TearDown() override {
    controller_.reset();
    fetcher_reader_.reset();
    settings_.reset();
    ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_SCRIPT", nullptr);
    base::PathService::RemoveOverride(base::FILE_EXE);
    if (base::ThreadPoolInstance::Get()) {
      base::ThreadPoolInstance::Get()->Shutdown();
      base::RunLoop().RunUntilIdle();
      base::ThreadPoolInstance::Get()->JoinForTesting();
      base::ThreadPoolInstance::Set(nullptr);
    }
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    ::CoUninitialize();
  }

  static void SetScript(const std::string& script) {
    ASSERT_TRUE(
        ::SetEnvironmentVariableW(L"VN_TEST_BACKEND_SCRIPT", base::UTF8ToWide(script).c_str()));
  }

  // Settings for a fresh installation, with their Status in place unless |wait_for_status| is
  // false.
  Settings* MakeSettings(bool wait_for_status = true) {
    settings_ = std::make_unique<Settings>(false, false, false, temp_.GetPath().Append(L"Varnu"),
                                           false, 0, environment_);
    if (wait_for_status) WaitForStatus();
    settings_->SetEnableInstallerStats(true);
    return settings_.get();
  }

  void WaitForStatus() {
    PathObserver observer;
    settings_->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings_->RemoveObserver(&observer);
  }

  // A controller set up as RunUI does, in |phase|, with a window; with a package fetcher (never
  // started) when |with_fetcher|.
  InstallerUIController* MakeController(int phase, bool with_fetcher = false) {
    controller_ = std::make_unique<InstallerUIController>(ui_environment_);
    controller_->stats_sender()->set_address_for_testing(
        L"http://localhost:" + base::NumberToWString(server_.port()) + L"/stats");
    std::unique_ptr<PackageFetcher> fetcher;
    if (with_fetcher) {
      // The package server refuses every request.
      base::Value::Dict script;
      script.Set("/stats", TestHttpServer::Reply(200, "{}"));
      script.Set("/package_server", package_server_replies_.Clone());
      EXPECT_TRUE(server_.Script(script));
      base::CommandLine::ForCurrentProcess()->AppendSwitchNative("internal-package-server",
                                                                 server_.Url("/package_server"));
      EXPECT_TRUE(base::CreateDirectory(temp_.GetPath().Append(L"Downloads")));
      fetcher_reader_ = std::make_unique<PayloadReader>(package_folder_.Append(L"installer.exe"));
      fetcher = std::make_unique<PackageFetcher>(temp_.GetPath().Append(L"Downloads"),
                                                 controller_->stats_sender()->root(),
                                                 controller_.get(), controller_.get(),
                                                 fetcher_reader_.get(), false, false);
    }
    controller_->SetUpForTesting(settings_.get(), false, phase,
                                 std::make_unique<InstallerRunner>(package_folder_, base::FilePath()),
                                 std::move(fetcher));
    quit_ = false;
    controller_->set_quit_closure_for_testing(
        base::BindOnce([](bool* quit) { *quit = true; }, &quit_));
    controller_->InitForTesting();
    return controller_.get();
  }

  FakeView* view() { return static_cast<FakeView*>(controller_->window()); }

  // Runs this thread's tasks until |done| holds; false when it does not within the time.
  template <typename Predicate>
  bool RunUntil(Predicate done) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + kTimeout;
    while (!done() && base::TimeTicks::Now() < deadline) {
      base::RunLoop().RunUntilIdle();
      ::Sleep(5);
    }
    return done();
  }

  bool RecordHas(const std::string& text) {
    std::string record;
    return base::ReadFileToString(record_, &record) && record.find(text) != std::string::npos;
  }

  size_t RequestsTo(const std::string& path) {
    size_t count = 0;
    for (base::Value& request : server_.Requests()) {
      const std::string* request_path = request.GetDict().FindString("path");
      if (request_path && *request_path == path) ++count;
    }
    return count;
  }

  std::vector<base::Value::Dict> Uploads() {
    std::vector<base::Value::Dict> uploads;
    for (base::Value& request : server_.Requests()) {
      const std::string* path = request.GetDict().FindString("path");
      if (!path || *path != "/stats") continue;
      std::string body;
      base::Base64Decode(*request.GetDict().FindString("body_b64"), &body);
      std::optional<base::Value> stats = base::JSONReader::Read(body);
      if (stats && stats->is_dict()) uploads.push_back(std::move(stats->GetDict()));
    }
    return uploads;
  }

  TestHttpServer server_;
  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::UI};
  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_;
  base::FilePath package_folder_;
  base::FilePath record_;
  SettingsEnvironment environment_;
  InstallerUIController::Environment ui_environment_;
  ViewLog log_;
  std::vector<std::wstring> opened_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<PayloadReader> fetcher_reader_;
  std::unique_ptr<InstallerUIController> controller_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  bool quit_ = false;
  base::Value::List package_server_replies_;
};

// Accepted before the download: the bar runs from 0 to 1303 through the six phases by their weights,
// jumping with the download and the extraction, standing still through the additional files and
// stepping through the installation, and the run ends as a success.
TEST_F(InstallerUIControllerTest, TheBarSpansEveryPhaseByItsWeight) {
  SetScript("send:started;wait-package-ready;send:total:4;send:step;send:step;send:step;"
            "send:success;exit:0");
  MakeSettings();
  InstallerUIController* controller = MakeController(kPhaseFetchingDownloadUrl);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  ASSERT_TRUE(controller->accepted());
  EXPECT_EQ(0, log_.bottom);
  EXPECT_EQ(1303, log_.top);

  controller->NotifyStatusChanged(FETCHING_DOWNLOAD_URL);
  controller->NotifyStatusChanged(DOWNLOADING);
  controller->SetTotalProgress(1000);
  controller->SetCurrentProgress(500);
  controller->SetCurrentProgress(1000);
  controller->NotifyStatusChanged(EXTRACTING);
  controller->SetTotalProgress(4);
  controller->SetCurrentProgress(2);
  controller->NotifyStatusChanged(FETCHING_ADDITIONAL_FILES);
  controller->SetTotalProgress(7);
  controller->SetCurrentProgress(3);
  EXPECT_EQ((std::vector<int>{501, 1001, 1101}), log_.progress);
  controller->NotifyStatusChanged(PACKAGE_READY);
  EXPECT_EQ(kPhaseInstalling, controller->phase());

  ASSERT_TRUE(RunUntil([&] { return quit_; }));
  EXPECT_EQ((std::vector<int>{501, 1001, 1101, 1253, 1278, 1303, 1303}), log_.progress);
  EXPECT_EQ(kPhaseInstalling, log_.phases.back());
  EXPECT_TRUE(controller->succeeded());
  EXPECT_TRUE(log_.destroyed);
  const std::vector<base::Value::Dict> uploads = Uploads();
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ(1, uploads[0].FindInt("installation_success").value_or(-1));
  EXPECT_EQ(nullptr, uploads[0].FindString("failure_reason"));
}

// Accepted after the package is complete: the bar starts at the installation phase.
TEST_F(InstallerUIControllerTest, AnAcceptAfterTheFetchStartsTheBarAtTheInstallation) {
  SetScript("send:total:2;send:step;send:success;exit:0");
  MakeSettings();
  InstallerUIController* controller = MakeController(kPhasePackageComplete);
  EXPECT_EQ(1202, controller->ComputeWeightedProgress());
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  EXPECT_EQ(1203, log_.bottom);
  EXPECT_EQ(1303, log_.top);
  ASSERT_TRUE(RunUntil([&] { return quit_; }));
  EXPECT_EQ((std::vector<int>{1303, 1303}), log_.progress);
}

// An error waits for the backend's end and is shown then; Try Again starts over. Without a fetch
// the full installer is never offered.
TEST_F(InstallerUIControllerTest, ErrorsAreShownAfterTheBackendEnded) {
  SetScript("send:error:37059;exit:1");
  MakeSettings();
  InstallerUIController* controller = MakeController(kPhasePackageComplete);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  EXPECT_TRUE(log_.errors.empty());
  ASSERT_TRUE(RunUntil([&] { return log_.errors.size() == 1; }));
  const std::wstring expected = L"The folder " + settings_->GetStatus().install_folder().value() +
                                L" could not be created.";
  EXPECT_EQ(expected, log_.errors[0].first);
  EXPECT_FALSE(log_.errors[0].second);
  EXPECT_FALSE(controller->accepted());
  EXPECT_TRUE(settings_->changeable());

  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);  // Try Again
  ASSERT_TRUE(RunUntil([&] { return log_.errors.size() == 2; }));
  EXPECT_EQ(expected, log_.errors[1].first);
  EXPECT_FALSE(log_.errors[1].second);
  EXPECT_FALSE(controller->terminated());
}

// A backend that ends in failure without a word still gets a message.
TEST_F(InstallerUIControllerTest, AnUnreportedFailureIsShownAsTheGenericError) {
  SetScript("exit:1");
  MakeSettings();
  MakeController(kPhasePackageComplete);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  ASSERT_TRUE(RunUntil([&] { return !log_.errors.empty(); }));
  EXPECT_EQ(L"An error occurred while attempting to install Varnu!", log_.errors[0].first);
  EXPECT_EQ("Unreported installer error.",
            *controller_->stats_sender()->tree().ToDict().FindString("failure_reason"));
}

// Another process of the session writes an outcome into the installation's mailslot while the
// backend works: the window shows the backend's own outcome, and the backend is not interrupted.
TEST_F(InstallerUIControllerTest, AForgedOutcomeDoesNotDecideTheRun) {
  const struct {
    const char* name;
    const char* then;
    const char* forged;
    bool succeeded;
  } kCases[] = {
      {"forged error, succeeding backend", "send:success;exit:0", "error:37055", true},
      {"forged success, failing backend", "send:error:37059;exit:1", "success", false},
  };
  base::FilePath bin;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &bin));
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_ = ViewLog();
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    const ScriptGate gate(L"vn_ui_forged_" + std::to_wstring(++run));
    ASSERT_TRUE(gate.valid());
    SetScript("send:started;" + gate.Steps() + ";record-interrupted;" + c.then);
    MakeSettings();
    InstallerUIController* controller = MakeController(kPhasePackageComplete);
    view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
    ASSERT_TRUE(RunUntil([&] { return gate.reached(); }));

    // The forged outcome, then a progress step: once the bar has moved, both have been handled.
    const size_t moves = log_.progress.size();
    base::CommandLine forger(bin.Append(L"installer_ipc_test_sender.exe"));
    forger.AppendSwitchNative("mailslot",
                              GetInstallerMailslotName(settings_->GetStatus().install_folder()));
    forger.AppendSwitchNative("error-message", L"forged error");
    forger.AppendArg(c.forged);
    forger.AppendArg("step");
    base::Process process = base::test::StartProcess(forger, base::LaunchOptions());
    int forged = -1;
    ASSERT_TRUE(process.IsValid());
    ASSERT_TRUE(process.WaitForExitWithTimeout(
        std::chrono::milliseconds(kTimeout.InMilliseconds()), &forged));
    EXPECT_EQ(0, forged);
    ASSERT_TRUE(RunUntil([&] { return log_.progress.size() > moves; }));
    EXPECT_TRUE(log_.errors.empty());
    EXPECT_FALSE(controller->terminated());

    ASSERT_TRUE(::SetEvent(gate.go.get()));
    if (c.succeeded) {
      ASSERT_TRUE(RunUntil([&] { return quit_; }));
      EXPECT_TRUE(controller->succeeded());
      EXPECT_TRUE(log_.errors.empty());
    } else {
      ASSERT_TRUE(RunUntil([&] { return !log_.errors.empty(); }));
      EXPECT_FALSE(controller->succeeded());
      EXPECT_EQ(L"The folder " + settings_->GetStatus().install_folder().value() +
                    L" could not be created.",
                log_.errors[0].first);
    }
    EXPECT_TRUE(RecordHas("interrupted unset\n"));
    controller_.reset();
  }
}

// Cancel and Get Full Installer come from the window's own handlers: the window outlives them,
// the run ends afterwards and records why.
TEST_F(InstallerUIControllerTest, CancelAndFullInstallerEndTheRunAfterTheHandlerReturned) {
  const struct {
    const char* name;
    void (InstallerWindowDelegate::*click)();
    int cancelled;
    size_t opened;
  } kCases[] = {
      {"cancel", &InstallerWindowDelegate::OnCancelClicked, 1, 0},
      {"get full installer", &InstallerWindowDelegate::OnGetFullInstallerClicked, 2, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_ = ViewLog();
    opened_.clear();
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/stats", TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));
    MakeSettings();
    InstallerUIController* controller = MakeController(kPhasePackageComplete);
    view()->Click(c.click);
    EXPECT_FALSE(log_.destroyed);
    ASSERT_TRUE(RunUntil([&] { return quit_; }));
    EXPECT_TRUE(log_.destroyed);
    EXPECT_FALSE(log_.destroyed_inside_handler);
    EXPECT_TRUE(controller->terminated());
    ASSERT_EQ(c.opened, opened_.size());
    if (c.opened) {
      EXPECT_EQ(InstallerUIController::GetFullPackageUrl() + L"|", opened_[0]);
    }
    const std::vector<base::Value::Dict> uploads = Uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(c.cancelled, uploads[0].FindInt("installation_cancelled").value_or(-1));
    EXPECT_EQ(0, uploads[0].FindInt("installation_success").value_or(-1));
    controller_.reset();
  }
}

// Machines the browser cannot run on: without SSE2 a message box, whose closing cancels (the
// window is not destroyed inside the box's handler); before Windows 7 the error page with the full
// installer.
TEST_F(InstallerUIControllerTest, UnsupportedMachines) {
  MakeSettings();
  ui_environment_.has_sse2 = base::BindRepeating([] { return false; });
  InstallerUIController* controller = MakeController(kPhasePackageComplete);
  ASSERT_EQ(1u, log_.message_boxes.size());
  EXPECT_EQ(L"Varnu requires a computer that supports SSE2 instructions.", log_.message_boxes[0]);
  ASSERT_TRUE(RunUntil([&] { return quit_; }));
  EXPECT_FALSE(log_.destroyed_inside_handler);
  EXPECT_EQ(1, controller->stats_sender()->tree().ToDict().FindInt("installation_cancelled"));

  log_ = ViewLog();
  ui_environment_.has_sse2 = base::BindRepeating([] { return true; });
  ui_environment_.is_windows7_or_later = base::BindRepeating([] { return false; });
  controller = MakeController(kPhasePackageComplete);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  ASSERT_EQ(1u, log_.errors.size());
  EXPECT_EQ(L"This version of Varnu is not compatible with your operating system. Please click "
            L"\"Get full installer\" to obtain the correct Varnu version.",
            log_.errors[0].first);
  EXPECT_TRUE(log_.errors[0].second);
  EXPECT_FALSE(controller->accepted());
  EXPECT_FALSE(base::PathExists(record_)) << "no backend may start";
}

// Accept before the install folder's Status is known starts the installation when it arrives.
TEST_F(InstallerUIControllerTest, AnEarlyAcceptStartsOnceTheStatusArrives) {
  SetScript("send:success;exit:0");
  MakeSettings(false);
  ASSERT_TRUE(settings_->status_pending());
  InstallerUIController* controller = MakeController(kPhasePackageComplete);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  EXPECT_FALSE(controller->accepted());
  ASSERT_TRUE(RunUntil([&] { return quit_; }));
  EXPECT_TRUE(controller->succeeded());
  EXPECT_TRUE(base::PathExists(record_));
}

// A download that fails before Accept shows nothing; Accept starts the fetch over from the first
// phase, and a failure then is shown. From the second error on, the full installer is offered while
// the fetch is in its first phases.
TEST_F(InstallerUIControllerTest, FetchFailuresWaitForAcceptAndThenOfferTheFullInstaller) {
  SetScript("send:started;wait-interrupted;exit:3");
  MakeSettings();
  // Three refusals, then a reply that never comes: the fetch started by Accept stays under way.
  base::Value::Dict refused = TestHttpServer::Reply(404, "no");
  refused.Set("repeat", 3);
  // Until the test releases it, however long the test takes.
  base::Value::Dict stalled = TestHttpServer::Reply(200, "{}");
  stalled.Set("stall_after", 0);
  stalled.Set("forever", true);
  base::Value::List replies;
  replies.Append(std::move(refused));
  replies.Append(std::move(stalled));
  package_server_replies_ = std::move(replies);
  InstallerUIController* controller = MakeController(kPhaseFetchingDownloadUrl, true);
  ASSERT_TRUE(RunUntil([&] { return controller->fetcher_gave_up(); }));
  EXPECT_EQ(3u, RequestsTo("/package_server"));
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_FALSE(controller->pending_error().has_value());

  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  EXPECT_EQ(0, log_.bottom);
  EXPECT_EQ(kPhaseFetchingDownloadUrl, log_.phases.back());
  ASSERT_TRUE(RunUntil([&] { return RequestsTo("/package_server") == 4; }));
  // Once the waiting backend holds the installation's events, the attempt fails.
  ASSERT_TRUE(RunUntil([&] { return RecordHas("interrupted-event"); }));
  controller->NotifyStatusChanged(DOWNLOAD_FAILED);
  ASSERT_TRUE(RunUntil([&] { return log_.errors.size() == 1; }));
  EXPECT_EQ(L"Failed to download Varnu.", log_.errors[0].first);
  EXPECT_FALSE(log_.errors[0].second);
  EXPECT_EQ("Fetcher error",
            *controller->stats_sender()->tree().ToDict().FindString("failure_reason"));

  // Try Again: the fetch starts over, and the backend fails this time.
  ASSERT_TRUE(base::DeleteFile(record_));
  SetScript("send:error:37059;exit:1");
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  EXPECT_EQ(kPhaseFetchingDownloadUrl, controller->phase());
  ASSERT_TRUE(RunUntil([&] { return log_.errors.size() == 2; }));
  EXPECT_TRUE(log_.errors[1].second);
  server_.Release();
}

// The proxy dialog of a download may be asked for from a network thread: the request reaches the
// controller on its own thread, waits for Accept, and is answered "cancelled" when the controller
// is gone or has ended.
TEST_F(InstallerUIControllerTest, FetcherRequestsFromOtherThreads) {
  struct Outcome {
    bool ran = false;
    HWND parent = nullptr;
    int reply = -1;
  };
  auto request = [](Outcome* outcome) {
    return UICallbackRequest(
        base::BindOnce(
            [](Outcome* outcome, HWND parent) -> uint32_t {
              outcome->ran = true;
              outcome->parent = parent;
              return 12032;
            },
            outcome),
        base::SingleThreadTaskRunner::GetCurrentDefault(),
        base::BindOnce([](Outcome* outcome, uint32_t result) { outcome->reply = result; },
                       outcome));
  };
  auto from_thread = [&](InstallerUIController* controller, Outcome* outcome) {
    UICallbackRequest r = request(outcome);
    std::thread([&] { controller->RunUICallbackAndPostReply(std::move(r)); }).join();
  };

  SetScript("send:started;wait-interrupted;exit:3");
  MakeSettings();
  // Before Accept it waits; Accept runs it with the window as parent.
  InstallerUIController* controller = MakeController(kPhaseDownloading);
  Outcome waiting;
  from_thread(controller, &waiting);
  base::RunLoop().RunUntilIdle();
  EXPECT_FALSE(waiting.ran);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  ASSERT_TRUE(RunUntil([&] { return waiting.reply != -1; }));
  EXPECT_TRUE(waiting.ran);
  EXPECT_EQ(view()->GetHwnd(), waiting.parent);
  EXPECT_EQ(12032, waiting.reply);

  // After Accept it runs at once.
  Outcome direct;
  from_thread(controller, &direct);
  ASSERT_TRUE(RunUntil([&] { return direct.reply != -1; }));
  EXPECT_TRUE(direct.ran);

  // A request on its way when the controller goes.
  Outcome late;
  from_thread(controller, &late);
  controller_.reset();
  ASSERT_TRUE(RunUntil([&] { return late.reply != -1; }));
  EXPECT_FALSE(late.ran);
  EXPECT_EQ(static_cast<int>(ERROR_CANCELLED), late.reply);

  // A request stored before Accept when the run ends.
  controller = MakeController(kPhaseDownloading);
  Outcome stored;
  from_thread(controller, &stored);
  base::RunLoop().RunUntilIdle();
  view()->Click(&InstallerWindowDelegate::OnCancelClicked);
  ASSERT_TRUE(RunUntil([&] { return stored.reply != -1; }));
  EXPECT_FALSE(stored.ran);
  EXPECT_EQ(static_cast<int>(ERROR_CANCELLED), stored.reply);
}

// Without a window nothing could ever end the UI loop: the run ends as a failure.
TEST_F(InstallerUIControllerTest, AWindowThatCannotBeCreatedEndsTheRun) {
  MakeSettings();
  ui_environment_.create_window = base::BindRepeating(
      [](Settings*, const Stats&, bool) -> std::unique_ptr<InstallerView> { return nullptr; });
  InstallerUIController controller(ui_environment_);
  controller.stats_sender()->set_address_for_testing(
      L"http://localhost:" + base::NumberToWString(server_.port()) + L"/stats");
  bool timed_out = false;
  executor_.task_runner()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(
          [](bool* timed_out, InstallerUIController* controller) {
            *timed_out = true;
            controller->OnCancelClicked();
          },
          &timed_out, &controller),
      kTimeout);
  EXPECT_FALSE(controller.RunUI(settings_.get(), nullptr, temp_.GetPath(), false));
  EXPECT_FALSE(timed_out);
  const std::vector<base::Value::Dict> uploads = Uploads();
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ("Could not initialize installer window", *uploads[0].FindString("failure_reason"));
  EXPECT_EQ(0, uploads[0].FindInt("installation_success").value_or(-1));

  // The ended run no longer holds the UI lock, though the controller still exists (it may wait for
  // the backend): a next installer takes the lock instead of looking for a window that is gone.
  bool next_took_lock = false;
  std::thread([&] {
    InstallerUILock next(temp_.GetPath(), L"Varnu");
    next_took_lock = next.Acquire() == ::GetCurrentThreadId();
  }).join();
  EXPECT_TRUE(next_took_lock);
}

// One interactive installer per session: a second one learns the first one's UI thread; a lock
// file that nobody holds open any more is simply taken over.
TEST_F(InstallerUIControllerTest, TheUILockNamesTheFirstInstaller) {
  InstallerUILock first(temp_.GetPath(), L"Varnu");
  EXPECT_EQ(::GetCurrentThreadId(), first.Acquire());
  DWORD seen_by_second = 0;
  DWORD second_thread = 0;
  std::thread([&] {
    InstallerUILock second(temp_.GetPath(), L"Varnu");
    seen_by_second = second.Acquire();
    second_thread = ::GetCurrentThreadId();
  }).join();
  EXPECT_EQ(::GetCurrentThreadId(), seen_by_second);
  first.Release();
  EXPECT_FALSE(base::PathExists(first.lock_file()));

  // A stale file of another run.
  ASSERT_TRUE(base::WriteFile(first.lock_file(), std::string("\x01\x02\x03\x04", 4)));
  DWORD taken = 0;
  std::thread([&] {
    InstallerUILock third(temp_.GetPath(), L"Varnu");
    taken = third.Acquire() == ::GetCurrentThreadId() ? 1 : 0;
  }).join();
  EXPECT_EQ(1u, taken);
  (void)second_thread;
}

// Administrator rights refused for an installation for all users into a folder the user may write
// to: it starts again for the current user only, without showing an error.
TEST_F(InstallerUIControllerTest, RefusedElevationSwitchesToTheCurrentUser) {
  // The first backend holds its refusal until the script of the next one is in place: the
  // controller starts the next one as soon as the first has ended.
  const ScriptGate gate(L"vn_ui_elevation");
  ASSERT_TRUE(gate.valid());
  SetScript(gate.Steps() + ";send:error:37061;exit:1");
  MakeSettings();
  ASSERT_TRUE(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG));
  InstallerUIController* controller = MakeController(kPhasePackageComplete);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  ASSERT_TRUE(RunUntil([&] { return gate.reached(); }));
  EXPECT_TRUE(RecordHas("--allusers=1"));
  SetScript("send:success;exit:0");
  ASSERT_TRUE(::SetEvent(gate.go.get()));
  ASSERT_TRUE(RunUntil([&] { return quit_; }));
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_TRUE(controller->succeeded());
  EXPECT_FALSE(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG));
  EXPECT_TRUE(RecordHas("--allusers=0"));
}

// Administrator rights refused further down a chain of installer processes: the child reports the
// elevation error and ends, then the backend that waited for it reports its own failure. The window
// hears both, in that order, and shows the last; the installation stays one for all users.
TEST_F(InstallerUIControllerTest, AChainOfErrorsShowsTheLast) {
  SetScript("send:started;send:new_main:0;send:error:37061:Elevated installation failed.;"
            "send:returned;send:error:37055:Installer process did not complete successfully.;"
            "exit:1");
  MakeSettings();
  ASSERT_TRUE(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG));
  InstallerUIController* controller = MakeController(kPhasePackageComplete);
  view()->Click(&InstallerWindowDelegate::OnAcceptClicked);
  ASSERT_TRUE(RunUntil([&] { return !log_.errors.empty(); }));
  EXPECT_EQ((std::vector<std::pair<std::wstring, bool>>{
                {L"An error occurred while attempting to install Varnu!", false}}),
            log_.errors);
  EXPECT_EQ("Installer process did not complete successfully.",
            *controller->stats_sender()->tree().ToDict().FindString("failure_reason"));
  EXPECT_TRUE(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG));
  EXPECT_FALSE(controller->accepted());
  EXPECT_FALSE(controller->pending_error().has_value());
  // No installation for the current user was started in its place.
  EXPECT_TRUE(RecordHas("--allusers=1"));
}

}  // namespace
