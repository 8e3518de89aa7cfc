/*
 * Drives an installation with no user interface on the current thread's task runner. Run either
 * builds a package fetcher, with an installer runner and overrides fetcher over the package
 * folder, or, without a payload reader, builds them over the executable's own folder; then it
 * blocks in run_loop_. Start begins once the install folder's Status is in, checks the machine and
 * starts the runner; the runner hears that the package is ready only after the tracking-data
 * actions finish, whether the package completes before or after the Status. Success, errors, final
 * fetch failures and the backend's exit all lead to Terminate, which acts once and hands the
 * statistics to the sender, whose callback quits the loop.
 */
#include "desktop/windows/installer/silent_installer_controller.h"

#include <windows.h>

#include <utility>

#include "base/base_paths.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/status.h"

namespace {

// Recorded as failure_reason when the fetcher gives up without another attempt.
constexpr char kFetcherError[] = "Fetcher error";
constexpr char kCorruptedPayload[] = "Corrupted payload";
// Lets a success or error message that the backend sent just before its end arrive first.
constexpr base::TimeDelta kTerminationDelay = base::TimeDelta::FromMilliseconds(1000);
// An unattended run must end even when a backend hangs on its way out.
constexpr base::TimeDelta kBackendEndWait = base::TimeDelta::FromSeconds(10);

bool IsWindows7OrLater() { return base::win::GetVersion() >= base::win::Version::WIN7; }
bool HasSse2() { return ::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE; }

}  // namespace

// By default the facts ask the running system; tests pass their own callbacks instead.
SilentInstallerController::MachineFacts::MachineFacts()
    : is_windows7_or_later(base::BindRepeating(&IsWindows7OrLater)),
      has_sse2(base::BindRepeating(&HasSse2)) {}
SilentInstallerController::MachineFacts::MachineFacts(const MachineFacts&) = default;
SilentInstallerController::MachineFacts& SilentInstallerController::MachineFacts::operator=(
    const MachineFacts&) = default;
SilentInstallerController::MachineFacts::~MachineFacts() = default;

SilentInstallerController::SilentInstallerController()
    : SilentInstallerController(MachineFacts()) {}

SilentInstallerController::SilentInstallerController(const MachineFacts& facts)
    : facts_(facts), stats_sender_(this) {}

SilentInstallerController::~SilentInstallerController() {
  if (settings_) settings_->RemoveObserver(this);
}

bool SilentInstallerController::Run(Settings* settings, const PayloadReader* payload_reader,
                                    const base::FilePath& download_folder) {
  settings_ = settings;
  settings_->AddObserver(this);
  const Stats stats = stats_sender_.root();
  if (payload_reader) {
    stats.SetString("payload_type", PayloadTypeName(static_cast<int>(payload_reader->type())));
    // A full package's payload is the package itself, so only other payload types supply tracking
    // data, which HandleTrackingData then prefers over the Status's.
    if (payload_reader->type() != PayloadType::FULL_PACKAGE)
      tracking_data_ = payload_reader->GetPayload();
    if (!tracking_data_.empty()) stats.SetString("tracking_data", tracking_data_);
    VLOG(1) << "Initializing controller with fetcher.";
    package_fetcher_ = std::make_unique<PackageFetcher>(
        download_folder, stats, this, this, payload_reader, settings_->x64() != 0,
        settings_->GetFlag(SettingsFlag::INSTALL_ASSISTANT));
    package_fetcher_->Start();
    runner_ = std::make_unique<InstallerRunner>(package_fetcher_->package_folder(),
                                                package_fetcher_->suite_folder());
    overrides_fetcher_ =
        std::make_unique<PrefDefaultOverridesFetcher>(package_fetcher_->package_folder(), this);
  } else {
    VLOG(1) << "Initializing controller without fetcher.";
    base::FilePath own_folder;
    base::PathService::Get(base::DIR_EXE, &own_folder);
    runner_ = std::make_unique<InstallerRunner>(own_folder, base::FilePath());
    // An unpacked package is already complete, so Start runs the tracking-data actions itself
    // instead of waiting for PACKAGE_READY.
    package_complete_ = true;
    overrides_fetcher_ = std::make_unique<PrefDefaultOverridesFetcher>(own_folder, this);
  }
  runner_->AddObserver(this);

  // With the Status still pending, OnPathChanged starts the run instead. Posting makes Start run
  // inside run_loop_.
  if (!settings_->status_pending()) {
    VLOG(1) << "Settings already obtained. Starting.";
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, base::BindOnce(&SilentInstallerController::Start, weak_factory_.GetWeakPtr()));
  }

  // Returns only once QuitRunLoop runs, which Terminate arranges through the stats sender.
  run_loop_.Run();
  LOG(INFO) << "Controller exiting";
  runner_->RemoveObserver(this);
  // A backend that still waits for a package that will not come is told that the installation is
  // over, instead of being waited for.
  if (!package_complete_) runner_->Stop();
  // The package's installer may still be ending after its last message: the package folder, which
  // the fetcher deletes with this controller, can go only once it has.
  if (!runner_->WaitForBackendEnd(kBackendEndWait))
    LOG(WARNING) << "The installer backend is still running";
  return succeeded_;
}

