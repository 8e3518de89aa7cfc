#include "desktop/windows/installer/installer_main.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_definitions.h"
#include "base/features/feature_registry.h"
#include "base/features/flags_list_feature_reader.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/win/windows_version.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/crash_reporter/crash_reporter_main.h"
#include "desktop/windows/crash_reporter/reporter_self_crash.h"
#include "desktop/windows/installer/corrupted_payload_message.h"
#include "desktop/windows/installer/folder_permission_helper.h"
#include "desktop/windows/installer/installer_runner_backend.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/silent_installer_controller.h"
#include "desktop/windows/installer/switch_help.h"
#include "desktop/windows/installer/temp_installer_folder.h"
#include "desktop/windows/installer/tracking_data_actions.h"
#include "desktop/windows/installer/ui/installer_ui_controller.h"
#if defined(VN_SYSTEM_FACTS_FROM_ENVIRONMENT)
#include "desktop/windows/installer/network_settings_from_environment.h"
#include "desktop/windows/installer/system_facts_from_environment.h"
#endif

namespace installer {

namespace {

namespace switches = installer::switches;

constexpr char kTestExperimentFeature[] = "installer-experiment-test";
constexpr char kX64DownloadFeature[] = "installer-support-x64-download";
// The worker pool on which the Status of install folders is computed.
constexpr char kWorkerPoolName[] = "InstallerWorkers";
constexpr int kWorkerPoolThreads = 2;
constexpr char kExperimentsPref[] = "installer-experiments";
constexpr wchar_t kInstallerPrefsName[] = L"installer_prefs.json";
constexpr wchar_t kFilesListName[] = L"files_list";
constexpr wchar_t kPackageInstallerName[] = L"installer.exe";

// The engine needs SSE2; on a processor without it the user gets a plain message instead of a crash.
// Runs when the library is loaded, before RunInstaller can be called.
bool CheckSse2Support() {
  if (!::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
    ::MessageBoxW(nullptr, L"This program requires a computer that supports SSE2 instructions.",
                  L"Error", MB_OK);
    ::ExitProcess(1);
  }
  return true;
}
[[maybe_unused]] const bool kSse2Checked = CheckSse2Support();

void PrintToStandardOutput(const std::string& text) {
  std::printf("%s", text.c_str());
  std::fflush(stdout);
}

// Keeps the single-threaded COM apartment of the run; uninitialises only what it initialised.
class ScopedComApartment {
 public:
  ScopedComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ScopedComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ScopedComApartment(const ScopedComApartment&) = delete;
  ScopedComApartment& operator=(const ScopedComApartment&) = delete;

