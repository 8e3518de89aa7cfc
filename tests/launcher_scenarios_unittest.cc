// launcher.exe started as shortcuts, file and protocol associations and the scheduled task start it,
// in an installed folder made by the test: the real launcher, the install log and preferences as
// the installer writes them, and stand-ins that record how they were started (the browser a GUI
// program, the installer and the autoupdate client console programs).

#include <windows.h>

#include <objbase.h>
#include <wincrypt.h>

#include <map>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/base_paths.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/launcher/file_internal_name.h"
#include "desktop/launcher/ready_update.h"
#include "desktop/launcher/update_paths.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/task_scheduler_v1.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"
#include "tests/launcher_test_util.h"

namespace {

using launcher_test::ReadLines;
using launcher_test::SplitCommandLine;
using launcher_test::WaitForLines;

// MD5 through the older CryptoAPI, apart from the program's own (CNG) digest.
std::string Md5Hex(const std::string& data) {
  // CRYPT_VERIFYCONTEXT asks for a context with no key container, which is all that hashing needs.
  // Failures are recorded with EXPECT_TRUE and do not end the test, so the function carries on to
  // the end.
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  EXPECT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
  EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()), 0));
  // An MD5 digest is 16 bytes. size is both input and output for CryptGetHashParam: the room
  // given, then the bytes written.
  BYTE digest[16];
  DWORD size = sizeof(digest);
  EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0));
  CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  // The digest is written as lowercase hex so that it matches the pipe name the launcher is
  // expected to build in ClientArgv.
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte becomes two characters, high nibble first. For example, 0xA7 gives kHex[10] = 'a'
  // and then kHex[7] = '7', which is "a7". The 16 bytes therefore always make 32 characters.
  for (BYTE b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// exit_code stays -1 unless the start helper fills it in. output is the launcher's standard
// output. errors is its standard error, which RunLauncher sends to a file and reads back
// afterwards.
struct LauncherRun {
  int exit_code = -1;
  std::string output;
  std::string errors;
};

class LauncherScenarioTest : public ::testing::Test {
 protected:
  // COM is set up first here and released last in TearDown. The Task Scheduler calls of the
  // derived fixtures and the launcher-side helpers all run between the two.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // program_ is the install folder named in the install log. browser_ is its "5.0" subfolder,
    // which matches log.subfolder in Install.
    program_ = temp_.GetPath().Append(L"Programs\\Varnu");
    browser_ = program_.Append(L"5.0");
    user_temp_ = temp_.GetPath().Append(L"Temp");
    downloads_ = temp_.GetPath().Append(L"Downloads");
    log_ = temp_.GetPath().Append(L"started.txt");
    // Creating browser_ also creates program_, because CreateDirectory makes every missing parent
    // folder.
    for (const base::FilePath& folder : {browser_, user_temp_, downloads_})
      ASSERT_TRUE(base::CreateDirectory(folder));
    // The process id plus the digit 7 gives each test process its own application id; for process
    // 4120 it is "41207". LauncherTaskTest builds its task name suffix from it, so parallel test
    // processes never share a task.
    app_id_ = base::NumberToString(::GetCurrentProcessId()) + "7";
    // The default build of the launcher goes in under its real name. QuietbayDesktopTest calls
    // Install again later with another edition.
    Install(base::FilePath(L"launcher.exe"), L"varnu.exe");
  }

  void TearDown() override {
    // Programs that the launcher started without waiting may still be ending.
    EXPECT_TRUE(launcher_test::DeleteWhenFree(temp_.GetPath()));
    ::CoUninitialize();
  }

  // The installed folder: |launcher| of bin/ as launcher.exe, the browser in the subfolder, the
  // installer beside the launcher, the install log and the preferences.
  void Install(const base::FilePath& launcher, const std::wstring& browser_name) {
    // Install can run again over an existing folder. The launcher, browser, installer, log and
    // preferences are then written anew, and files of an earlier call that are not rewritten stay
    // behind.
    ASSERT_TRUE(base::CopyFile(launcher_test::BinDir().Append(launcher),
                               program_.Append(L"launcher.exe")));
    ASSERT_TRUE(base::CopyFile(launcher_test::GuiBrowser(), browser_.Append(browser_name)));
    ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(), program_.Append(L"installer.exe")));
    InstallLog log;
    log.all_users = false;
    log.app_id = app_id_;
    log.install_path = program_;
    log.subfolder = L"5.0";
    log.version = ProductInfo::GetVersion();
    // files lists paths relative to the subfolder and root_files lists paths relative to the
    // install folder. The launcher is expected to find the browser through them.
    log.files = {base::FilePath(browser_name)};
    log.root_files = {base::FilePath(L"launcher.exe"), base::FilePath(L"installer.exe")};
    ASSERT_TRUE(InstallLogWriter().WriteToFile(log, program_.Append(L"installation_status.xml")));
    // "{}" yields preferences that hold only the temp_folder member pointing at downloads_.
    WritePrefs("{}");
  }

  // installer_prefs.json with the download folder of this test besides |members|.
  void WritePrefs(const std::string& members) {
    // members must start with '{'. The temp_folder member is inserted right after that brace.
    std::string prefs = members;
    const std::string temp_folder =
        "\"temp_folder\": \"" + EscapeJson(base::WideToUTF8(downloads_.value())) + "\"";
    // Only "{}" gets no comma. For example, {"language": "de"} becomes {"temp_folder":
    // "C:\\...\\Downloads", "language": "de"}.
    prefs.insert(1, prefs == "{}" ? temp_folder : temp_folder + ", ");
    ASSERT_TRUE(base::WriteFile(program_.Append(L"installer_prefs.json"), prefs));
  }

  // Only backslashes and double quotes are escaped, which is all a Windows path in a JSON string
  // needs. For example, C:\T becomes C:\\T.
  static std::string EscapeJson(const std::string& text) {
    std::string escaped;
    for (char c : text) {
      if (c == '\\' || c == '"')
        escaped += '\\';
      escaped += c;
    }
    return escaped;
  }

  // Runs the installed launcher to its end with |arguments| (each one argument) in the folder of
  // this test, with its standard output and its log lines collected.
  LauncherRun RunLauncher(const std::vector<std::wstring>& arguments,
                  const std::wstring& program_name = L"launcher.exe",
                  base::LaunchOptions options = base::LaunchOptions()) {
    // argv[0] is the full path of program_name inside the install folder. LauncherTaskTest uses
    // this to start its renamed copy.
    std::vector<std::wstring> argv = {program_.Append(program_name).value()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A file of its own for each run: a program that the run started may still hold the last one.
    const base::FilePath errors_file =
        temp_.GetPath().Append(L"errors_" + base::NumberToWString(++runs_) + L".txt");
    // CREATE_ALWAYS truncates any existing file. FILE_SHARE_READ keeps the file readable while the
    // handle is still open.
    base::win::ScopedHandle errors(::CreateFileW(errors_file.value().c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                                                 nullptr));
    EXPECT_TRUE(errors.is_valid());
    options.stderr_handle = errors.get();
    // Running in the test folder is what lets ForcedCheckNeedsAFullWorkFolder and
    // TempFolderPreferenceMustBeAFullPath put decoy work folders where a relative path would lead.
    options.current_directory = temp_.GetPath();
    options.environment[L"VN_STAND_IN_LOG"] = log_.value();
    // The browser runs its message loop for a while: the launcher waits until it is idle.
    options.environment[L"VN_STAND_IN_LIFETIME_MS"] = L"200";
    options.environment[L"TEMP"] = user_temp_.value();
    // TEMP and TMP point at the test's own Temp folder, so the launcher's choice of temporary
    // folder stays inside the test.
    options.environment[L"TMP"] = user_temp_.value();
    LauncherRun run;
    // The command line is joined here exactly as given, as a shortcut holds it.
    std::wstring command_line;
    // Arguments are joined with single blanks. An empty string still appears as quotes, because
    // QuoteForCommandLineToArgvW quotes it.
    for (const std::wstring& argument : argv) {
      if (!command_line.empty())
        command_line += L' ';
      command_line += argument == argv[0] ? L"\"" + argument + L"\""
                                          : base::QuoteForCommandLineToArgvW(argument);
    }
    // FromString parses the joined text again, so the launcher receives the same text a shortcut
    // would give it.
    base::CommandLine parsed = base::CommandLine::FromString(command_line);
    EXPECT_TRUE(base::test::GetAppOutputWithExitCode(parsed, options, &run.output, &run.exit_code));
    // The test's own handle is closed before reading. Programs started by the launcher may still
    // hold theirs, which is why each run gets a new file.
    errors.Close();
    base::ReadFileToString(errors_file, &run.errors);
    return run;
  }

  std::vector<std::wstring> BrowserArgv(const std::vector<std::wstring>& own) const {
    std::vector<std::wstring> argv = {browser_.Append(L"varnu.exe").value()};
    argv.insert(argv.end(), own.begin(), own.end());
    return argv;
  }

  // The browser's command line without its opener id, which is checked on its own.
  std::vector<std::wstring> WithoutOpenerId(std::vector<std::wstring> argv) {
    // Only the first argument that starts with --opener-id= is removed, and its value after the 12
    // prefix characters goes to opener_id_. If no argument matches, argv is returned unchanged and
    // opener_id_ keeps its earlier value.
    for (auto it = argv.begin(); it != argv.end(); ++it) {
      if (it->rfind(L"--opener-id=", 0) == 0) {
        opener_id_ = it->substr(12);
        argv.erase(it);
        break;
      }
    }
    return argv;
  }

  void MakeReadyUpdate() {
    const base::FilePath ready =
        GetInstallWorkFolder(downloads_, program_).Append(L"ready");
    ASSERT_TRUE(base::CreateDirectory(ready));
    ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(), ready.Append(L"installer.exe")));
  }

  std::map<std::wstring, std::wstring> NewerUpdate() const {
    // This assumes the product's internal version parses. Only its first two parts are used.
    auto version = *launcher_internal::ParseVersion(ProductInfo::GetInternalVersion());
    // The minor part is raised by one. For example, an internal version 5.3 is reported as "5.4",
    // with the same stream name.
    return {{L"VN_STAND_IN_INTERNAL_VERSION_INSTALLER",
             base::UTF8ToWide(std::to_string(version[0]) + "." + std::to_string(version[1] + 1))},
            {L"VN_STAND_IN_STREAM_INSTALLER", base::UTF8ToWide(ProductInfo::GetStreamName())}};
  }

  base::ScopedTempDir temp_;
  base::FilePath program_;
  base::FilePath browser_;
  base::FilePath user_temp_;
  base::FilePath downloads_;
  base::FilePath log_;
  std::string app_id_;
  // This is set by WithoutOpenerId and checked by PlainStartPassesArgumentsAndAddsItsOwn.
  std::wstring opener_id_;
  // This counts RunLauncher calls so that each run gets its own standard-error file.
  int runs_ = 0;
};

