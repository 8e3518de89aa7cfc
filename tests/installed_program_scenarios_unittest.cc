// The programs of a real installation run as the system and the user run them: the installed host
// registering the browser for a protocol, the installed host uninstalling silently as a script
// does, and the installed launcher making the browser the default as the "ReinstallCommand" of its
// StartMenuInternet entry asks (and the uninstallation giving back what it took). The
// installations are made by the real host (as the backend of the real installer runner, or
// silently from the full installer) in a folder of the test's own.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/launcher/ready_update.h"
#include "desktop/launcher/update_paths.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"
#include "tests/association_guard.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/http_test_server.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario_util.h"
#include "tests/ui_driver/ui_driver.h"

namespace {

namespace snapshot = machine_snapshot;
using association_guard::Read;

// Catches a hang only: the runs take seconds.
constexpr std::chrono::milliseconds kRunTimeout{120000};
constexpr wchar_t kClientKey[] = L"Software\\Clients\\StartMenuInternet\\VarnuStable";
constexpr wchar_t kUrlAssociationsKey[] =
    L"Software\\Clients\\StartMenuInternet\\VarnuStable\\Capabilities\\URLAssociations";
constexpr char kStatsPath[] = "/stats";

class InstalledProgramTest : public backend_scenario::BackendScenarioTest {
 protected:
  void SetUp() override {
    BackendScenarioTest::SetUp();
    ASSERT_TRUE(server_.available());
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
    script.Set("/prefs", TestHttpServer::Reply(404));
    ASSERT_TRUE(server_.Script(script));
    downloads_ = temp_.GetPath().Append(L"Downloads");
    ASSERT_TRUE(base::CreateDirectory(downloads_));
  }

  // Installs the sample package into |install_folder_| through the real runner and host.
  void Install(bool all_users) {
    CopySamplePackage();
    Settings* settings = MakeSettings();
    ASSERT_TRUE(settings->SetAllUsers(all_users));
    const backend_scenario::Strings installed = RunBackend(settings);
    ASSERT_FALSE(installed.empty());
    ASSERT_EQ("OnInstallerTerminated(1)", installed.back()) << BackendLog();
    // The browser that the installation started at its end is not what the cases look at.
    EndProcesses();
    settings_.reset();
    ASSERT_TRUE(base::DeleteFile(browser_log_));
  }

  // Runs |program| with |arguments| to its end; its exit code, or -1 when it hung (it is ended).
  static int RunToEnd(const base::FilePath& program, const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> argv = {program.value()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    base::Process process =
        base::test::StartProcess(base::CommandLine(argv), base::LaunchOptions());
    EXPECT_TRUE(process.IsValid()) << program.value();
    int exit_code = -1;
    if (!process.WaitForExitWithTimeout(kRunTimeout, &exit_code)) {
      process.Terminate(1, true);
      return -1;
    }
    return exit_code;
  }

  // The switches that send what an installer process reports to the loopback server.
  std::vector<std::wstring> ServerSwitches() const {
    // The allowed hosts of the statistics upload name the loopback server "localhost".
    return {L"--local-stats-server=http://localhost:" + base::NumberToWString(server_.port()) +
                base::ASCIIToWide(kStatsPath),
            L"--internal-package-server=" + server_.Url(std::string_view("/netinstaller/Stable")),
            L"--local-pref-default-overrides-server=" + server_.Url(std::string_view("/prefs"))};
  }

  // Runs |host| with |arguments|, its download folder and the loopback servers; its exit code, or
  // -1 when it hung.
  int RunHost(const base::FilePath& host, std::vector<std::wstring> arguments) {
    arguments.push_back(L"--temp-folder=" + downloads_.value());
    for (const std::wstring& server : ServerSwitches())
      arguments.push_back(server);
    return RunToEnd(host, arguments);
  }

  // The installations' shortcuts ("Varnu*.lnk") in the folders where installations make them.
  static std::vector<base::FilePath> Shortcuts() {
    std::vector<base::FilePath> found;
    for (const base::FilePath& folder : backend_scenario::ShortcutFolders()) {
      base::FileEnumerator shortcuts(folder, false, base::FileEnumerator::FILES, L"Varnu*.lnk");
      for (base::FilePath path = shortcuts.Next(); !path.empty(); path = shortcuts.Next())
        found.push_back(path);
    }
    return found;
  }

  // Waits until |condition| holds, for at most the run time-out; whether it came.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      ::Sleep(50);
    }
    return true;
  }
  static bool WaitUntilGone(const base::FilePath& path) {
    return WaitUntil([&] { return !base::PathExists(path); });
  }