 private:
  const HRESULT result_;
};

// The process's worker pool for the whole run.
class ScopedWorkerPool {
 public:
  ScopedWorkerPool() {
    base::ThreadPoolInstance::Create(kWorkerPoolName);
    base::ThreadPoolInstance::Get()->Start(kWorkerPoolThreads);
  }
  ~ScopedWorkerPool() {
    base::ThreadPoolInstance::Get()->Shutdown();
    base::ThreadPoolInstance::Set(nullptr);
  }
  ScopedWorkerPool(const ScopedWorkerPool&) = delete;
  ScopedWorkerPool& operator=(const ScopedWorkerPool&) = delete;
};

const char* YesNo(bool value) { return value ? "true" : "false"; }

// The host's payload is damaged and the run can do nothing: the user is told so and may go to the
// maker's web site for a working installer.
bool ReportCorruptedPayloadToUser() {
  ShowCorruptedPayloadMessage(base::BindRepeating(&OpenWebSiteWithShell));
  return false;
}

bool ReportCorruptedPayloadSilently(Settings* settings) {
  SilentInstallerController controller;
  return controller.ReportCorruptedPayload(settings);
}

bool RunInteractiveRole(Settings* settings, const PayloadReader* payload_reader,
                        const base::FilePath& download_folder, bool run_immediately) {
  InstallerUIController controller;
  return controller.RunUI(settings, payload_reader, download_folder, run_immediately);
}

bool RunSilentRole(Settings* settings, const PayloadReader* payload_reader,
                   const base::FilePath& download_folder) {
  SilentInstallerController controller;
  return controller.Run(settings, payload_reader, download_folder);
}

// The folder into which the package is fetched: below "temp-folder" when given, else the first
// usable temporary installer folder.
bool GetDownloadFolder(const base::CommandLine& command_line, const base::FilePath& own_file,
                       base::FilePath* folder) {
  if (command_line.HasSwitch(switches::kTempFolder)) {
    VLOG(1) << "Using download folder from command line";
    *folder = command_line.GetSwitchValuePath(switches::kTempFolder).Append(GetInstallerFolderName());
    if (!base::DirectoryExists(*folder) && !base::CreateDirectory(*folder)) {
      LOG(ERROR) << "Could not create temporary installer folder";
      return false;
    }
    return true;
  }
  if (!ChooseTempInstallerFolder(GetInstallerFolderName(), own_file, folder)) {
    LOG(ERROR) << "Could not obtain temporary installer folder";
    return false;
  }
  return true;
}

bool RunInstallerRoles(const base::CommandLine& command_line) {
  if (command_line.HasSwitch(switches::kCrashReporterParentId)) {
    crash_reporter::InstallReporterCrashHandlers();
    // The reporter's own result is its business: the role itself has run.
    if (command_line.HasSwitch(switches::kCrashReporterExceptionInfo)) {
      crash_reporter::HandleReporterCrash();
    } else {
      crash_reporter::RunCrashReporterServer();
    }
    return true;
  }
  // Every other process of the installation reports its crashes to one reporter.
  crash_reporter::DisableExceptionSwallowing();
  if (crash_reporter::EnsureCrashReporter()) crash_reporter::InstallCrashHandler();
  crash_reporter::SetInstallerCrashKeys();

  RegisterInstallerFeatures(GetFeatureRegistry());
  const base::FilePath installation_folder = GetInstallInfo()->GetInstallFolder();
  if (command_line.HasSwitch(switches::kHelp) || command_line.HasSwitch(switches::kHelpShort)) {
    PrintHelp();
    return true;
  }
  // No log file in this role.
  if (command_line.HasSwitch(switches::kSetFolderPermission)) {
    RunFolderPermissionHelper(command_line);
    if (command_line.HasSwitch(switches::kRunUninstallBat))
      RunUninstallBatch(installation_folder);
    return true;
  }

  // The processes of one run (and an elevated one among them) may start within the same second, and
  // the log folder is the user's to change: each gets a file of its own that nobody prepared.
  logging::LoggingSettings log_settings;
  log_settings.logging_dest = logging::LOG_TO_FILE;
  log_settings.log_file_path = InitInstallerLog().value();
  log_settings.delete_old = logging::CREATE_NEW_LOG_FILE;
  logging::InitLogging(log_settings);
  LOG(INFO) << GetProductNameForFiles("%s installer starting - version ", false)
            << ProductInfo::GetVersion() << " " << ProductInfo::GetStreamName();
  LOG(INFO) << "Command line: " << command_line.GetCommandLineString();

  const bool backend = command_line.HasSwitch(switches::kBackend);
  const bool uninstall = command_line.HasSwitch(switches::kUninstall);
  bool silent = command_line.HasSwitch(switches::kSilent);
  bool run_immediately = command_line.HasSwitch(switches::kRunImmediately);
  const bool autoupdate = command_line.HasSwitch(switches::kAutoupdate);
  const bool replace_tarvex = command_line.HasSwitch(switches::kReplaceTarvexInstallation);

  base::FilePath own_dir;
  if (!base::PathService::Get(base::DIR_EXE, &own_dir)) {
    LOG(ERROR) << "Cannot find own dir";
    return false;
  }
  base::FilePath own_file;
  if (!base::PathService::Get(base::FILE_EXE, &own_file)) {
    LOG(ERROR) << "Cannot find own file path";
    return false;
  }

  const base::FilePath browser_exe = own_dir.Append(base::UTF8ToWide(GetBrowserExeName()));
  bool inside_package;
  if (uninstall) {
    if (!base::PathExists(browser_exe)) {
      LOG(ERROR) << "Requested to uninstall, but we are not in a valid " << "installation folder";
      return false;
    }
    inside_package = true;
  } else {
    // Case-sensitive on purpose: the package's installer is named exactly so.
    inside_package = base::PathExists(browser_exe) &&
                     base::PathExists(own_dir.Append(kFilesListName)) &&
                     own_file.BaseName().value() == kPackageInstallerName;
  }

  base::FilePath install_folder;
  if (command_line.HasSwitch(switches::kInstallFolder)) {
    install_folder = command_line.GetSwitchValuePath(switches::kInstallFolder);
    LOG(INFO) << "Install folder from command line: " << install_folder.value();
    if (install_folder.empty() && autoupdate) {
      LOG(INFO) << "It looks like we are autoupdating from V12.";
      install_folder = RecoverInstallFolderFromArguments(command_line);
      LOG(INFO) << "Recovered install folder from command line: " << install_folder.value();
      if (silent && !install_folder.empty()) {
        LOG(INFO) << "Configuring for V12 autoupdate.";
        silent = false;
        run_immediately = true;
      }
    }
  }

  LOG(INFO) << "Uninstall: " << YesNo(uninstall);
  LOG(INFO) << "Replace Tarvex installation: " << YesNo(replace_tarvex);
  LOG(INFO) << "Silent: " << YesNo(silent);
  LOG(INFO) << "Run Immediately " << YesNo(run_immediately);
  LOG(INFO) << "Backend " << YesNo(backend);
  LOG(INFO) << "Inside package " << YesNo(inside_package);
  LOG(INFO) << "Autoupdate: " << YesNo(autoupdate);

  // One message loop for the process, on this thread, for the whole run.
  const bool default_loop = backend || silent;
  if (default_loop)
    VLOG(1) << "Using default message loop";
  else
    LOG(INFO) << "Using UI message loop";
  base::SingleThreadTaskExecutor message_loop(default_loop ? base::MessagePumpType::DEFAULT
                                                           : base::MessagePumpType::UI);
  // Pending preference writes must reach the disk before the process ends.
  PrefStoreService::GetInstance()->SetWaitAtShutdown(true);

  if (uninstall) {
    // The experiments this installation was made with, not those of the command line.
    VLOG(1) << "Retrieving experiment states from installation folder...";
    scoped_refptr<JsonPrefStore> prefs =
        PrefStoreService::GetInstance()->OpenPrefStore(installation_folder.Append(kInstallerPrefsName));
    const base::Value* experiments = nullptr;
    if (prefs->GetValue(kExperimentsPref, &experiments) && experiments->is_list()) {
      GetFeatureRegistry()->ApplyReader(FlagsListFeatureReader(experiments->GetList()));
      VLOG(1) << "Retrieved experiment states from installation folder";
    }
  } else {
    GetFeatureRegistry()->ApplyReader(CommandLineFeatureReader(command_line));
    VLOG(1) << "Obtained experiment states from command line";
  }
  if (IsFeatureEnabled(kTestExperimentFeature)) LOG(INFO) << "Test experiment is enabled";

  // The payload of the host program, unless this process runs inside an unpacked package.
  const bool backend_role = command_line.HasSwitch(switches::kRegisterAsProtocolHandler) || backend;
  std::unique_ptr<PayloadReader> payload_reader;
  bool corrupted_payload = false;
  bool x64 = false;
  if (!inside_package) {
    x64 = base::win::OSInfo::GetInstance().architecture() == base::win::WindowsArchitecture::X64;
    payload_reader = std::make_unique<PayloadReader>(own_file);
    switch (payload_reader->type()) {
      case PayloadType::NONE:
        LOG(WARNING) << "Failed reading payload";
        if (command_line.HasSwitch(switches::kServerTrackingBlob)) {
          LOG(INFO) << "Using tracking data from command line";
          payload_reader->SetPayload(
              base::WideToUTF8(command_line.GetSwitchValueNative(switches::kServerTrackingBlob)));
        }
        break;
      case PayloadType::TRACKING_DATA:
        LOG(INFO) << "Tracking data: " << payload_reader->GetPayload();
        break;
      case PayloadType::EXTERNAL_TRACKING_DATA:
        LOG(ERROR) << "External tracking data found in the payload";
        break;
      case PayloadType::FULL_PACKAGE:
        LOG(INFO) << "Found full package";
        // The package in the payload decides, and it is the 32-bit one.
        x64 = false;
        break;
      case PayloadType::CORRUPTED:
        // Nobody would answer a message box in an unattended run: it ends, and a silent run still
        // reports the failure in its statistics.
        LOG(ERROR) << "Corrupted payload";
        if (backend_role) return false;
        if (!silent) return ReportCorruptedPayloadToUser();
        corrupted_payload = true;
        break;
    }
  }
  x64 = x64 && IsFeatureEnabled(kX64DownloadFeature);
  VLOG(1) << "Installer architecture: " << (x64 ? "X64" : "X86");

  const ScopedWorkerPool worker_pool;
  VLOG(2) << "Instantiating settings";
  Settings settings(uninstall, silent, autoupdate, install_folder, replace_tarvex, x64 ? 1 : 0);

  if (backend_role) {
    VLOG(2) << "Running backend";
#if defined(VN_SYSTEM_FACTS_FROM_ENVIRONMENT)
    // Test edition only: a backend that crashes on request, for the crash reporter's tests.
    if (::GetEnvironmentVariableW(L"VN_TEST_CRASH_BACKEND", nullptr, 0) > 0)
      *static_cast<volatile int*>(nullptr) = 0;
#endif
    InstallerRunnerBackend runner_backend;
    return runner_backend.Run(&settings);
  }
  if (corrupted_payload) return ReportCorruptedPayloadSilently(&settings);

  base::FilePath download_folder;
  if (!GetDownloadFolder(command_line, own_file, &download_folder)) return false;
  LOG(INFO) << "Installer download folder: " << download_folder.value();

  if (payload_reader &&
      (payload_reader->type() == PayloadType::TRACKING_DATA ||
       payload_reader->type() == PayloadType::EXTERNAL_TRACKING_DATA) &&
      !settings.GetFlag(SettingsFlag::COPY_ONLY)) {
    if (ApplyTrackingDataActions(payload_reader->GetPayload(), &settings)) run_immediately = true;
  }

  bool result;
  if (silent) {
    VLOG(2) << "Running silent controller";
    result = RunSilentRole(&settings, payload_reader.get(), download_folder);
  } else {
    VLOG(2) << "Running UI controller";
    result = RunInteractiveRole(&settings, payload_reader.get(), download_folder, run_immediately);
  }
  // Goes only when the run left it empty.
  ::RemoveDirectoryW(download_folder.value().c_str());
  return result;
}

}  // namespace

std::wstring GetInstallerFolderName() {
  return base::UTF8ToWide(GetProductNameForFiles("%s Installer", false));
}

std::string GetProductNameForFiles(std::string_view format, bool lower) {
  static const std::string product_name = ProductInfo::GetProductName();
  const std::string name = lower ? base::ToLowerASCII(product_name) : product_name;
  std::string result(format);
  const size_t placeholder = result.find("%s");
  if (placeholder != std::string::npos) result.replace(placeholder, 2, name);
  return result;
}

base::FilePath InitInstallerLog() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_s(&local, &now);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "_%04d%02d%02d%02d%02d%02d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const base::FilePath file_name(
      base::UTF8ToWide(GetProductNameForFiles("%s_installer", true) + stamp));

  // No program to try: the log only needs a folder to be written to.
  base::FilePath folder;
  if (!TryPathKeyFolder(GetInstallerFolderName(), base::FilePath(), &folder, base::DIR_TEMP))
    return file_name;
  return folder.Append(file_name.value());
}