TEST_F(LauncherScenarioTest, VersionSwitchesPrintWithoutLineEnd) {
  // In every case, --install follows the version switch. The launcher must answer the version
  // switch and must not start the installer.
  const std::pair<const wchar_t*, std::string> cases[] = {
      {L"--version", ProductInfo::GetVersion()},
      {L"--internalversion", ProductInfo::GetInternalVersion()},
      {L"--stream", GetCurrentInternalStreamName()},
      // The first match wins.
      {L"-stream", GetCurrentInternalStreamName()},
  };
  // Each run must print exactly the expected text, with no line end, and exit with 0.
  for (const auto& [argument, expected] : cases) {
    SCOPED_TRACE(argument);
    const LauncherRun run = RunLauncher({argument, L"--install"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, expected);
  }
  EXPECT_TRUE(ReadLines(log_).empty());
}

TEST_F(LauncherScenarioTest, InstallAndUninstallGoToTheInstaller) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool only_in_subfolder;
    std::vector<std::wstring> installer_argv;
  };
  // The first two cases pass their arguments on unchanged, including a path with a blank and a
  // trailing backslash, and the switch-like text after "--". The third turns "/uninstall" into
  // "--uninstall".
  const Case cases[] = {
      {{L"--install", L"--language=de", L"C:\\a b\\"}, false,
       {L"--install", L"--language=de", L"C:\\a b\\"}},
      {{L"--uninstall", L"--", L"--not-a-switch"}, false,
       {L"--uninstall", L"--", L"--not-a-switch"}},
      {{L"/uninstall"}, true, {L"--uninstall"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    base::DeleteFile(log_);
    base::FilePath installer = program_.Append(L"installer.exe");
    // The move is not undone. Only the last case uses it, and the check after the loop depends on
    // the installer being left only in the subfolder.
    if (c.only_in_subfolder) {
      ASSERT_TRUE(base::Move(installer, browser_.Append(L"installer.exe")));
      installer = browser_.Append(L"installer.exe");
    }
    EXPECT_EQ(RunLauncher(c.arguments).exit_code, 0);
    // WaitForLines is used because the launcher may end before the installer it started has
    // written its line.
    const std::vector<std::string> lines = WaitForLines(log_, 1);
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    std::vector<std::wstring> expected = {installer.value()};
    expected.insert(expected.end(), c.installer_argv.begin(), c.installer_argv.end());
    EXPECT_EQ(SplitCommandLine(lines[0]), expected);
  }
  // Neither installer: nothing.
  ASSERT_TRUE(base::DeleteFile(browser_.Append(L"installer.exe")));
  base::DeleteFile(log_);
  // With both installers gone, the run still exits with 0 and starts nothing.
  EXPECT_EQ(RunLauncher({L"--install"}).exit_code, 0);
  EXPECT_TRUE(ReadLines(log_).empty());
}

TEST_F(LauncherScenarioTest, SwitchesThatStartNothing) {
  // The last switch names a folder that does not exist, and it must still end quietly.
  for (const wchar_t* argument : {L"--showicons", L"--hideicons", L"--makedefaultbrowser",
                                  L"--newautoupdater=C:\\no such folder"}) {
    SCOPED_TRACE(argument);
    const LauncherRun run = RunLauncher({argument});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_TRUE(ReadLines(log_).empty());
}

TEST_F(LauncherScenarioTest, PlainStartPassesArgumentsAndAddsItsOwn) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::vector<std::wstring> browser_argv;
  };
  const Case cases[] = {
      {{}, {L"--ran-launcher"}},
      // The URL association's form: the URL stays one argument, never a switch.
      {{L"-noautoupdate", L"--", L"--user-data-dir=C:\\x"},
       {L"--noautoupdate", L"--ran-launcher", L"--", L"--user-data-dir=C:\\x"}},
      {{L"--", L"http://a.example/?q=\"x y\"&r=\\"},
       {L"--ran-launcher", L"http://a.example/?q=\"x y\"&r=\\"}},
      // An unknown switch goes on to the browser.
      {{L"--frobnicate=1", L"--start-maximized"},
       {L"--frobnicate=1", L"--start-maximized", L"--ran-launcher"}},
      // Empty arguments, tabs, quotes and trailing backslashes stay one argument each.
      {{L"", L"a\tb", L"C:\\dir with space\\", L"say \"hi\"\\"},
       {L"--ran-launcher", L"", L"a\tb", L"C:\\dir with space\\", L"say \"hi\"\\"}},
      // A switch value with a blank and a trailing backslash stays the switch's value.
      {{L"--user-data-dir=C:\\a b\\", L"x"},
       {L"--user-data-dir=C:\\a b\\", L"--ran-launcher", L"x"}},
  };
  // This is the path of this test program, which is what started the launcher and what the opener
  // id must name.
  base::FilePath self;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &self));
  for (const Case& c : cases) {
    // The trace shows the number of expected browser arguments. It is 3 in two of the cases.
    SCOPED_TRACE(c.browser_argv.size());
    base::DeleteFile(log_);
    EXPECT_EQ(RunLauncher(c.arguments).exit_code, 0);
    const std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 1u);
    // The expected command line does not include the opener id; WithoutOpenerId removes it and
    // stores it for the checks below.
    EXPECT_EQ(WithoutOpenerId(SplitCommandLine(lines[0])), BrowserArgv(c.browser_argv));
    // The tag, then the path of the program that started the launcher: this test.
    ASSERT_GT(opener_id_.size(), 16u);
    // The first 16 characters are not checked. Everything after them must equal the path of this
    // test's executable.
    EXPECT_EQ(opener_id_.substr(16), self.value());
  }
  // A given opener id is passed on as it is.
  base::DeleteFile(log_);
  // A given --opener-id keeps its place before --ran-launcher, and no second one is added.
  RunLauncher({L"--opener-id=given"});
  const std::vector<std::string> lines = ReadLines(log_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(SplitCommandLine(lines[0]), BrowserArgv({L"--opener-id=given", L"--ran-launcher"}));
}

