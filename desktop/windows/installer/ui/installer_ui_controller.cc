/*
 * Runs the installer's window and ties it to the package fetcher and the installer runner. RunUI
 * takes a per-user lock, builds the fetcher, runner and overrides fetcher, posts Init, and blocks
 * in a dialog-aware run loop. The loop returns only when TerminateUI's stats send calls
 * QuitRunLoop. Fetcher status changes move phase_, which together with current_ and total_ drives
 * a weighted progress bar. Accepting requires a known status and starts the runner. Errors are
 * held in pending_error_ until HandlePendingError shows them or retries as a current-user install.
 * UI requests arriving from other threads are handed to the main runner and kept until the user
 * accepts.
 */
#include "desktop/windows/installer/ui/installer_ui_controller.h"

#include <shellapi.h>

#include <utility>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/time.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/user_utils.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/ui/installer_ui_lock.h"
#include "desktop/windows/installer/ui/installer_window.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace {

// Localized string id passed as the argument of the incompatible-system message.
constexpr int kStringGetFullInstaller = 37049;
// Any stream id other than this one adds the product and stream names to the full-package address.
constexpr int kStableStreamId = 4;
// Stored both as the stats failure reason and as the pending error's reason when fetching gives
// up.
constexpr char kFetcherError[] = "Fetcher error";
// Lets a success or error message that the backend sent just before its end arrive first.
constexpr base::TimeDelta kPendingErrorDelay = base::TimeDelta::FromMilliseconds(100);
// The package's installer may still be ending after its last message.
constexpr base::TimeDelta kBackendEndWait = base::TimeDelta::FromSeconds(10);

// Default probes bound into Environment, which can replace them.
bool IsWindows7OrLater() { return base::win::GetVersion() >= base::win::Version::WIN7; }
bool HasSse2() { return ::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE; }

// SEE_MASK_DOENVSUBST expands variables such as %ProgramFiles% in the file path, and
// SEE_MASK_FLAG_NO_UI keeps the shell from showing error dialogs. A failure is only logged.
void ShellOpen(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_DOENVSUBST | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  // Empty parameters are passed as null rather than as an empty string.
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) PLOG(ERROR) << "Opening the full installer's address failed";
}

// Returns an empty path when no temp folder is known, and RunUI then runs without the
// single-instance lock.
base::FilePath TempFolder() {
  base::FilePath folder;
  if (!base::GetTempDir(&folder)) return base::FilePath();
  return folder;
}

}  // namespace

InstallerUIController::Environment::Environment()
    : is_windows7_or_later(base::BindRepeating(&IsWindows7OrLater)),
      has_sse2(base::BindRepeating(&HasSse2)),
      create_window(base::BindRepeating(&CreateInstallerWindow)),
      shell_open(base::BindRepeating(&ShellOpen)),
      lock_folder(TempFolder()) {}
InstallerUIController::Environment::Environment(const Environment&) = default;
InstallerUIController::Environment& InstallerUIController::Environment::operator=(
    const Environment&) = default;
InstallerUIController::Environment::~Environment() = default;

InstallerUIController::InstallerUIController() : InstallerUIController(Environment()) {}

// main_runner_ is the thread that constructs the controller, and it must also call RunUI. Every
// later task and every cross-thread UI request is posted to this runner.
InstallerUIController::InstallerUIController(const Environment& environment)
    : environment_(environment),
      main_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()),
      run_loop_(installer::Win32DialogDispatcher::GetInstance()),
      stats_sender_(this) {}

// A stored UI request is answered as cancelled, so the thread that sent it is not left waiting.
InstallerUIController::~InstallerUIController() {
  ObserveSettings(false);
  if (runner_) runner_->RemoveObserver(this);
  if (window_) window_->RemoveDelegate(this);
  if (stored_ui_request_) ReplyCancelled(std::move(*stored_ui_request_));
}