  TestHttpServer server_;
  base::FilePath downloads_;
};

// The protocol handler's role of the installed host runs on its own, with no UI process: on an
// installation for all users it adds the protocol to the URL associations that the installation
// registered, and it succeeds.
TEST_F(InstalledProgramTest, ProtocolHandlerRoleRegistersTheProtocolForTheInstallation) {
  ASSERT_NO_FATAL_FAILURE(Install(true));
  ASSERT_EQ(L"<none>", Read(HKEY_LOCAL_MACHINE, kUrlAssociationsKey, L"vntest-proto"));
  const base::FilePath host = InstalledVersionFolder().Append(L"installer.exe");

  EXPECT_EQ(0, RunToEnd(host, {L"--register-varnu-as-protocol-handler=vntest-proto",
                               L"--installfolder=" + install_folder_.value()}))
      << BackendLog();
  EXPECT_EQ(L"VarnuStable", Read(HKEY_LOCAL_MACHINE, kUrlAssociationsKey, L"vntest-proto"))
      << BackendLog();
  // What the installation registered before stays as it was.
  EXPECT_EQ(L"VarnuStable", Read(HKEY_LOCAL_MACHINE, kUrlAssociationsKey, L"http"));
  EXPECT_EQ(L"Varnu Stable", Read(HKEY_LOCAL_MACHINE, kClientKey));
  // The role makes no installation of its own: no UI process, no browser.
  EXPECT_TRUE(BrowserCommandLines().empty());
}

// A folder without an installation makes the role an installation, which needs the events of a UI
// process: it fails and writes nothing.
TEST_F(InstalledProgramTest, ProtocolHandlerRoleWithoutAnInstallationFails) {
  const base::FilePath empty_folder = temp_.GetPath().Append(L"Programs\\Nothing");
  ASSERT_TRUE(base::CreateDirectory(empty_folder));
  CopySamplePackage();
  EXPECT_EQ(1, RunToEnd(package_.Append(L"installer.exe"),
                        {L"--register-varnu-as-protocol-handler=vntest-proto",
                         L"--installfolder=" + empty_folder.value()}));
  EXPECT_NE(std::string::npos,
            BackendLog().find("Failed to open a handle to the installation interrupted event"))
      << BackendLog();
  EXPECT_EQ(L"<none>", Read(HKEY_LOCAL_MACHINE, kUrlAssociationsKey, L"vntest-proto"));
  EXPECT_FALSE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, kClientKey));
  EXPECT_TRUE(base::GetFileNamesInFolder(empty_folder).empty());
  EXPECT_EQ("D:\\Earlier\\", backend_scenario::LastInstallPath());
}