// A ready update is applied at a plain start (silently here: the user may write the folder) and the
// browser starts too; with "noautoupdate", or without a readable install log, it stays untouched.
TEST_F(LauncherScenarioTest, PlainStartAppliesAReadyUpdateUnlessTold) {
  // This is the same work folder that MakeReadyUpdate fills, derived from downloads_ and program_.
  const base::FilePath work = GetInstallWorkFolder(downloads_, program_);
  base::LaunchOptions options;
  options.environment = NewerUpdate();
  MakeReadyUpdate();

  RunLauncher({L"--noautoupdate"}, L"launcher.exe", options);
  // With --noautoupdate, the ready installer is still in ready and was not moved to installing.
  EXPECT_TRUE(base::PathExists(work.Append(L"ready\\installer.exe")));

  // Without a readable install log no subfolder is known: the browser starts from the program
  // folder, without update work.
  ASSERT_TRUE(base::CopyFile(launcher_test::GuiBrowser(), program_.Append(L"varnu.exe")));
  const std::string log_text = "<install_log all_users=\"False\"";
  // There are three install logs that cannot be read: an empty file, garbled bytes, and a start
  // tag that is never closed.
  for (const std::string& install_log : {std::string(), std::string("garbled \xff\xfe"), log_text}) {
    SCOPED_TRACE(install_log);
    ASSERT_TRUE(base::WriteFile(program_.Append(L"installation_status.xml"), install_log));
    base::DeleteFile(log_);
    EXPECT_EQ(RunLauncher({}, L"launcher.exe", options).exit_code, 0);
    // Each run leaves the ready update where it was.
    EXPECT_TRUE(base::PathExists(work.Append(L"ready\\installer.exe")));
    const std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 1u);
    // With no subfolder known, the browser is the copy in the install folder itself.
    EXPECT_EQ(WithoutOpenerId(SplitCommandLine(lines[0])),
              (std::vector<std::wstring>{program_.Append(L"varnu.exe").value(), L"--ran-launcher"}));
  }
  ASSERT_TRUE(base::DeleteFile(program_.Append(L"varnu.exe")));

  // Install writes a readable install log and preferences again, so the update can now be applied.
  Install(base::FilePath(L"launcher.exe"), L"varnu.exe");
  base::DeleteFile(log_);
  EXPECT_EQ(RunLauncher({L"http://a.example/"}, L"launcher.exe", options).exit_code, 0);
  // Four lines are awaited. The installer and the browser may come in either order, so lines are
  // told apart by their contents below.
  const std::vector<std::string> lines = WaitForLines(log_, 4);
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  // The version questions, the silent installer and the browser, in some order for the last two.
  std::vector<std::wstring> installer;
  std::vector<std::wstring> browser;
  for (const std::string& line : lines) {
    const std::vector<std::wstring> argv = SplitCommandLine(line);
    // The silent installer is the line whose first argument after the path is --install and which
    // has more arguments than that.
    if (argv.size() > 2 && argv[1] == L"--install")
      installer = argv;
    if (!argv.empty() && argv[0] == browser_.Append(L"varnu.exe").value())
      browser = WithoutOpenerId(argv);
  }
  // The installer runs from installing, not ready. It gets the install folder and --launchvarnu=0,
  // and the launcher starts the browser itself.
  EXPECT_EQ(installer, (std::vector<std::wstring>{
                           work.Append(L"installing\\installer.exe").value(), L"--install",
                           L"--silent", L"--autoupdate", L"--installfolder=" + program_.value(),
                           L"--launchvarnu=0"}));
  EXPECT_EQ(browser, BrowserArgv({L"--ran-launcher", L"http://a.example/"}));
}