// Blocks until the UI ends and returns whether the install succeeded. It returns false at once if
// another thread holds the UI lock.
bool InstallerUIController::RunUI(Settings* settings, const PayloadReader* payload_reader,
                                  const base::FilePath& download_folder, bool run_immediately) {
  if (environment_.lock_folder.empty()) {
    LOG(WARNING) << "No temporary folder: running without the installer UI lock";
  } else {
    ui_lock_ = std::make_unique<InstallerUILock>(
        environment_.lock_folder, base::UTF8ToWide(BrandingConfig::GetProductName()));
    const DWORD owner = ui_lock_->Acquire();
    // Acquire returns the owning thread. Zero or this thread means the lock is ours; any other
    // thread's window is brought forward instead of opening a second UI.
    if (owner != 0 && owner != ::GetCurrentThreadId()) {
      LOG(INFO) << "Another instance of the installer UI is running. Switching to it";
      ActivateWindowOfThread(owner);
      return false;
    }
  }

  settings_ = settings;
  run_immediately_ = run_immediately;
  no_fetcher_ = payload_reader == nullptr;
  const Stats stats = stats_sender_.root();
  if (payload_reader) {
    stats.SetString("payload_type", PayloadTypeName(static_cast<int>(payload_reader->type())));
    // Only payloads other than a full package carry tracking data. With a full package, tracking
    // data comes later from the status.
    if (payload_reader->type() != PayloadType::FULL_PACKAGE)
      tracking_data_ = payload_reader->GetPayload();
    if (!tracking_data_.empty()) stats.SetString("tracking_data", tracking_data_);
    VLOG(1) << "Initializing controller with fetcher.";
    package_fetcher_ = std::make_unique<PackageFetcher>(
        download_folder, stats, this, this, payload_reader, settings_->x64() != 0,
        settings_->GetFlag(SettingsFlag::INSTALL_ASSISTANT));
    runner_ = std::make_unique<InstallerRunner>(package_fetcher_->package_folder(),
                                                package_fetcher_->suite_folder());
    overrides_fetcher_ =
        std::make_unique<PrefDefaultOverridesFetcher>(package_fetcher_->package_folder(), this);
  } else {
    // Without a payload, the package is the executable's own folder and is already complete, so
    // accepting goes straight to the tracking data step.
    VLOG(1) << "Initializing controller without fetcher.";
    phase_ = kPhasePackageComplete;
    base::FilePath own_folder;
    base::PathService::Get(base::DIR_EXE, &own_folder);
    runner_ = std::make_unique<InstallerRunner>(own_folder, base::FilePath());
    overrides_fetcher_ = std::make_unique<PrefDefaultOverridesFetcher>(own_folder, this);
  }

  // Init is posted so that it runs inside the loop started on the next line. Run returns only
  // after QuitRunLoop.
  main_runner_->PostTask(FROM_HERE,
                         base::BindOnce(&InstallerUIController::Init, weak_factory_.GetWeakPtr()));
  run_loop_.Run();
  LOG(INFO) << "Controller exiting";
  runner_->RemoveObserver(this);
  // The package folder, which the fetcher deletes with this controller, can go only once the
  // package's installer has ended.
  if (!runner_->WaitForBackendEnd(kBackendEndWait))
    LOG(WARNING) << "The installer backend is still running";
  return success_;
}

// Sets the state RunUI would set, without the lock, the overrides fetcher or the run loop.
void InstallerUIController::SetUpForTesting(Settings* settings, bool run_immediately, int phase,
                                            std::unique_ptr<InstallerRunner> runner,
                                            std::unique_ptr<PackageFetcher> fetcher) {
  settings_ = settings;
  run_immediately_ = run_immediately;
  phase_ = phase;
  runner_ = std::move(runner);
  package_fetcher_ = std::move(fetcher);
  no_fetcher_ = package_fetcher_ == nullptr;
}