// No fetcher, runner or observer is set up here; only the statistics and the posted Terminate run,
// so the outcome is always false.
bool SilentInstallerController::ReportCorruptedPayload(Settings* settings) {
  settings_ = settings;
  const Stats stats = stats_sender_.root();
  stats.SetString("payload_type", PayloadTypeName(static_cast<int>(PayloadType::CORRUPTED)));
  settings_->WriteStats("", stats);
  stats.SetString("failure_reason", kCorruptedPayload);
  // Posted so that Terminate and the sender's quit happen while run_loop_ is running.
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE,
      base::BindOnce(&SilentInstallerController::Terminate, weak_factory_.GetWeakPtr()));
  run_loop_.Run();
  LOG(INFO) << "Controller exiting";
  return false;
}

void SilentInstallerController::OnPathChanged() {
  // An autoupdate keeps its folder whatever elevation it would need.
  if (!settings_->GetFlag(SettingsFlag::AUTOUPDATE)) {
    const Status& status = settings_->GetStatus();
    if (NeedsElevation(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG),
                       status.has_write_access())) {
      const base::FilePath folder = settings_->GetDefaultInstallFolder(
          Settings::kCommandLineFolder | Settings::kStandardFolder);
      // When the chosen folder already is the current one, e.g. a command-line folder the user
      // cannot write, the run starts there rather than asking for the same folder again.
      if (status.install_folder() != folder) {
        // A new Status, and another call of this, follow.
        settings_->SetInstallFolder(folder);
        return;
      }
    }
  }
  VLOG(1) << "Settings obtained. Starting.";
  Start();
}

void SilentInstallerController::Start() {
  // A run already ended, e.g. by a fetch failure before the Status came, must not start the
  // installer.
  if (terminated_) return;
  settings_->WriteStats("", stats_sender_.root());
  if (!facts_.is_windows7_or_later.Run()) {
    LOG(ERROR) << "This version of Varnu doesn't support windows versions "
               << "prior to Windows 7";
    Terminate();
    return;
  }
  if (!facts_.has_sse2.Run()) {
    LOG(ERROR) << "SSE2 not supported by the computer";
    Terminate();
    return;
  }
  // Either the package was unpacked or it was fetched before the Status arrived; otherwise
  // NotifyStatusChanged runs these actions on PACKAGE_READY.
  if (package_complete_) {
    VLOG(2) << "Got tracking data from package.";
    HandleTrackingData();
  }
  VLOG(2) << "Preparing to run the installer.";
  // A runner that cannot start ends the run with succeeded_ still false.
  if (!runner_->Start(settings_)) Terminate();
}