TEST_F(LauncherScenarioTest, MissingBrowser) {
  // Without the browser, the launcher still exits with 0 and reports the failure on standard
  // error.
  ASSERT_TRUE(base::DeleteFile(browser_.Append(L"varnu.exe")));
  LauncherRun run = RunLauncher({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.errors.find("Failed running the browser process."), std::string::npos)
      << run.errors;
  EXPECT_TRUE(ReadLines(log_).empty());
  // The version folder is tried once more.
  const base::FilePath version_folder =
      program_.Append(base::UTF8ToWide(ProductInfo::GetVersion()));
  ASSERT_TRUE(base::CreateDirectory(version_folder));
  ASSERT_TRUE(base::CopyFile(launcher_test::GuiBrowser(), version_folder.Append(L"varnu.exe")));
  // The run passes an extra argument x, which must reach the browser after --ran-launcher.
  run = RunLauncher({L"x"});
  EXPECT_EQ(run.errors.find("Failed running"), std::string::npos) << run.errors;
  const std::vector<std::string> lines = ReadLines(log_);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::wstring> argv = WithoutOpenerId(SplitCommandLine(lines[0]));
  EXPECT_EQ(argv, (std::vector<std::wstring>{version_folder.Append(L"varnu.exe").value(),
                                             L"--ran-launcher", L"x"}));
}

// The forced check takes its work folder from the switch value instead of the preferences, applies
// the update found there, and starts no browser.
TEST_F(LauncherScenarioTest, ForcedCheckAppliesTheUpdateOfTheGivenFolderWithoutBrowser) {
  const base::FilePath work = temp_.GetPath().Append(L"forced");
  ASSERT_TRUE(base::CreateDirectory(work.Append(L"ready")));
  ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(), work.Append(L"ready\\installer.exe")));
  base::LaunchOptions options;
  options.environment = NewerUpdate();
  EXPECT_EQ(RunLauncher({L"--forcedcheckforupdates=" + work.value()}, L"launcher.exe", options)
                .exit_code,
            0);
  // Three lines are expected. The check below takes the third as the silent installer's.
  const std::vector<std::string> lines = WaitForLines(log_, 3);
  ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  EXPECT_EQ(SplitCommandLine(lines[2]),
            (std::vector<std::wstring>{work.Append(L"installing\\installer.exe").value(),
                                       L"--install", L"--silent", L"--autoupdate",
                                       L"--installfolder=" + program_.value(), L"--launchvarnu=0"}));
}

