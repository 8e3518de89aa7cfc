// The backend in the test process: how it ties itself to the process that started it.

#include "base/test/start_process.h"
#include "desktop/windows/installer/installer_runner_backend.h"

#include <windows.h>

#include <string>

#include "base/base_paths.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "desktop/windows/installer/installer_test_util.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "gtest/gtest.h"

namespace {

using installer_test::InstallerTest;

class InstallerRunnerBackendTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    previous_vlog_level_ = logging::GetVlogLevel();
    logging::SetVlogLevel(1);
  }
  void TearDown() override {
    logging::SetVlogLevel(previous_vlog_level_);
    InstallerTest::TearDown();
  }

  int previous_vlog_level_ = 0;
};

TEST_F(InstallerRunnerBackendTest, SwitchesThatNameNoProcessToWatchEndTheBackend) {
  const struct {
    std::wstring switches;
    const char* logged;
  } kCases[] = {
      {L"", "Missing information about initial process"},
      {L"--initial-pid=12x", "Failed parsing initial pid"},
      {L"--initial-pid=0", "Failed opening initial process"},
      {L"--initial-proc-handle=A401", "Failed parsing initial process handle"},
      {L"--initial-proc-handle=zz010000", "Failed parsing initial process handle"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.logged);
    SetSwitches(c.switches);
    Settings* settings = MakeSettings();
    ipc_test::LogCapture log;
    InstallerRunnerBackend backend;
    EXPECT_FALSE(backend.Run(settings));
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, c.logged)) << log.All();
    EXPECT_FALSE(base::PathExists(install_folder_));
  }
}

// The protocol-handler registration is started by no installer window: nothing to watch.
TEST_F(InstallerRunnerBackendTest, TheProtocolRegistrationRunsWithoutAProcessToWatch) {
  InstallPackage(install_folder_);
  SetSwitches(L"--register-varnu-as-protocol-handler=http");
  Settings* settings = MakeSettings();
  InstallerRunnerBackend backend;
  EXPECT_TRUE(backend.Run(settings));
}

// The window's process ends while the backend installs: the backend stops and its installation is
// rolled back.
TEST_F(InstallerRunnerBackendTest, TheEndOfTheWindowsProcessRollsTheInstallationBack) {
  // A root file that a process holds: the installation waits for it, long enough to end the
  // window's process meanwhile.
  ASSERT_TRUE(base::CreateDirectory(install_folder_));
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"visual_elements.xml"), "kept"));
  HoldFile(install_folder_.Append(L"visual_elements.xml"));
  base::FilePath test_folder;
  ASSERT_TRUE(base::PathService::Get(base::FILE_MODULE, &test_folder));
  base::Process window = base::test::StartProcess(
      base::CommandLine(test_folder.DirName().Append(L"installer_sleeping_program.exe")),
      base::LaunchOptions());
  ASSERT_TRUE(window.IsValid());
  SetSwitches(L"--initial-pid=" + std::to_wstring(window.Pid()));
  Settings* settings = MakeSettings();
  const std::wstring before = Snapshot();

  ipc_test::LogCapture log;
  {
    InstallerRunnerBackend backend;
    executor_.task_runner()->PostDelayedTask(
        FROM_HERE, base::BindOnce([](base::Process* process) { process->Terminate(0, false); },
                                  &window),
        base::TimeDelta::FromMilliseconds(300));
    EXPECT_FALSE(backend.Run(settings));
    EXPECT_TRUE(log.Has(-1, "Installer UI process ended")) << log.All();
  }
  // Also when the run ended before the task that ends it: it would outlive the test.
  window.Terminate(0, true);
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Installation cancelled")) << log.All();
  EXPECT_EQ(before, Snapshot());
}

}  // namespace