// "ReinstallCommand" of the StartMenuInternet entry: the installed launcher makes the browser the
// default for every user (on Windows 7, where a program still may) and starts no browser.
TEST_F(InstalledProgramTest, MakeDefaultBrowserTakesTheAssociationsAndStartsNoBrowser) {
  association_guard::ScopedWindows7 windows7(L"launcher.exe");
  association_guard::ScopedRegistryGuard guard(association_guard::AssociationRoots());
  association_guard::RemoveLeftoverAssociations();
  // An installation of the user alone: what the machine's hive gets is the launcher's doing.
  ASSERT_NO_FATAL_FAILURE(Install(false));
  const std::wstring launcher = install_folder_.Append(L"launcher.exe").value();
  const std::wstring reinstall =
      Read(HKEY_CURRENT_USER, std::wstring(kClientKey) + L"\\InstallInfo", L"ReinstallCommand");
  ASSERT_EQ(L"\"" + install_folder_.Append(L"Launcher.exe").value() + L"\" --makedefaultbrowser",
            reinstall);
  ASSERT_EQ(L"<none>", Read(HKEY_LOCAL_MACHINE, L"Software\\Clients\\StartMenuInternet\\"
                                                L"VarnuStable\\InstallInfo",
                            L"ReinstallCommand"));

  EXPECT_EQ(0, RunToEnd(base::FilePath(launcher), {L"--makedefaultbrowser"}));

  const std::wstring lower_launcher = base::ToLowerASCII(launcher);
  for (const wchar_t* protocol : {L"http", L"https", L"ftp"}) {
    EXPECT_NE(std::wstring::npos,
              base::ToLowerASCII(Read(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Classes\\") +
                                                              protocol + L"\\shell\\open\\command"))
                  .find(lower_launcher))
        << base::WideToUTF8(protocol);
  }
  for (const wchar_t* extension : {L".htm", L".html", L".xhtml"}) {
    EXPECT_EQ(L"VarnuStable",
              Read(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Classes\\") + extension))
        << base::WideToUTF8(extension);
  }
  EXPECT_NE(std::wstring::npos,
            base::ToLowerASCII(
                Read(HKEY_LOCAL_MACHINE, L"Software\\Classes\\VarnuStable\\shell\\open\\command"))
                .find(lower_launcher));
  EXPECT_EQ(L"VarnuStable", Read(HKEY_LOCAL_MACHINE, L"Software\\Clients\\StartMenuInternet"));
  // The launcher ended without starting the browser (it would have waited for it to be idle).
  EXPECT_TRUE(BrowserCommandLines().empty());
}

// An installation of the user alone whose launcher made the browser the default for every user
// (the machine's hive, where the installation itself writes nothing): its uninstallation gives the
// machine's hive back too, so that nothing opens the deleted launcher there, and keeps nothing of
// what the launcher kept to give back.
TEST_F(InstalledProgramTest, UninstallationGivesBackWhatTheLauncherMadeDefaultForEveryUser) {
  association_guard::ScopedWindows7 windows7(L"launcher.exe");
  std::vector<snapshot::RegistryRoot> roots = association_guard::AssociationRoots();
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    roots.push_back({hive, L"Software\\Varnu Software\\Previous Associations"});
    roots.push_back({hive, L"Software\\Varnu Software\\Previous User Choices"});
  }
  association_guard::ScopedRegistryGuard guard(roots);
  association_guard::RemoveLeftoverAssociations();
  // Another browser opened web addresses for every user before.
  constexpr wchar_t kOtherBrowser[] = L"\"C:\\Other Browser\\other.exe\" -- \"%1\"";
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command",
                              KEY_ALL_ACCESS)
                .WriteValue(nullptr, kOtherBrowser));
  // The machine's hive, and what the launcher keeps to give back in either hive (the user's
  // associations are the installation's own, which other cases follow).
  std::vector<snapshot::RegistryRoot> watched;
  for (const snapshot::RegistryRoot& root : roots) {
    if (root.hive == HKEY_LOCAL_MACHINE || root.path.find(L"Varnu Software") != std::wstring::npos)
      watched.push_back(root);
  }
  const snapshot::Snapshot before = snapshot::Take(watched, {});

  ASSERT_NO_FATAL_FAILURE(Install(false));
  const base::FilePath launcher = install_folder_.Append(L"launcher.exe");
  ASSERT_EQ(0, RunToEnd(launcher, {L"--makedefaultbrowser"}));
  ASSERT_NE(std::wstring::npos,
            base::ToLowerASCII(
                Read(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command"))
                .find(base::ToLowerASCII(launcher.value())));
  ASSERT_EQ(L"VarnuStable", Read(HKEY_LOCAL_MACHINE, L"Software\\Clients\\StartMenuInternet"));

  Settings* uninstall = MakeSettings(true, true);
  ASSERT_EQ(Settings::Operation::UNINSTALL, uninstall->operation());
  const backend_scenario::Strings uninstalled =
      RunBackend(uninstall, nullptr, InstalledVersionFolder());
  ASSERT_FALSE(uninstalled.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", uninstalled.back()) << BackendLog();
  EXPECT_FALSE(base::PathExists(launcher));

  // The machine's hive is as it was: the other browser opens web addresses again, and the
  // browser's class, file types and Start-menu choice went with the kept records.
  EXPECT_EQ("", snapshot::Differences(before, snapshot::Take(watched, {}))) << BackendLog();
  EXPECT_EQ(L"<none>",
            Read(HKEY_LOCAL_MACHINE, L"Software\\Varnu Software", L"Previous Default Browser"));
}

// A ready update of an installation for all users, found by the launcher of a user who is no
// administrator: once the user agrees, the launcher starts the update's installer in its
// run-immediately mode, whose window installs without anyone clicking. The update's installer is
// the signed stand-in (it answers the version questions for a newer build of this stream) handing
// over to the sample package's real host with the launcher's switches.
TEST_F(InstalledProgramTest, ElevatedUpdateRunsImmediatelyInTheInstallerWindow) {
  ASSERT_NO_FATAL_FAILURE(Install(true));
  ASSERT_TRUE(base::CopyFile(scenario::BinDir().Append(L"test_facts_launcher\\launcher.exe"),
                             install_folder_.Append(L"launcher.exe")));
  const base::FilePath ready =
      GetInstallWorkFolder(logs_, install_folder_).Append(L"ready\\installer.exe");
  ASSERT_TRUE(base::CreateDirectory(ready.DirName()));
  ASSERT_TRUE(base::CopyFile(scenario::BinDir().Append(L"testdata\\launcher\\signed_stand_in.exe"),
                             ready));
  const auto version = *launcher_internal::ParseVersion(ProductInfo::GetInternalVersion());
  std::wstring host = L"\"" + package_.Append(L"installer.exe").value() + L"\" --v=1";
  for (const std::wstring& server : ServerSwitches())
    host += L" " + server;
  base::LaunchOptions options;
  options.environment = {
      {L"VN_TEST_SYSTEM_FACTS", L"admin=0"},
      {L"VN_STAND_IN_INTERNAL_VERSION_INSTALLER",
       base::UTF8ToWide(std::to_string(version[0]) + "." + std::to_string(version[1] + 1))},
      {L"VN_STAND_IN_STREAM_INSTALLER", base::UTF8ToWide(ProductInfo::GetStreamName())},
      {L"VN_STAND_IN_RUN_INSTALLER", host},
  };
  // What the launcher logs, for the messages of a failure.
  const base::FilePath launcher_log = temp_.GetPath().Append(L"launcher_errors.txt");
  base::win::ScopedHandle errors(::CreateFileW(launcher_log.value().c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(errors.is_valid());
  options.stderr_handle = errors.get();
  base::Process launcher = base::test::StartProcess(
      base::CommandLine(install_folder_.Append(L"launcher.exe")), options);
  ASSERT_TRUE(launcher.IsValid());
  errors.Close();
  auto launcher_errors = [&] {
    std::string text;
    base::ReadFileToString(launcher_log, &text);
    return text;
  };

  // The user agrees to the update.
  const HWND prompt = ui_driver::WaitForMessageBox(launcher.Pid(), nullptr, 60000);
  ASSERT_TRUE(prompt) << launcher_errors();
  ASSERT_TRUE(ui_driver::AnswerMessageBox(prompt, IDYES));

  // The installer's window shows and installs on its own (nothing here clicks it); at its end the
  // browser starts. The launcher itself starts no browser.
  const HWND window = ui_driver::WaitForTopLevelWindow(L"Varnu Installer", 0, 60000);
  ASSERT_TRUE(window) << launcher_errors() << BackendLog();
  // An installer that a failure left waiting goes with the case.
  struct WindowOwnerEnder {
    HWND window;
    ~WindowOwnerEnder() {
      DWORD pid = 0;
      if (::IsWindow(window) && ::GetWindowThreadProcessId(window, &pid) && pid)
        base::Process::Open(pid).Terminate(1, true);
    }
  } ender{window};
  int exit_code = -1;
  ASSERT_TRUE(launcher.WaitForExitWithTimeout(kRunTimeout, &exit_code));
  EXPECT_EQ(0, exit_code) << launcher_errors();
  EXPECT_TRUE(WaitUntil([&] { return !BrowserCommandLines().empty(); })) << BackendLog();
  EXPECT_TRUE(ui_driver::WaitForWindowGone(window, 60000));
  const std::string log = BackendLog();
  EXPECT_NE(std::string::npos, log.find("Run Immediately true")) << log;
  EXPECT_NE(std::string::npos, log.find("runimmediately set")) << log;
  // An upgrade of the installation, which stays registered.
  EXPECT_NE(std::string::npos, log.find("Preserving previous installer status.")) << log;
  EXPECT_TRUE(snapshot::KeyExists(
      HKEY_LOCAL_MACHINE,
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
          base::UTF8ToWide(ProductInfo::GetVersion()),
      KEY_WOW64_32KEY));
}

// The installed host run as a script runs it: "--uninstall --silent" after a silent installation
// from the full installer, with the statistics going to the loopback server.
TEST_F(InstalledProgramTest, SilentUninstallationRemovesTheInstallationAndKeepsWhatIsNotItsOwn) {
  // The full installer where a user downloaded it, with its engine beside it.
  const base::FilePath full = scenario::BinDir().Append(L"testdata\\full_installer");
  const base::FilePath host = temp_.GetPath().Append(L"Host\\installer.exe");
  ASSERT_TRUE(base::CreateDirectory(host.DirName()));
  ASSERT_TRUE(base::CopyFile(full.Append(L"installer.exe"), host));
  ASSERT_TRUE(base::CopyFile(full.Append(L"palvert.dll"), host.DirName().Append(L"palvert.dll")));
  ASSERT_EQ(0, RunHost(host, {L"--silent", L"--installfolder=" + install_folder_.value()}))
      << BackendLog();
  const base::FilePath version_folder = InstalledVersionFolder();
  ASSERT_TRUE(base::PathExists(version_folder.Append(L"varnu.exe")));
  const std::wstring uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                                     base::UTF8ToWide(ProductInfo::GetVersion());
  ASSERT_TRUE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, uninstall_key, KEY_WOW64_32KEY));
  ASSERT_TRUE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, kClientKey));
  ASSERT_FALSE(Shortcuts().empty());
  EndProcesses();
  // What the user keeps in the folder is not the installation's.
  const base::FilePath notes = install_folder_.Append(L"notes.txt");
  ASSERT_TRUE(base::WriteFile(notes, "mine"));

  EXPECT_EQ(0, RunHost(version_folder.Append(L"installer.exe"), {L"--uninstall", L"--silent"}))
      << BackendLog();

  // The installation's files, its registration and its shortcuts are gone at once.
  for (const base::FilePath& path :
       {version_folder.Append(L"varnu.exe"), version_folder.Append(L"resources"),
        install_folder_.Append(L"launcher.exe"), install_folder_.Append(L"installation_status.xml"),
        install_folder_.Append(L"pref_default_overrides")}) {
    EXPECT_FALSE(base::PathExists(path)) << path.value();
  }
  EXPECT_FALSE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, uninstall_key, KEY_WOW64_32KEY));
  EXPECT_FALSE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, kClientKey));
  EXPECT_FALSE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\VarnuStable"));
  EXPECT_EQ(L"<none>", Read(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Varnu Stable"));
  EXPECT_TRUE(Shortcuts().empty());

  // With no folder-permission process the uninstaller starts the clean-up batch itself: it removes
  // what the running uninstaller held (its own program and engine), then itself.
  EXPECT_TRUE(WaitUntilGone(install_folder_.Append(L"k.bat")));
  EXPECT_TRUE(WaitUntilGone(version_folder)) << "left: " << version_folder.value();

  // What is not the installation's stays.
  std::string kept;
  EXPECT_TRUE(base::ReadFileToString(notes, &kept));
  EXPECT_EQ("mine", kept);
}

}  // namespace