void InstallerUIController::Init() {
  LOG(INFO) << "Initializing installer UI";
  ObserveSettings(true);
  runner_->AddObserver(this);

  // A null window ends the run as a failure, because nothing else could later display the error or
  // close the UI.
  window_ = environment_.create_window.Run(settings_, stats_sender_.root(), run_immediately_);
  if (!window_) {
    OnError(kErrorInstallationFailed, std::wstring(), "Could not initialize installer window");
    LOG(ERROR) << "Could not initialize installer window";
    // Nothing could show the error or end the run later: it ends now, as a failure.
    PostTerminateUI();
    return;
  }
  window_->AddDelegate(this);
  window_->SetPhase(phase_);

  // Without SSE2 an error box is shown and the fetcher is never started.
  if (!environment_.has_sse2.Run()) {
    LOG(ERROR) << "SSE2 not supported by the computer";
    window_->ShowErrorMessageBox(rc_l10n::GetLocalizedString(kErrorNoSse2));
    return;
  }
  if (package_fetcher_) {
    VLOG(1) << "Starting the package fetcher";
    package_fetcher_->Start();
  }
  // With a pending status, OnPathChanged writes the initial stats once the status arrives.
  // initial_stats_written_ keeps them to one write.
  const bool status_known = !settings_->status_pending();
  if (status_known) {
    initial_stats_written_ = true;
    settings_->WriteStats("ui.initial_", stats_sender_.root());
  }
  stats_sender_.root().SetInteger("run_immediately", run_immediately_ ? 1 : 0);
  // Accepting automatically needs a known status. If the status is still pending, OnPathChanged
  // posts the accept when it arrives.
  if (run_immediately_ && status_known) {
    LOG(INFO) << "runimmediately set and status already fetched.";
    main_runner_->PostTask(FROM_HERE, base::BindOnce(&InstallerUIController::OnAcceptClicked,
                                                     weak_factory_.GetWeakPtr()));
  }
}

// The result is the sum of the weights of all earlier phases plus the completed share of the
// current phase. For example, with weights 10, 20, 30, phase 1, current 5 and total 10, the result
// is 10 + 20 * 0.5 = 20. A phase out of range, or a total of 0, counts only the earlier phases.
int InstallerUIController::ComputeWeightedProgress() const {
  int before = 0;
  for (int i = 0; i < phase_ && i < kPhaseCount; ++i) before += phase_weights_[i];
  if (phase_ < 0 || phase_ >= kPhaseCount || total_ == 0) return before;
  const float fraction = static_cast<float>(current_) / static_cast<float>(total_);
  return before + static_cast<int>(static_cast<float>(phase_weights_[phase_]) * fraction);
}

// The progress bar's maximum. It is at least 1, so a zero-weight table never gives an empty range.
int InstallerUIController::SumPhaseWeights() const {
  int sum = 0;
  for (int weight : phase_weights_) sum += weight;
  return sum > 0 ? sum : 1;
}

// Progress shows only after the user accepted and only while a window exists.
void InstallerUIController::UpdateProgress() {
  if (!accepted_ || !window_) return;
  VLOG(2) << "Updating installation progress";
  window_->SetProgress(ComputeWeightedProgress());
}

// Resets the count for a new phase. A total of 0 makes SetCurrentProgress ignore updates until the
// next total.
void InstallerUIController::SetTotalProgress(int total) {
  current_ = 0;
  // The additional files would make the bar run through their phase once per file.
  total_ = phase_ == kPhaseAdditionalFiles ? 0 : total;
}

void InstallerUIController::SetCurrentProgress(int current) {
  if (total_ == 0) return;
  current_ = current;
  UpdateProgress();
}

// The count starts at 1, so after OnTotalSteps(4) the first OnStep already shows 2 of 4.
void InstallerUIController::OnTotalSteps(int total) {
  total_ = total;
  current_ = 1;
}

void InstallerUIController::OnStep() {
  ++current_;
  UpdateProgress();
}

