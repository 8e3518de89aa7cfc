#ifndef DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_
#define DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/stats_sender.h"

class InstallerRunner;
class PackageFetcher;
class PayloadReader;
class PrefDefaultOverridesFetcher;

// Installs without any user interface ("silent"): fetches the package unless the process runs inside
// one, waits for the install folder's Status, runs the tracking-data actions, starts the installation
// through the installer runner, and at the end records the outcome and sends the statistics. What
// would need the user (a proxy password, elevation) is refused or fails. Lives on the main thread,
// which runs a default message loop.
class SilentInstallerController : public SettingsObserver,
                                  public PackageFetcherUIDelegate,
                                  public PackageFetcherObserver,
                                  public InstallerObserver {
 public:
  // What Start checks of the machine; tests replace them.
  struct MachineFacts {
    MachineFacts();
    MachineFacts(const MachineFacts&);
    MachineFacts& operator=(const MachineFacts&);
    ~MachineFacts();
    base::RepeatingCallback<bool()> is_windows7_or_later;
    base::RepeatingCallback<bool()> has_sse2;
  };

  SilentInstallerController();
  explicit SilentInstallerController(const MachineFacts& facts);
  SilentInstallerController(const SilentInstallerController&) = delete;
  SilentInstallerController& operator=(const SilentInstallerController&) = delete;
  ~SilentInstallerController() override;

  // Runs the installation that |settings| describe until it has ended and its statistics have gone.
  // |payload_reader| is null inside an unpacked package. True when the installation succeeded.
  bool Run(Settings* settings, const PayloadReader* payload_reader,
           const base::FilePath& download_folder);

  // The host's payload cannot be read as an executable: there is nothing to install. Records the
  // failure, sends the statistics as a failed run does and returns false; shows nothing, since an
  // unattended run must never wait for a click.
  bool ReportCorruptedPayload(Settings* settings);

  // SettingsObserver:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override;

  // PackageFetcherUIDelegate:
  void RunUICallbackAndPostReply(UICallbackRequest request) override;

  // PackageFetcherObserver:
  void SetTotalProgress(int /*total*/) override {}
  void SetCurrentProgress(int /*current*/) override {}
  void NotifyStalled() override {}
  void NotifyStatusChanged(int status) override;

  // InstallerObserver:
  void OnStarted() override {}
  void OnStartingNewMainProcess(bool /*flag*/) override {}
  void OnReturnedToPreviousMainProcess() override {}
  void OnTotalSteps(int /*total*/) override {}
  void OnStep() override {}
  void OnError(int code, const std::wstring& path, const std::string& message) override;
  void OnSuccess() override;
  void OnInstallerTerminated(bool success) override;

  StatsSender* stats_sender() { return &stats_sender_; }
  bool terminated() const { return terminated_; }
  bool succeeded() const { return succeeded_; }

  // The controller's state without Run, for the tests of its reactions.
  void set_settings_for_testing(Settings* settings) { settings_ = settings; }
  void set_download_started_for_testing(bool started) { download_started_ = started; }
  // Runs where the run loop is quit, for tests that call the reactions without Run.
  void set_quit_closure_for_testing(base::OnceClosure quit) { quit_for_testing_ = std::move(quit); }

 private:
  void Start();
  void HandleTrackingData();
  void OnTrackingDataDone();
  void Terminate();
  void QuitRunLoop();

  const MachineFacts facts_;
  base::RunLoop run_loop_;
  bool succeeded_ = false;
  bool terminated_ = false;
  bool download_started_ = false;
  bool package_complete_ = false;
  std::string tracking_data_;
  Settings* settings_ = nullptr;
  StatsSender stats_sender_;
  std::unique_ptr<PackageFetcher> package_fetcher_;
  std::unique_ptr<InstallerRunner> runner_;
  std::unique_ptr<PrefDefaultOverridesFetcher> overrides_fetcher_;
  base::OnceClosure quit_for_testing_;
  base::WeakPtrFactory<SilentInstallerController> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SILENT_INSTALLER_CONTROLLER_H_
