// Plays the UI process of an installation, as the installer window will: makes the Settings of a
// per-user installation into a folder (or of the uninstallation of what is there, silent, so that
// no survey opens), starts the installer of the given folder as the backend through the installer
// runner, and prints each message that it hears on standard output.
//
//   ui_side install <package folder> <install folder>
//   ui_side uninstall <installed version's folder> <install folder>
//
// Ends with 0 when the backend reported success, 1 when it did not, 2 on a bad command line.

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace {

constexpr base::TimeDelta kLongestRun = base::TimeDelta::FromMinutes(5);

void Print(const std::string& line) {
  std::printf("  %s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingObserver : public InstallerObserver {
 public:
  void OnStarted() override { Print("started"); }
  void OnStartingNewMainProcess(bool flag) override {
    Print(std::string("starting a new main process (") + (flag ? "true" : "false") + ")");
  }
  void OnReturnedToPreviousMainProcess() override { Print("returned to the previous process"); }
  void OnTotalSteps(int total) override {
    total_ = total;
    Print("total steps: " + std::to_string(total));
  }
  void OnStep() override {
    Print("step " + std::to_string(++steps_) + " of " + std::to_string(total_));
  }
  void OnError(int code, const std::wstring& path, const std::string& message) override {
    Print("error " + std::to_string(code) + (path.empty() ? "" : " (" + base::WideToUTF8(path) + ")") +
          ": " + message);
  }
  void OnSuccess() override {
    success_ = true;
    Print("success");
  }
  void OnInstallerTerminated(bool success) override {
    Print(std::string("installer ended: ") + (success ? "succeeded" : "failed"));
    if (quit)
      quit.Run();
  }

  bool success() const { return success_; }
  base::RepeatingClosure quit;

 private:
  int total_ = 0;
  int steps_ = 0;
  bool success_ = false;
};

class StatusWaiter : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override { quit.Run(); }
  base::RepeatingClosure quit;
};

const char* OperationName(Settings::Operation operation) {
  switch (operation) {
    case Settings::Operation::NONE: return "none";
    case Settings::Operation::INSTALL: return "install";
    case Settings::Operation::UPGRADE: return "upgrade";
    case Settings::Operation::UNINSTALL: return "uninstall";
    case Settings::Operation::REGISTER_PROTOCOL_HANDLER: return "protocol-handler registration";
  }
  return "?";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 || (std::wstring(argv[1]) != L"install" && std::wstring(argv[1]) != L"uninstall")) {
    std::fprintf(stderr,
                 "usage: ui_side install <package folder> <install folder>\n"
                 "       ui_side uninstall <installed version's folder> <install folder>\n");
    return 2;
  }
  const bool uninstall = std::wstring(argv[1]) == L"uninstall";
  // The folder whose installer runs as the backend.
  const base::FilePath package(argv[2]);
  const base::FilePath install_folder(argv[3]);
  // The Settings read the installer's switches from the process's command line: none here.
  base::CommandLine::Init(0, nullptr);
  *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"ui_side.exe");

  base::AtExitManager at_exit;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return 1;
  base::SingleThreadTaskExecutor executor;
  base::ThreadPoolInstance::Create("UiSidePool");
  base::ThreadPoolInstance::Get()->Start(2);

  int result = 1;
  {
    SettingsEnvironment environment;
    // Uninstalling, the installation is the one in the given folder.
    environment.get_own_installation_folder = [install_folder] { return install_folder; };
    Settings settings(uninstall, uninstall, false, install_folder, false, 0, environment);
    StatusWaiter waiter;
    settings.AddObserver(&waiter);
    {
      base::RunLoop run_loop;
      waiter.quit = run_loop.QuitClosure();
      if (settings.status_pending())
        run_loop.Run();
    }
    settings.RemoveObserver(&waiter);
    if (!uninstall) {
      settings.SetAllUsers(false);
      settings.SetDefaultBrowser(false);
    }
    std::printf("%s of %ls into %ls\n", OperationName(settings.operation()),
                package.value().c_str(), settings.GetStatus().install_folder().value().c_str());
    const Status& status = settings.GetStatus();
    if (!status.install_log_parse_error().empty())
      std::printf("  the install log cannot be read: %s\n", status.install_log_parse_error().c_str());
    std::fflush(stdout);

    InstallerRunner runner(package, base::FilePath());
    PrintingObserver observer;
    runner.AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    runner.OnPackageReady();
    if (runner.Start(&settings)) {
      executor.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kLongestRun);
      run_loop.Run();
    }
    runner.RemoveObserver(&observer);
    result = observer.success() ? 0 : 1;
  }
  base::ThreadPoolInstance::Get()->Shutdown();
  base::ThreadPoolInstance::Get()->JoinForTesting();
  ::CoUninitialize();
  return result;
}