// Maps fetcher states to UI phases. Failures either trigger a retry or become the pending error,
// and the window sees the phase only after the user accepts.
void InstallerUIController::NotifyStatusChanged(int status) {
  switch (status) {
    case FETCHING_DOWNLOAD_URL:
      VLOG(2) << "Package will be downloaded.";
      // Records that a download happened. This later decides whether a failure offers the full
      // installer and is passed to the stats sender.
      package_downloaded_ = true;
      phase_ = kPhaseFetchingDownloadUrl;
      break;
    case DOWNLOADING:
      phase_ = kPhaseDownloading;
      break;
    case EXTRACTING:
      phase_ = kPhaseExtracting;
      break;
    case FETCHING_ADDITIONAL_FILES:
      phase_ = kPhaseAdditionalFiles;
      break;
    case PACKAGE_READY:
      VLOG(1) << "Package fetched successfully.";
      phase_ = kPhasePackageComplete;
      // Before the user accepts, the tracking data waits for OnAcceptClicked, which handles it
      // when the phase is complete.
      if (accepted_) {
        VLOG(2) << "Got tracking data from status.";
        HandleTrackingData();
      }
      break;
    case INITIALIZATION_FAILED:
    case DOWNLOAD_FAILED:
    case UNPACKING_FAILED: {
      VLOG(1) << "Package fetcher failed.";
      const int id = status == UNPACKING_FAILED ? kErrorExtractionFailed : kErrorDownloadFailed;
      // A successful retry restarts the phase and hides the failure.
      if (package_fetcher_ && package_fetcher_->Retry()) {
        phase_ = kPhaseFetchingDownloadUrl;
        break;
      }
      // Once retries run out before the user accepts, the failure waits silently. OnAcceptClicked
      // restarts the fetcher after clearing this flag.
      fetcher_gave_up_ = true;
      if (!accepted_) {
        LOG(WARNING) << "Exceeded maximum number of fetcher retries,"
                     << " we won't retry until user decides to.";
        break;
      }
      VLOG(1) << "Reporting fetcher error.";
      stats_sender_.root().SetString("failure_reason", kFetcherError);
      ReportError({id, std::wstring(), kFetcherError});
      break;
    }
    default:
      break;
  }
  if (window_ && accepted_) window_->SetPhase(phase_);
}

// Prefers the payload's tracking data and otherwise uses the status's. Uninstalls, or runs without
// an overrides fetcher, skip the fetch and complete at once.
void InstallerUIController::HandleTrackingData() {
  const std::string data =
      !tracking_data_.empty() ? tracking_data_ : settings_->GetStatus().tracking_data();
  stats_sender_.root().SetString("tracking_data", data);
  if (settings_->operation() == Settings::Operation::UNINSTALL || !overrides_fetcher_) {
    OnTrackingDataActionsDone();
    return;
  }
  // The weak pointer drops the completion if the controller is gone before the fetch finishes.
  overrides_fetcher_->Fetch(data, base::BindOnce(&InstallerUIController::OnTrackingDataActionsDone,
                                                 weak_factory_.GetWeakPtr()));
}

// Completes the package step: the runner learns that the package is ready, and the UI moves to
// installing.
void InstallerUIController::OnTrackingDataActionsDone() {
  VLOG(2) << "Tracking data actions done: package complete.";
  phase_ = kPhaseInstalling;
  runner_->OnPackageReady();
  if (window_ && accepted_) {
    VLOG(2) << "Notifying installation phase change.";
    window_->SetPhase(kPhaseInstalling);
  }
}

void InstallerUIController::OnPathChanged() {
  VLOG(2) << "New status obtained";
  // Tracking data taken from the status can change with a new status, so an install that got its
  // data there returns to the complete-package phase and handles the data again.
  if (phase_ == kPhaseInstalling && tracking_data_.empty()) {
    VLOG(2) << "Need to handle tracking data from new path";
    phase_ = kPhasePackageComplete;
  }
  // Replays an accept that was deferred while the status was pending, or that was requested
  // automatically.
  if (run_immediately_ || accept_pending_) {
    VLOG(1) << "runimmediately set or Accept already clicked";
    accept_pending_ = false;
    main_runner_->PostTask(FROM_HERE, base::BindOnce(&InstallerUIController::OnAcceptClicked,
                                                     weak_factory_.GetWeakPtr()));
  }
  if (!initial_stats_written_) {
    initial_stats_written_ = true;
    settings_->WriteStats("ui.initial_", stats_sender_.root());
  }
}