// A forced check takes no work folder from wherever the launcher happens to run.
TEST_F(LauncherScenarioTest, ForcedCheckNeedsAFullWorkFolder) {
  // The current folder of the run is this test's folder.
  ASSERT_TRUE(base::CreateDirectory(temp_.GetPath().Append(L"installing")));
  // keep.txt shows that an installing folder found in the current folder is left alone.
  ASSERT_TRUE(base::WriteFile(temp_.GetPath().Append(L"installing\\keep.txt"), "x"));
  ASSERT_TRUE(base::CreateDirectory(temp_.GetPath().Append(L"ready")));
  ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(),
                             temp_.GetPath().Append(L"ready\\installer.exe")));
  base::LaunchOptions options;
  options.environment = NewerUpdate();
  // Neither the bare switch nor the relative "." is accepted. Each run still exits with 0 and
  // explains itself on standard error.
  for (const wchar_t* argument : {L"--forcedcheckforupdates", L"--forcedcheckforupdates=."}) {
    SCOPED_TRACE(argument);
    const LauncherRun run = RunLauncher({argument}, L"launcher.exe", options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.errors.find("must be a full path"), std::string::npos) << run.errors;
  }
  // The decoy folders are untouched and nothing was started.
  EXPECT_TRUE(base::PathExists(temp_.GetPath().Append(L"installing\\keep.txt")));
  EXPECT_TRUE(base::PathExists(temp_.GetPath().Append(L"ready\\installer.exe")));
  EXPECT_TRUE(ReadLines(log_).empty());
}

// Nor does an empty or relative "temp_folder" preference lead a plain start or the scheduled run
// to a work folder below the current folder: the user's temporary folder serves instead.
TEST_F(LauncherScenarioTest, TempFolderPreferenceMustBeAFullPath) {
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(),
                             browser_.Append(L"varnu_autoupdate.exe")));
  base::LaunchOptions options;
  options.environment = NewerUpdate();
  // The empty value and the relative "downloads" are the two preferences that must not be resolved
  // against the current folder.
  for (const std::string& value : {std::string(), std::string("downloads")}) {
    SCOPED_TRACE(value);
    // Where the preference would lead from the current folder of the run, this test's folder.
    const base::FilePath work = temp_.GetPath().Append(
        GetInstallWorkFolder(base::FilePath(base::UTF8ToWide(value)), program_).value());
    ASSERT_TRUE(base::CreateDirectory(work.Append(L"installing")));
    ASSERT_TRUE(base::WriteFile(work.Append(L"installing\\keep.txt"), "x"));
    ASSERT_TRUE(base::CreateDirectory(work.Append(L"ready")));
    ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(),
                               work.Append(L"ready\\installer.exe")));
    // The preferences are written directly, not through WritePrefs, so the test's own download
    // folder is not added.
    ASSERT_TRUE(base::WriteFile(program_.Append(L"installer_prefs.json"),
                                "{\"temp_folder\": \"" + value + "\"}"));

    base::DeleteFile(log_);
    EXPECT_EQ(RunLauncher({}, L"launcher.exe", options).exit_code, 0);
    const std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 1u);
    // A plain start only starts the browser: no installer from the decoy ready folder is logged.
    EXPECT_EQ(WithoutOpenerId(SplitCommandLine(lines[0])), BrowserArgv({L"--ran-launcher"}));

    base::DeleteFile(log_);
    // Whatever the scheduled run starts, every --downloaddir it passes must be absolute. Only the
    // 14 characters of the "--downloaddir=" prefix are cut before the check.
    EXPECT_EQ(RunLauncher({L"--scheduledautoupdate"}).exit_code, 0);
    for (const std::string& line : ReadLines(log_)) {
      for (const std::wstring& argument : SplitCommandLine(line)) {
        if (argument.rfind(L"--downloaddir=", 0) == 0) {
          EXPECT_TRUE(base::FilePath(argument.substr(14)).IsAbsolute()) << argument;
        }
      }
    }
    // After both runs the decoy installing and ready contents are still there.
    EXPECT_TRUE(base::PathExists(work.Append(L"installing\\keep.txt")));
    EXPECT_TRUE(base::PathExists(work.Append(L"ready\\installer.exe")));
  }
}

// The prompts and the message without SSE2 come from the launcher's own resources.
TEST(LauncherResourcesTest, PromptStringsAndInternalName) {
  // One case per launcher build. Each gives the internal name and the two English update texts
  // that differ between builds.
  struct Case {
    const wchar_t* launcher;
    const wchar_t* internal_name;
    const wchar_t* browser_update;
    const wchar_t* client_update;
  };
  const Case cases[] = {
      {L"launcher.exe", L"Varnu", L"A new version of Varnu is ready to be installed.",
       L"A new version of the Varnu autoupdate client is ready to be installed."},
      {L"editions\\quietbay\\launcher.exe", L"Zorvi Quietbay",
       L"A new version of Zorvi Quietbay Browser is ready to be installed.",
       L"A new version of the Zorvi Quietbay autoupdate client is ready to be installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    const base::FilePath path = launcher_test::BinDir().Append(c.launcher);
    EXPECT_EQ(GetFileInternalName(path), c.internal_name);
    // LOAD_LIBRARY_AS_DATAFILE maps the launcher only for its resources, without running any of
    // its code.
    HMODULE module = ::LoadLibraryExW(path.value().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module);
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    // Strings are read from the module itself for a given language. English texts are compared
    // exactly.
    EXPECT_EQ(rc_l10n::LoadLocalizedStringFromModule(module, english, 38000), L"Update");
    EXPECT_EQ(rc_l10n::LoadLocalizedStringFromModule(module, english, 38001), c.browser_update);
    EXPECT_EQ(rc_l10n::LoadLocalizedStringFromModule(module, english, 38002), c.client_update);
    EXPECT_EQ(rc_l10n::LoadLocalizedStringFromModule(module, english, 38003),
              L"Do you want to install the update now?");
    // For German, only the presence of a text is checked.
    EXPECT_FALSE(rc_l10n::LoadLocalizedStringFromModule(
                     module, MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), 38003)
                     .empty());
    ::FreeLibrary(module);
  }
  // A file without a version resource has no internal name.
  EXPECT_EQ(GetFileInternalName(launcher_test::BinDir().Append(L"testdata\\known_dlls.txt")), L"");
}