void SilentInstallerController::NotifyStatusChanged(int status) {
  switch (status) {
    case FETCHING_DOWNLOAD_URL:
      VLOG(2) << "Package will be downloaded.";
      // Handed to the stats sender at termination.
      download_started_ = true;
      break;
    case PACKAGE_READY:
      VLOG(1) << "Package fetched successfully.";
      package_complete_ = true;
      // Otherwise Start runs the tracking-data actions once the Status is in.
      if (settings_ && !settings_->status_pending()) {
        VLOG(2) << "Got tracking data from status.";
        HandleTrackingData();
      }
      break;
    case INITIALIZATION_FAILED:
    case DOWNLOAD_FAILED:
    case UNPACKING_FAILED:
      // Retry returning true means another attempt is under way, so its outcome will arrive as a
      // later status.
      if (package_fetcher_ && package_fetcher_->Retry()) break;
      VLOG(1) << "Package fetcher failed.";
      stats_sender_.root().SetString("failure_reason", kFetcherError);
      Terminate();
      break;
    default:
      break;
  }
}

void SilentInstallerController::HandleTrackingData() {
  // Tracking data taken from the payload wins; when it is empty, the Status's data is used.
  const std::string data =
      !tracking_data_.empty() ? tracking_data_ : settings_->GetStatus().tracking_data();
  stats_sender_.root().SetString("tracking_data", data);
  // An uninstall, or a controller without an overrides fetcher, skips the fetch and reports the
  // package ready at once.
  if (settings_->operation() == Settings::Operation::UNINSTALL || !overrides_fetcher_) {
    OnTrackingDataDone();
    return;
  }
  overrides_fetcher_->Fetch(data, base::BindOnce(&SilentInstallerController::OnTrackingDataDone,
                                                 weak_factory_.GetWeakPtr()));
}

void SilentInstallerController::OnTrackingDataDone() {
  VLOG(2) << "Tracking data actions done: package complete.";
  // runner_ is null when the controller was never Run.
  if (runner_) runner_->OnPackageReady();
}

void SilentInstallerController::RunUICallbackAndPostReply(UICallbackRequest request) {
  LOG(ERROR) << "Cannot display UI requested by fetcher when running silently";
  // 0 is what a dismissed dialog answers: the downloader gives up instead of waiting for a user.
  if (request.reply_runner && request.reply) {
    request.reply_runner->PostTask(FROM_HERE, base::BindOnce(std::move(request.reply), 0u));
  }
}

void SilentInstallerController::OnError(int /*code*/, const std::wstring& /*path*/,
                                        const std::string& message) {
  // Terminate sends the statistics on the first ending only, so the reason sent is that of the
  // first error to arrive.
  stats_sender_.root().SetString("failure_reason", message);
  VLOG(2) << "Installer error: terminating";
  Terminate();
}

void SilentInstallerController::OnSuccess() {
  VLOG(2) << "Installer succeeded: terminating";
  succeeded_ = true;
  Terminate();
}

// The exit status is stored now but acted on after kTerminationDelay. If OnSuccess or OnError
// terminates in the meantime, they send the statistics first, and this posted Terminate does
// nothing.
void SilentInstallerController::OnInstallerTerminated(bool success) {
  succeeded_ = success;
  VLOG(2) << "Installer ended. Success is " << (success ? 1 : 0) << ". terminating";
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE, base::BindOnce(&SilentInstallerController::Terminate, weak_factory_.GetWeakPtr()),
      kTerminationDelay);
}

void SilentInstallerController::Terminate() {
  if (terminated_) {
    VLOG(2) << "Termination already done.";
    return;
  }
  // Set before sending so that every later ending, message or posted Terminate returns at the
  // check above.
  terminated_ = true;
  stats_sender_.root().SetInteger("installation_success", succeeded_ ? 1 : 0);
  // Without settings_ nothing is sent. Otherwise the installer-stats flag, autoupdate and the
  // outcome decide.
  const bool send = settings_ && ShouldSendInstallerStats(
                                     settings_->GetFlag(SettingsFlag::ENABLE_INSTALLER_STATS),
                                     settings_->GetFlag(SettingsFlag::AUTOUPDATE), succeeded_);
  // The quit callback is passed whether or not the statistics are sent, so the run ends either
  // way.
  stats_sender_.SendOrSkip(
      send,
      base::BindRepeating(&SilentInstallerController::QuitRunLoop, weak_factory_.GetWeakPtr()),
      download_started_);
}

void SilentInstallerController::QuitRunLoop() {
  // Lets tests that never call Run see when the loop would have been quit.
  if (quit_for_testing_) std::move(quit_for_testing_).Run();
  run_loop_.Quit();
}