// The order of checks matters. A pending status defers the accept, and an old system shows an
// error without setting accepted_. A pending error is shown before the runner starts. Only after
// the runner starts do a stored UI request and a restart of a fetcher that gave up proceed.
void InstallerUIController::OnAcceptClicked() {
  LOG(INFO) << "Accept clicked.";
  if (terminated_) return;
  if (accepted_) {
    LOG(WARNING) << "Installation already in progress.";
    return;
  }
  if (settings_->status_pending()) {
    VLOG(1) << "Still waiting for status";
    accept_pending_ = true;
    return;
  }
  // Runs while accepted_ is still false, so OnTrackingDataActionsDone does not update the window
  // phase here; the block at the end does.
  if (phase_ == kPhasePackageComplete) {
    LOG(INFO) << "Tracking data is ready for handling";
    HandleTrackingData();
  }
  // Settings stop being observed for the duration of the install. HandlePendingError resumes
  // observing when the install fails.
  ObserveSettings(false);
  settings_->WriteStats("", stats_sender_.root());

  if (!environment_.is_windows7_or_later.Run()) {
    const std::wstring text = rc_l10n::GetLocalizedStringWithArg(
        kErrorIncompatibleSystem, rc_l10n::GetLocalizedString(kStringGetFullInstaller));
    if (window_) {
      window_->DisplayError(
          text, true,
          "This version of Varnu doesn't support windows versions prior to Windows 7");
    }
    return;
  }

  accepted_ = true;
  if (pending_error_) {
    LOG(INFO) << "An error is pending. Show it first.";
    HandlePendingError();
    return;
  }
  if (!runner_->Start(settings_)) {
    LOG(INFO) << "Failed to run the backend. Show whatever error was reported";
    HandlePendingError();
    return;
  }
  // Moved out and reset before running, so a request arriving during the callback can be stored
  // again.
  if (stored_ui_request_) {
    LOG(INFO) << "Running pending fetcher callback.";
    UICallbackRequest request = std::move(*stored_ui_request_);
    stored_ui_request_.reset();
    DoRunUICallbackAndPostReply(std::move(request));
  }
  if (fetcher_gave_up_ && package_fetcher_) {
    LOG(INFO) << "Restarting fetching after background tries failed.";
    fetcher_gave_up_ = false;
    phase_ = kPhaseFetchingDownloadUrl;
    package_fetcher_->Start();
  }
  if (window_) {
    window_->StartProgress(ComputeWeightedProgress(), SumPhaseWeights(), false);
    window_->SetPhase(phase_);
  }
}

void InstallerUIController::OnCancelClicked() {
  stats_sender_.root().SetInteger("installation_cancelled", 1);
  PostTerminateUI();
}

// The %% in the format yields a literal %, so the space between the names is URL-encoded. For
// example, names A and B append "&product=A%20B".
std::wstring InstallerUIController::GetFullPackageUrl() {
  std::string url = BrandingConfig::GetUrl("download_full_windows");
  if (ProductInfo::GetStreamId() != kStableStreamId) {
    url += base::StringPrintf("&product=%s%%20%s", ProductInfo::GetProductName().c_str(),
                              ProductInfo::GetStreamName().c_str());
  }
  return base::UTF8ToWide(url);
}

void InstallerUIController::OnGetFullInstallerClicked() {
  LOG(INFO) << "Obtaining full package";
  const std::wstring url = GetFullPackageUrl();
  FolderInstallInfo install_info(settings_->GetStatus().install_folder());
  if (install_info.IsDefaultFor(L"http", false) || install_info.IsDefaultFor(L"http", true)) {
    // The browser that would open the address is the one being installed, and may not work.
    VLOG(1) << "Downloading full package with IE";
    environment_.shell_open.Run(L"%ProgramFiles%\\Internet Explorer\\iexplore.exe", url);
  } else {
    VLOG(1) << "Downloading full package with default browser";
    environment_.shell_open.Run(url, std::wstring());
  }
  // The value 2 separates leaving for the full installer from a plain cancel, which records 1.
  stats_sender_.root().SetInteger("installation_cancelled", 2);
  PostTerminateUI();
}

// A later error replaces an earlier one that is still pending, and its reason overwrites the
// stats.
void InstallerUIController::OnError(int code, const std::wstring& argument,
                                    const std::string& message) {
  stats_sender_.root().SetString("failure_reason", message);
  ReportError({code, argument, message});
}

// Stopping the runner makes the installer end. The error itself is shown later by
// HandlePendingError.
void InstallerUIController::ReportError(const PendingError& error) {
  VLOG(1) << "Reporting error " << error.id;
  pending_error_ = error;
  runner_->Stop();
}