// Both timing logs are written into the test folder, which is the run's current folder.
TEST_F(LauncherScenarioTest, TraceStartupWritesBothTimingLogs) {
  const base::FilePath main_log = temp_.GetPath().Append(L"launcher_main.log");
  const base::FilePath run_log = temp_.GetPath().Append(L"launcher.log");
  // Without the switch, or with its text inside another argument only, nothing is written.
  for (const wchar_t* argument : {L"--showicons", L"--x=a--trace-startup"}) {
    RunLauncher({argument});
    EXPECT_FALSE(base::PathExists(main_log));
    EXPECT_FALSE(base::PathExists(run_log));
  }
  base::DeleteFile(log_);
  RunLauncher({L"--trace-startup"});
  // This lambda returns each stage's name and whether it finished. For example, "GROUP: startup,
  // NAME: Launch, DURATION: 120 [us]" gives ("Launch", true): the name lies between ", NAME: " (8
  // characters) and ", DURATION: " (12 characters).
  auto stages = [](const base::FilePath& path) {
    std::vector<std::pair<std::string, bool>> result;
    for (const std::string& line : ReadLines(path)) {
      const size_t name = line.find(", NAME: ");
      const size_t duration = line.find(", DURATION: ");
      // Every line, including one skipped below, must begin with the startup group.
      EXPECT_EQ(line.rfind("GROUP: startup", 0), 0u) << line;
      if (name == std::string::npos || duration == std::string::npos)
        continue;
      const std::string value = line.substr(duration + 12);
      // A finished stage must report microseconds. Only the exact text "unknown/unfinished" counts
      // as unfinished.
      const bool finished = value != "unknown/unfinished";
      if (finished) {
        EXPECT_TRUE(base::EndsWith(value, " [us]")) << line;
      }
      result.emplace_back(line.substr(name + 8, duration - name - 8), finished);
    }
    return result;
  };
  using Stages = std::vector<std::pair<std::string, bool>>;
  // In launcher.log, Main is unfinished, while launcher_main.log lists it as finished. Both logs
  // have the same five stages in the same order.
  EXPECT_EQ(stages(run_log), (Stages{{"Launch", true},
                                     {"Launch_LaunchProcess", true},
                                     {"Launch_WaitForVarnu", true},
                                     {"Main", false},
                                     {"Main_without_Launch", true}}));
  EXPECT_EQ(stages(main_log), (Stages{{"Launch", true},
                                      {"Launch_LaunchProcess", true},
                                      {"Launch_WaitForVarnu", true},
                                      {"Main", true},
                                      {"Main_without_Launch", true}}));
  // The browser got the switch too.
  EXPECT_TRUE(launcher_test::HasArgument(ReadLines(log_)[0], L"--trace-startup"));

  // A switch that starts nothing times only the launcher's own stages.
  RunLauncher({L"--showicons", L"--trace-startup"});
  // The later run rewrote launcher.log with only the launcher's own three stages.
  EXPECT_EQ(stages(run_log),
            (Stages{{"Launch", true}, {"Main", false}, {"Main_without_Launch", true}}));
  // The --showicons run started nothing: log_ still holds only the browser line from the earlier
  // run.
  EXPECT_EQ(ReadLines(log_).size(), 1u);
}

// This builds the command line expected from a scheduled run for the browser's autoupdate client.
std::vector<std::wstring> ClientArgv(const base::FilePath& browser, const base::FilePath& program,
                                     const base::FilePath& downloads, const std::wstring& host,
                                     const std::wstring& request_type, bool courgette) {
  // The pipe id ends in the MD5 of the install folder path as UTF-8 lowercase hex. Two installs in
  // different folders therefore get different pipes.
  std::vector<std::wstring> argv = {
      browser.Append(L"varnu_autoupdate.exe").value(),
      L"--host=" + host,
      L"--pipeid=vauc_task_pipe" + base::UTF8ToWide(Md5Hex(base::WideToUTF8(program.value()))),
      L"--version=" + base::UTF8ToWide(ProductInfo::GetVersion()),
      L"--lang=de",
      // An empty value is written as the bare switch.
      L"--producttype",
      L"--requesttype=" + request_type,
      L"--downloaddir=" + downloads.value(),
      L"--varnudir=" + browser.value(),
      L"--installdir=" + program.value(),
      L"--profile=" + downloads.value(),
      L"--nometrics",
      L"--scheduledtask"};
  // --nocourgette is the only argument that depends on the preference, and it comes last.
  if (!courgette)
    argv.push_back(L"--nocourgette");
  return argv;
}

TEST_F(LauncherScenarioTest, ScheduledRunStartsTheClient) {
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(),
                             browser_.Append(L"varnu_autoupdate.exe")));
  struct Case {
    std::string prefs;
    std::vector<std::wstring> arguments;
    std::wstring request_type;
    bool courgette;
  };
  // The language "de" and the server URL come from the preferences. The request type is
  // "automatic" unless --autoupdaterequesttype sets it. Only a boolean false for use_courgette
  // adds --nocourgette.
  const Case cases[] = {
      {R"({"language": "de", "update": {"server_url": "https://au.example/"}})",
       {L"--scheduledautoupdate"}, L"automatic", true},
      {R"({"language": "de", "update": {"server_url": "https://au.example/", "use_courgette": false}})",
       {L"--scheduledautoupdate", L"--autoupdaterequesttype=manual"}, L"manual", false},
      // A preference of the wrong type counts as missing.
      {R"({"language": "de", "update": {"server_url": "https://au.example/", "use_courgette": "no"}})",
       {L"--scheduledautoupdate"}, L"automatic", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    base::DeleteFile(log_);
    // WritePrefs adds the test's download folder, which is what ClientArgv expects for
    // --downloaddir and --profile.
    WritePrefs(c.prefs);
    EXPECT_EQ(RunLauncher(c.arguments).exit_code, 0);
    const std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 1u);
    // A single line means the scheduled run started only the client.
    EXPECT_EQ(SplitCommandLine(lines[0]), ClientArgv(browser_, program_, downloads_,
                                                     L"https://au.example/", c.request_type,
                                                     c.courgette));
  }
  // A client that cannot start ends the run with a log line.
  ASSERT_TRUE(base::DeleteFile(browser_.Append(L"varnu_autoupdate.exe")));
  // Without the client, the run reports the failure on standard error.
  const LauncherRun run = RunLauncher({L"--scheduledautoupdate"});
  EXPECT_NE(run.errors.find("Failed running the autoupdate client"), std::string::npos)
      << run.errors;
}