base::FilePath RecoverInstallFolderFromArguments(const base::CommandLine& command_line) {
  const auto& argv = command_line.argv();
  if (argv.empty()) return base::FilePath();
  base::FilePath candidate(argv.back());
  return candidate.IsAbsolute() ? candidate : base::FilePath();
}

}  // namespace installer

bool RunInstaller() {
  base::CommandLine::Init(0, nullptr);
#if defined(VN_SYSTEM_FACTS_FROM_ENVIRONMENT)
  // Read once, before anything asks; the children of this process read the same.
  std::string problem;
  const std::unique_ptr<ScopedSystemFacts> system_facts =
      ApplySystemFactsFromEnvironment(&problem);
  if (!system_facts) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return false;
  }
  std::unique_ptr<ScopedNetworkSettingsForTesting> network_settings;
  if (!ApplyNetworkSettingsFromEnvironment(&network_settings, &problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return false;
  }
#endif
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();

  namespace switches = installer::switches;
  if (command_line.HasSwitch(switches::kVersion)) {
    installer::PrintToStandardOutput(ProductInfo::GetVersion());
    return true;
  }
  if (command_line.HasSwitch(switches::kInternalVersion)) {
    installer::PrintToStandardOutput(ProductInfo::GetInternalVersion());
    return true;
  }
  if (command_line.HasSwitch(switches::kStream)) {
    installer::PrintToStandardOutput(ProductInfo::GetStreamName());
    return true;
  }

  base::AtExitManager at_exit_manager;
  installer::ScopedComApartment com_apartment;
  return installer::RunInstallerRoles(command_line);
}