void InstallerUIController::OnSuccess() {
  VLOG(1) << "Installer success reported";
  success_ = true;
}

// A success fills the current phase's bar and closes the UI. A failure makes sure some error is
// pending, then shows it after a short delay so that a late, more precise OnError can replace the
// generic message.
void InstallerUIController::OnInstallerTerminated(bool succeeded) {
  VLOG(1) << "Installer termination reported";
  if (terminated_) {
    VLOG(2) << "UI already terminated";
    return;
  }
  success_ = succeeded;
  if (succeeded) {
    VLOG(1) << "Installer terminated successfully. Finishing.";
    current_ = total_;
    UpdateProgress();
    PostTerminateUI();
    return;
  }
  if (!pending_error_) {
    const bool uninstall = settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG);
    const char* message = uninstall ? "Unreported uninstaller error." : "Unreported installer error.";
    OnError(uninstall ? kErrorUninstallationFailed : kErrorInstallationFailed, std::wstring(),
            message);
    LOG(ERROR) << message;
  }
  main_runner_->PostDelayedTask(FROM_HERE,
                                base::BindOnce(&InstallerUIController::HandlePendingError,
                                               weak_factory_.GetWeakPtr()),
                                kPendingErrorDelay);
}

void InstallerUIController::HandlePendingError() {
  LOG(INFO) << "Handling pending error";
  // Clearing accepted_ and making the settings changeable again return the window to its
  // pre-install state, so the user can change the settings and accept again.
  if (terminated_) return;
  accepted_ = false;
  settings_->SetChangeable();
  ObserveSettings(true);
  // A failure that nobody described still gets a message.
  if (!pending_error_) {
    pending_error_ = PendingError{kErrorInstallationFailed, std::wstring(),
                                  "Unreported installer error."};
  }
  const Status& status = settings_->GetStatus();
  const bool default_folder =
      status.install_folder() ==
      settings_->GetDefaultInstallFolder(Settings::kStandardFolder | Settings::kRegistryFolder);
  // A failed elevation for an all-users install, into the default folder or a writable one, is
  // retried silently as a current-user install instead of showing the error.
  if (pending_error_->id == kErrorElevationFailed &&
      settings_->operation() == Settings::Operation::INSTALL &&
      settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG) &&
      (default_folder || status.has_write_access())) {
    LOG(INFO) << "Offering the user to switch to a Current User install";
    const bool writable = status.has_write_access();
    settings_->SetAllUsers(false);
    // If the default folder would still need elevation for the current user, the standard default
    // folder replaces it.
    if (default_folder &&
        NeedsElevation(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG), writable)) {
      settings_->SetInstallFolder(settings_->GetDefaultInstallFolder(Settings::kStandardFolder));
    }
    pending_error_.reset();
    OnAcceptClicked();
    return;
  }
  // The full installer is offered from the second shown error on, and only with a fetcher, when
  // fetching failed no later than extraction or a download took place.
  const bool offer_full_installer =
      error_shown_before_ && package_fetcher_ &&
      (phase_ <= kPhaseExtracting || package_downloaded_);
  error_shown_before_ = true;
  const PendingError error = std::move(*pending_error_);
  pending_error_.reset();
  const std::wstring text = rc_l10n::GetLocalizedStringWithArg(error.id, error.argument);
  if (window_) window_->DisplayError(text, offer_full_installer, error.failure_reason);
}

void InstallerUIController::PostTerminateUI() {
  // The window calls its delegates from its own handlers and message boxes: it must outlive them.
  if (termination_posted_) return;
  // Repeated requests, for example a cancel during a success, post a single TerminateUI.
  termination_posted_ = true;
  main_runner_->PostTask(FROM_HERE, base::BindOnce(&InstallerUIController::TerminateUI,
                                                   weak_factory_.GetWeakPtr()));
}