TEST_F(LauncherScenarioTest, ScheduledRunForAComponent) {
  const base::FilePath component = temp_.GetPath().Append(L"Component");
  ASSERT_TRUE(base::CreateDirectory(component));
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(),
                             component.Append(L"sample_installer.exe")));
  ASSERT_TRUE(base::WriteFile(component.Append(L"installer_prefs.json"),
                              R"({"update": {"server_url": "https://component.example/"}})"));
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(),
                             browser_.Append(L"varnu_autoupdate.exe")));
  // The browser's preferences still give the language "de" and the download folder.
  WritePrefs(R"({"language": "de", "update": {"server_url": "https://au.example/"}})");
  EXPECT_EQ(RunLauncher({L"--scheduledautoupdate", L"--component-name=sample",
                         L"--component-path=" + component.value()})
                .exit_code,
            0);
  const std::vector<std::string> lines = ReadLines(log_);
  // The component's installer answered "--version" first (it prints nothing for it).
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(SplitCommandLine(lines[0]),
            (std::vector<std::wstring>{component.Append(L"sample_installer.exe").value(),
                                       L"--version"}));
  // Compared with the browser's client, this has the component's host, a bare --version,
  // --producttype set to the component name, --installdir set to the component folder, and
  // --productiscomponent. There is no --varnudir and no --pipeid.
  EXPECT_EQ(SplitCommandLine(lines[1]),
            (std::vector<std::wstring>{
                browser_.Append(L"varnu_autoupdate.exe").value(), L"--host=https://component.example/",
                L"--version", L"--lang=de", L"--producttype=sample", L"--requesttype=automatic",
                L"--downloaddir=" + downloads_.value(), L"--installdir=" + component.value(),
                L"--productiscomponent", L"--profile=" + downloads_.value(), L"--nometrics",
                L"--scheduledtask"}));
}

// The task itself, through Task Scheduler 1.0: the launcher runs as on Windows XP, where the
// Task Scheduler of the test system keeps what is changed.
class LauncherTaskTest : public LauncherScenarioTest {
 protected:
  // This runs the base SetUp first, so the install folder and COM exist before the task is
  // created.
  void SetUp() override {
    LauncherScenarioTest::SetUp();
    // The per-process name keeps the AppDefaults setting below to this one copy of the launcher.
    // No other test's launcher runs under that name.
    launcher_name_ = L"launcher_xp_" + base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId())) + L".exe";
    app_defaults_ = L"Software\\Wine\\AppDefaults\\" + launcher_name_;
    // The Wine AppDefaults key for this program name sets the reported Windows version to
    // "winxp64". The copy under launcher_name_ then runs as on Windows XP.
    ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, app_defaults_.c_str(),
                                               KEY_SET_VALUE)
                                 .WriteValue(L"Version", L"winxp64"));
    ASSERT_TRUE(base::CopyFile(program_.Append(L"launcher.exe"), program_.Append(launcher_name_)));
    ASSERT_TRUE(scheduler_.Init());
    suffix_ = L"Autoupdate " + base::UTF8ToWide(app_id_);
    ScheduledTask task;
    // The task itself names launcher.exe. Tests start the renamed copy, which reaches the same
    // task through the shared name suffix.
    task.command_line = base::CommandLine(program_.Append(L"launcher.exe"));
    task.command_line.AppendSwitch("scheduledautoupdate");
    task.name_suffix = suffix_;
    task.description = L"test";
    task.schedule_kind = ScheduleKind::kDaily;
    // The task is created daily through the Task Scheduler 1.0 wrapper before each test.
    ASSERT_TRUE(scheduler_.CreateTask(task));
  }

  // The task and the registry key are removed before the base TearDown releases COM and deletes
  // the folder.
  void TearDown() override {
    scheduler_.DeleteTask(suffix_);
    base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults", KEY_ALL_ACCESS)
        .DeleteKey(launcher_name_.c_str());
    LauncherScenarioTest::TearDown();
  }

  // This reads the days interval of the task's first trigger straight from Task Scheduler 1.0,
  // apart from the wrapper under test. It returns 0 when the task cannot be opened.
  WORD DaysInterval() {
    Microsoft::WRL::ComPtr<ITaskScheduler> raw;
    EXPECT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ITaskScheduler,
                                             reinterpret_cast<void**>(raw.GetAddressOf()))));
    Microsoft::WRL::ComPtr<ITask> task;
    EXPECT_TRUE(SUCCEEDED(raw->Activate(GetTaskName(suffix_).c_str(), IID_ITask,
                                        reinterpret_cast<IUnknown**>(task.GetAddressOf()))));
    if (!task)
      return 0;
    Microsoft::WRL::ComPtr<ITaskTrigger> trigger;
    // GetTrigger needs cbTriggerSize set to the structure size.
    TASK_TRIGGER data = {};
    data.cbTriggerSize = sizeof(data);
    EXPECT_TRUE(SUCCEEDED(task->GetTrigger(0, &trigger)));
    EXPECT_TRUE(SUCCEEDED(trigger->GetTrigger(&data)));
    return data.Type.Daily.DaysInterval;
  }

  std::wstring launcher_name_;
  std::wstring app_defaults_;
  TaskSchedulerV1 scheduler_;
  std::wstring suffix_;
};

