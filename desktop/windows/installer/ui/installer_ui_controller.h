#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_runner.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/stats_sender.h"
#include "desktop/windows/installer/ui/installer_view.h"

class InstallerRunner;
class InstallerUILock;
class PackageFetcher;
class PayloadReader;
class PrefDefaultOverridesFetcher;

// Drives the interactive installer on the main thread: the package is fetched in the background from
// the start, the user accepts in the window, the installation runs in the backend process, the
// progress bar passes six weighted phases, errors wait until they can be shown, and at the end the
// statistics are sent and the UI loop quits.
class InstallerUIController : public SettingsObserver,
                              public InstallerWindowDelegate,
                              public PackageFetcherUIDelegate,
                              public PackageFetcherObserver,
                              public InstallerObserver {
 public:
  // An error waiting to be shown: a string id of the host's table, the text for "$1" in it, and
  // the English reason for the log and the statistics.
  struct PendingError {
    int id = 0;
    std::wstring argument;
    std::string failure_reason;
  };

  // What the controller takes from the machine and the shell; tests replace them.
  struct Environment {
    Environment();
    Environment(const Environment&);
    Environment& operator=(const Environment&);
    ~Environment();
    base::RepeatingCallback<bool()> is_windows7_or_later;
    base::RepeatingCallback<bool()> has_sse2;
    // Creates the window; null when it cannot be created.
    base::RepeatingCallback<std::unique_ptr<InstallerView>(Settings*, const Stats&, bool)>
        create_window;
    // Asks the shell to open |file| (environment variables expanded) with |parameters|.
    base::RepeatingCallback<void(const std::wstring& file, const std::wstring& parameters)>
        shell_open;
    // The folder whose lock file marks the running interactive installer.
    base::FilePath lock_folder;
  };

  static constexpr int kPhaseCount = 6;

  InstallerUIController();
  explicit InstallerUIController(const Environment& environment);
  InstallerUIController(const InstallerUIController&) = delete;
  InstallerUIController& operator=(const InstallerUIController&) = delete;
  ~InstallerUIController() override;

  // Runs the whole interactive installation; true when it succeeded. False also when another
  // installer already shows its window (which is brought to the front). |payload_reader| is null
  // inside an unpacked package.
  bool RunUI(Settings* settings, const PayloadReader* payload_reader,
             const base::FilePath& download_folder, bool run_immediately);

  // SettingsObserver:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override;

  // InstallerWindowDelegate:
  void OnAcceptClicked() override;
  void OnCancelClicked() override;
  void OnGetFullInstallerClicked() override;

  // PackageFetcherUIDelegate (any thread):
  void RunUICallbackAndPostReply(UICallbackRequest request) override;

  // PackageFetcherObserver:
  void SetTotalProgress(int total) override;
  void SetCurrentProgress(int current) override;
  void NotifyStalled() override {}
  void NotifyStatusChanged(int status) override;

  // InstallerObserver:
  void OnStarted() override {}
  void OnStartingNewMainProcess(bool /*flag*/) override {}
  void OnReturnedToPreviousMainProcess() override {}
  void OnTotalSteps(int total) override;
  void OnStep() override;
  void OnError(int code, const std::wstring& argument, const std::string& message) override;
  void OnSuccess() override;
  void OnInstallerTerminated(bool succeeded) override;

  // The bar's value: the weights of the phases before the current one and the done part of the
  // current one's.
  int ComputeWeightedProgress() const;
  int SumPhaseWeights() const;

  // The address from which the user gets the full installer.
  static std::wstring GetFullPackageUrl();

  StatsSender* stats_sender() { return &stats_sender_; }
  int phase() const { return phase_; }
  bool accepted() const { return accepted_; }
  bool fetcher_gave_up() const { return fetcher_gave_up_; }
  bool terminated() const { return terminated_; }
  bool succeeded() const { return success_; }
  const std::optional<PendingError>& pending_error() const { return pending_error_; }
  InstallerView* window() { return window_.get(); }

  // The pieces of RunUI without running its loop, for the tests of the controller's reactions: the
  // settings, an installer runner over |package_folder|, optionally a package fetcher, and Init.
  void SetUpForTesting(Settings* settings, bool run_immediately, int phase,
                       std::unique_ptr<InstallerRunner> runner,
                       std::unique_ptr<PackageFetcher> fetcher);
  void InitForTesting() { Init(); }
  // Runs where the UI loop is quit.
  void set_quit_closure_for_testing(base::OnceClosure quit) { quit_for_testing_ = std::move(quit); }
  void set_package_downloaded_for_testing(bool downloaded) { package_downloaded_ = downloaded; }

 private:
  void Init();
  void UpdateProgress();
  void HandleTrackingData();
  void OnTrackingDataActionsDone();
  void ReportError(const PendingError& error);
  void HandlePendingError();
  void PostTerminateUI();
  void TerminateUI();
  void QuitRunLoop();
  void ObserveSettings(bool observe);
  void DoRunUICallbackAndPostReply(UICallbackRequest request);
  static void ReplyCancelled(UICallbackRequest request);

  const Environment environment_;
  const scoped_refptr<base::SingleThreadTaskRunner> main_runner_;
  // Dialog keyboard navigation works in its modeless dialogs.
  base::RunLoop run_loop_;
  std::string tracking_data_;
  Settings* settings_ = nullptr;
  bool observing_settings_ = false;
  // A fetcher's UI request that waits for the user's Accept.
  std::optional<UICallbackRequest> stored_ui_request_;
  bool accepted_ = false;
  std::optional<PendingError> pending_error_;
  int phase_ = kPhaseFetchingDownloadUrl;
  bool fetcher_gave_up_ = false;
  const std::array<int, kPhaseCount> phase_weights_ = {1, 1000, 200, 1, 1, 100};
  int total_ = 0;
  int current_ = 0;
  bool run_immediately_ = false;
  bool no_fetcher_ = false;
  bool package_downloaded_ = false;
  bool error_shown_before_ = false;
  bool accept_pending_ = false;
  bool initial_stats_written_ = false;
  bool success_ = false;
  bool terminated_ = false;
  bool termination_posted_ = false;
  std::unique_ptr<InstallerUILock> ui_lock_;
  StatsSender stats_sender_;
  std::unique_ptr<InstallerView> window_;
  std::unique_ptr<PackageFetcher> package_fetcher_;
  std::unique_ptr<InstallerRunner> runner_;
  std::unique_ptr<PrefDefaultOverridesFetcher> overrides_fetcher_;
  base::OnceClosure quit_for_testing_;
  base::WeakPtrFactory<InstallerUIController> weak_factory_{this};
  // Taken on the main thread, copied to the threads that call RunUICallbackAndPostReply.
  const base::WeakPtr<InstallerUIController> weak_this_{weak_factory_.GetWeakPtr()};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_UI_CONTROLLER_H_