// The window is detached first. The runner is stopped, the lock is released for the next instance,
// and a stored request is cancelled. Stats are then finalized, and the run loop ends only through
// the QuitRunLoop callback handed to the stats sender.
void InstallerUIController::TerminateUI() {
  LOG(INFO) << "Terminating the UI";
  if (terminated_) {
    VLOG(2) << "Installer UI already terminated";
    return;
  }
  terminated_ = true;
  if (window_) {
    window_->RemoveDelegate(this);
    window_.reset();
  }
  if (runner_) runner_->Stop();
  if (ui_lock_) ui_lock_->Release();
  if (stored_ui_request_) {
    ReplyCancelled(std::move(*stored_ui_request_));
    stored_ui_request_.reset();
  }

  const Stats stats = stats_sender_.root();
  stats.SetInteger("installation_success", success_ ? 1 : 0);
  // A successful run reports no failure reason, even if an earlier error set one.
  if (success_) stats.Remove("failure_reason");

  stats_sender_.SendOrSkip(settings_->GetFlag(SettingsFlag::ENABLE_INSTALLER_STATS) &&
                               !settings_->GetFlag(SettingsFlag::AUTOUPDATE),
                           base::BindRepeating(&InstallerUIController::QuitRunLoop,
                                               weak_factory_.GetWeakPtr()),
                           package_downloaded_);
}

void InstallerUIController::QuitRunLoop() {
  // The test hook runs once, before the loop is told to quit.
  if (quit_for_testing_) std::move(quit_for_testing_).Run();
  run_loop_.Quit();
}

void InstallerUIController::ObserveSettings(bool observe) {
  // Does nothing before RunUI sets the settings, and does nothing when the state is already as
  // requested, so AddObserver and RemoveObserver calls stay paired.
  if (!settings_ || observe == observing_settings_) return;
  observing_settings_ = observe;
  if (observe)
    settings_->AddObserver(this);
  else
    settings_->RemoveObserver(this);
}

// Called without an instance, so it answers requests even after the controller is gone. A request
// without a runner or a reply gets no answer.
void InstallerUIController::ReplyCancelled(UICallbackRequest request) {
  if (request.reply_runner && request.reply) {
    request.reply_runner->PostTask(
        FROM_HERE, base::BindOnce(std::move(request.reply), static_cast<uint32_t>(ERROR_CANCELLED)));
  }
}

// Runs only on the main thread. Until the user accepts, or while an error is pending, the request
// is stored. After termination it is answered as cancelled.
void InstallerUIController::RunUICallbackAndPostReply(UICallbackRequest request) {
  if (!main_runner_->BelongsToCurrentThread()) {
    // From a network thread: the controller may be gone by the time the task runs, and then the
    // request is answered as cancelled.
    main_runner_->PostTask(
        FROM_HERE, base::BindOnce(
                       [](base::WeakPtr<InstallerUIController> controller,
                          UICallbackRequest request) {
                         if (InstallerUIController* self = controller.get())
                           self->RunUICallbackAndPostReply(std::move(request));
                         else
                           ReplyCancelled(std::move(request));
                       },
                       weak_this_, std::move(request)));
    return;
  }
  LOG(INFO) << "Obtained UI callback request from fetcher";
  if (terminated_) {
    VLOG(1) << "UI has been terminated already.";
    ReplyCancelled(std::move(request));
    return;
  }
  if (!accepted_ || pending_error_) {
    VLOG(1) << "Store callback information for later.";
    // An older request would otherwise wait for its answer forever.
    if (stored_ui_request_) ReplyCancelled(std::move(*stored_ui_request_));
    stored_ui_request_ = std::move(request);
    return;
  }
  VLOG(1) << "Run the callback at once.";
  DoRunUICallbackAndPostReply(std::move(request));
}

void InstallerUIController::DoRunUICallbackAndPostReply(UICallbackRequest request) {
  // The UI callback gets the window as its owner handle, or null if no window exists. A request
  // without a callback is answered with ERROR_CANCELLED.
  const uint32_t result =
      request.ui_callback ? std::move(request.ui_callback).Run(window_ ? window_->GetHwnd() : nullptr)
                          : static_cast<uint32_t>(ERROR_CANCELLED);
  if (request.reply_runner && request.reply)
    request.reply_runner->PostTask(FROM_HERE, base::BindOnce(std::move(request.reply), result));
}