TEST_F(LauncherTaskTest, SetScheduledTaskEnabledWithEachValue) {
  struct Case {
    std::wstring argument;
    bool enabled;
  };
  // The cases alternate between off and on, so every run has to change the task state. A case
  // cannot pass on the state left by the one before. The values false, OFF, Disabled, 0, NO and no
  // disable the task; every other value shown, including the bare switch and an empty value,
  // enables it.
  const Case cases[] = {
      {L"--setscheduledtaskenabled=false", false}, {L"--setscheduledtaskenabled", true},
      {L"--setscheduledtaskenabled=OFF", false},   {L"--setscheduledtaskenabled=1", true},
      {L"--setscheduledtaskenabled=Disabled", false}, {L"--setscheduledtaskenabled=yes", true},
      {L"--setscheduledtaskenabled=0", false},     {L"--setscheduledtaskenabled=", true},
      {L"--setscheduledtaskenabled=NO", false},    {L"--setscheduledtaskenabled=n\u00f6", true},
      {L"--setscheduledtaskenabled=no", false},    {L"--setscheduledtaskenabled=true", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // The renamed copy is started, so the XP setting applies to it.
    EXPECT_EQ(RunLauncher({c.argument}, launcher_name_).exit_code, 0);
    EXPECT_EQ(scheduler_.GetTaskState(suffix_) == TaskState::kDisabled, !c.enabled);
  }
  EXPECT_TRUE(ReadLines(log_).empty());
}

TEST_F(LauncherTaskTest, ScheduledRunKeepsTheTaskInShape) {
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(),
                             browser_.Append(L"varnu_autoupdate.exe")));
  struct Case {
    const char* prefs;
    WORD days;
    bool enabled;
  };
  // The cases depend on their order. The third has no frequency and expects the 3 days left by the
  // second.
  const Case cases[] = {
      // Below a day counts as one day; 15 errors are tolerated.
      {R"({"update": {"main_application": {"check_frequency": "3600"}}, "au_task_error_count": 15})",
       1, true},
      {R"({"update": {"main_application": {"check_frequency": "259300"}}})", 3, true},
      // No frequency: the interval stays; 16 errors disable the task.
      {R"({"au_task_error_count": 16})", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    WritePrefs(c.prefs);
    EXPECT_EQ(RunLauncher({L"--scheduledautoupdate"}, launcher_name_).exit_code, 0);
    EXPECT_EQ(DaysInterval(), c.days);
    EXPECT_EQ(scheduler_.GetTaskState(suffix_) == TaskState::kDisabled, !c.enabled);
  }
}

// The Quietbay edition started on a desktop of its own, as the banking mode starts it.
class QuietbayDesktopTest : public LauncherScenarioTest {
 protected:
  // The default browser is removed before the Quietbay edition is installed with QBBrowser.exe.
  // The new install log lists only that browser.
  void SetUp() override {
    LauncherScenarioTest::SetUp();
    ASSERT_TRUE(base::DeleteFile(browser_.Append(L"varnu.exe")));
    Install(base::FilePath(L"editions\\quietbay\\launcher.exe"), L"QBBrowser.exe");
  }

  // This starts the launcher on a given desktop and returns the browser's logged command line, or
  // an empty vector if it did not log exactly one line.
  std::vector<std::wstring> StartOnDesktop(const std::wstring& desktop) {
    base::DeleteFile(log_);
    const base::FilePath desktops = temp_.GetPath().Append(L"desktops.txt");
    base::DeleteFile(desktops);
    base::LaunchOptions options;
    // set_desktop makes the launch use desktop as the desktop of the started launcher.
    options.set_desktop = true;
    options.desktop = desktop;
    options.environment[L"VN_STAND_IN_DESKTOP_LOG"] = desktops.value();
    EXPECT_EQ(RunLauncher({L"--opener-id=o"}, L"launcher.exe", options).exit_code, 0);
    // The browser's start-up information names an empty desktop.
    EXPECT_EQ(ReadLines(desktops), std::vector<std::string>{""});
    const std::vector<std::string> lines = ReadLines(log_);
    EXPECT_EQ(lines.size(), 1u);
    if (lines.size() != 1)
      return {};
    return SplitCommandLine(lines[0]);
  }
};

TEST_F(QuietbayDesktopTest, BankModeDesktopAddsBothSwitches) {
  // The desktop name has a fixed prefix plus the process id, so parallel test processes do not
  // collide.
  const std::wstring name = L"kvr_sdesktop_" + base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId()));
  // The desktop is created in the test's window station, and StartOnDesktop is given it under
  // WinSta0.
  HDESK desktop = ::CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  ASSERT_TRUE(desktop);
  const std::wstring browser = browser_.Append(L"QBBrowser.exe").value();
  // On that desktop, the Quietbay launcher adds --quietbay-mode=qb and a switch that names the
  // desktop, after --ran-launcher.
  EXPECT_EQ(StartOnDesktop(L"WinSta0\\" + name),
            (std::vector<std::wstring>{browser, L"--opener-id=o", L"--ran-launcher",
                                       L"--quietbay-mode=qb", L"--bank-mode-desktop-name=" + name}));
  // The ordinary desktop adds nothing.
  EXPECT_EQ(StartOnDesktop(L"WinSta0\\Default"),
            (std::vector<std::wstring>{browser, L"--opener-id=o", L"--ran-launcher"}));
  ::CloseDesktop(desktop);
}

}  // namespace
