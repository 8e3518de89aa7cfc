// Role dispatch of the engine, seen from outside: exit codes and the per-process log file.

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

class HostRolesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // Every installer process logs under the temporary folder: give the children a private one.
    options_.environment[L"TMP"] = temp_.GetPath().value();
    options_.environment[L"TEMP"] = temp_.GetPath().value();
    ASSERT_TRUE(base::WriteFile(temp_.GetPath().Append(L"not_a_folder"), "in the way"));
    ui_lock_ = std::make_unique<scenario::ScopedInstallerUILock>(temp_.GetPath());
    ASSERT_TRUE(ui_lock_->held());
  }

  // An install folder of the test's own: the default one may hold an installation that another run
  // left in the prefix (the main job's, say), which a registration would then take for its own.
  std::wstring OwnInstallFolder() const {
    return L"--installfolder=" + temp_.GetPath().Append(L"Programs\\Varnu").value();
  }

  // Makes a silent run end before it fetches anything: its download folder cannot be made.
  std::wstring NoDownloadFolder() const {
    return L"--temp-folder=" + temp_.GetPath().Append(L"not_a_folder").value();
  }

  scenario::RunResult RunEdition(const char* edition, const std::vector<std::wstring>& arguments) {
    return scenario::Run(scenario::EditionDir(edition).Append(L"installer.exe"), arguments, options_);
  }

  // The one log file of the run in <temp>\<folder>, whose name must match |pattern|.
  std::string ReadOnlyLog(const wchar_t* folder, const char* pattern) {
    const std::vector<std::wstring> files = base::GetFileNamesInFolder(temp_.GetPath().Append(folder));
    EXPECT_EQ(1u, files.size());
    if (files.size() != 1) return std::string();
    EXPECT_TRUE(std::regex_match(base::WideToUTF8(files[0]), std::regex(pattern)))
        << base::WideToUTF8(files[0]);
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(temp_.GetPath().Append(folder).Append(files[0]), &text));
    return text;
  }

  // A run of the Varnu host that fails (its role is not built) and what its log must and must not say.
  struct LogCase {
    std::vector<std::wstring> arguments;
    std::vector<const char*> logged;
    std::vector<const char*> not_logged;
  };
  template <size_t N>
  void RunLogCases(const LogCase (&cases)[N]) {
    for (const LogCase& c : cases) {
      const scenario::RunResult run = RunEdition("varnu", c.arguments);
      EXPECT_EQ(1, run.exit_code);
      const std::string log = ReadOnlyLog(L"Varnu Installer", R"(varnu_installer_\d{14}\.log)");
      for (const char* line : c.logged)
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
      for (const char* line : c.not_logged) EXPECT_EQ(std::string::npos, log.find(line)) << line;
      ASSERT_TRUE(base::DeletePathRecursively(temp_.GetPath().Append(L"Varnu Installer")));
    }
  }

  base::ScopedTempDir temp_;
  base::LaunchOptions options_;
  // The interactive role ends without a window.
  std::unique_ptr<scenario::ScopedInstallerUILock> ui_lock_;
};

TEST_F(HostRolesTest, RolesThatCannotRunFailAndSaySoInTheLog) {
  const struct {
    std::vector<std::wstring> arguments;
    const char* logged;
  } kCases[] = {
      {{}, "Another instance of the installer UI is running. Switching to it"},
      {{L"--silent", NoDownloadFolder()}, "Could not create temporary installer folder"},
      // A backend needs the UI process that started it...
      {{L"--backend"}, "Missing information about initial process"},
      {{L"--backend", L"--initial-pid=x"}, "Failed parsing initial pid"},
      {{L"--backend", L"--initial-proc-handle=A401"}, "Failed parsing initial process handle"},
      // ... and the events of the installation that the UI process created.
      {{L"--register-varnu-as-protocol-handler", OwnInstallFolder()},
       "Failed to open a handle to the installation interrupted event"},
      {{L"--run-uninstall-bat"}, "Another instance of the installer UI is running. Switching to it"},
      {{L"--uninstall"}, "Requested to uninstall, but we are not in a valid installation folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.logged);
    const scenario::RunResult run = RunEdition("varnu", c.arguments);
    ASSERT_TRUE(run.launched);
    EXPECT_EQ(1, run.exit_code);
    const std::string log =
        ReadOnlyLog(L"Varnu Installer", R"(varnu_installer_\d{14}\.log)");
    EXPECT_NE(std::string::npos,
              log.find("Varnu installer starting - version " + scenario::ExpectedVersion(0, true) +
                       " Stable\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Command line: ")) << log;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    ASSERT_TRUE(base::DeletePathRecursively(temp_.GetPath().Append(L"Varnu Installer")));
  }
}

TEST_F(HostRolesTest, RolesBeforeTheLogFileMakeNone) {
  const struct {
    std::vector<std::wstring> arguments;
    int exit_code;
  } kCases[] = {
      {{L"--help"}, 0},
      {{L"/?"}, 0},
      // A reporter whose parent is gone ends at once.
      {{L"--crash-reporter-parent-id=1234"}, 0},
      // The folder-permission role ends quietly, whatever it could do.
      {{L"--set-folder-permission=C:\\some\\folder", L"--run-uninstall-bat"}, 0},
  };
  for (const auto& c : kCases) {
    const scenario::RunResult run = RunEdition("varnu", c.arguments);
    ASSERT_TRUE(run.launched);
    EXPECT_EQ(c.exit_code, run.exit_code);
    EXPECT_FALSE(base::PathExists(temp_.GetPath().Append(L"Varnu Installer")));
  }
}

TEST_F(HostRolesTest, MessageLoopAndExperimentsPerRole) {
  const LogCase kCases[] = {
      {{}, {"Using UI message loop"}, {"Test experiment is enabled"}},
      {{L"--register-varnu-as-protocol-handler", OwnInstallFolder()}, {"Using UI message loop"}, {}},
      {{L"--backend", L"--v=1"}, {"Using default message loop"}, {"Using UI message loop"}},
      {{L"--silent", L"--v=1", L"--with-feature:installer-experiment-test", NoDownloadFolder()},
       {"Using default message loop", "Obtained experiment states from command line",
        "Test experiment is enabled"},
       {}},
      {{L"--with-feature:installer-experiment-test=off"}, {}, {"Test experiment is enabled"}},
  };
  RunLogCases(kCases);
}

TEST_F(HostRolesTest, UninstallTakesTheExperimentsOfTheInstallation) {
  // An installation folder with the installer, the browser and the installation's preferences.
  const base::FilePath installation = temp_.GetPath().Append(L"Varnu Browser");
  ASSERT_TRUE(base::CreateDirectory(installation));
  const base::FilePath edition = scenario::EditionDir("varnu");
  for (const wchar_t* name : {L"installer.exe", L"palvert.dll"})
    ASSERT_TRUE(base::CopyFile(edition.Append(name), installation.Append(name)));
  ASSERT_TRUE(base::WriteFile(installation.Append(L"varnu.exe"), "stand-in"));
  ASSERT_TRUE(base::WriteFile(installation.Append(L"installer_prefs.json"),
                              R"({"installer-experiments": ["installer-experiment-test@1"]})"));

  const scenario::RunResult run = scenario::Run(
      installation.Append(L"installer.exe"),
      {L"--uninstall", L"--v=1", L"--with-feature:installer-experiment-test=off"}, options_);
  EXPECT_EQ(1, run.exit_code);
  const std::string log = ReadOnlyLog(L"Varnu Installer", R"(varnu_installer_\d{14}\.log)");
  EXPECT_NE(std::string::npos, log.find("Retrieved experiment states from installation folder")) << log;
  EXPECT_NE(std::string::npos, log.find("Test experiment is enabled")) << log;
  EXPECT_EQ(std::string::npos, log.find("Obtained experiment states from command line")) << log;
  EXPECT_NE(std::string::npos, log.find("Inside package true")) << log;
}

// An unpacked package: the browser, "files_list" and the installer beside each other. Only an installer
// named exactly "installer.exe" counts as running inside it.
TEST_F(HostRolesTest, InsidePackageNeedsTheExactInstallerName) {
  const struct {
    const wchar_t* folder;
    const wchar_t* installer_name;
    bool with_files_list;
    const char* logged;
  } kCases[] = {
      {L"package", L"installer.exe", true, "Inside package true"},
      {L"capital", L"Installer.exe", true, "Inside package false"},
      {L"no_list", L"installer.exe", false, "Inside package false"},
  };
  const base::FilePath edition = scenario::EditionDir("varnu");
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUTF8(c.folder));
    const base::FilePath package = temp_.GetPath().Append(c.folder);
    ASSERT_TRUE(base::CreateDirectory(package));
    ASSERT_TRUE(base::CopyFile(edition.Append(L"installer.exe"), package.Append(c.installer_name)));
    ASSERT_TRUE(base::CopyFile(edition.Append(L"palvert.dll"), package.Append(L"palvert.dll")));
    ASSERT_TRUE(base::WriteFile(package.Append(L"varnu.exe"), "stand-in"));
    if (c.with_files_list) {
      ASSERT_TRUE(base::WriteFile(package.Append(L"files_list"), "varnu.exe\n"));
    }

    const scenario::RunResult run = scenario::Run(package.Append(c.installer_name), {}, options_);
    EXPECT_EQ(1, run.exit_code);
    const std::string log = ReadOnlyLog(L"Varnu Installer", R"(varnu_installer_\d{14}\.log)");
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    ASSERT_TRUE(base::DeletePathRecursively(temp_.GetPath().Append(L"Varnu Installer")));
  }
}

TEST_F(HostRolesTest, LogFileIsNamedAfterTheEditionsProduct) {
  const scenario::RunResult run = RunEdition("quietbay", {L"--silent", NoDownloadFolder()});
  EXPECT_EQ(1, run.exit_code);
  const std::string log =
      ReadOnlyLog(L"Quietbay Installer", R"(quietbay_installer_\d{14}\.log)");
  EXPECT_NE(std::string::npos, log.find("Quietbay installer starting - version " +
                                        scenario::ExpectedVersion(-2, false) + " Stable"));
}

// A log folder that cannot be made (a file of its name is in the way) sends the log to the current
// folder, under the same name; the file in the way stays as it was.
TEST_F(HostRolesTest, LogGoesToTheCurrentFolderWhenItsFolderCannotBeMade) {
  const base::FilePath in_the_way = temp_.GetPath().Append(L"Varnu Installer");
  ASSERT_TRUE(base::WriteFile(in_the_way, "not a folder"));
  const base::FilePath current = temp_.GetPath().Append(L"current");
  ASSERT_TRUE(base::CreateDirectory(current));
  options_.current_directory = current;
  const scenario::RunResult run = RunEdition("varnu", {L"--silent", NoDownloadFolder()});
  EXPECT_EQ(1, run.exit_code);
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(in_the_way, &text));
  EXPECT_EQ("not a folder", text);
  const std::vector<std::wstring> files = base::GetFileNamesInFolder(current);
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(std::regex_match(base::WideToUTF8(files[0]),
                               std::regex(R"(varnu_installer_\d{14}\.log)")));
  ASSERT_TRUE(base::ReadFileToString(current.Append(files[0]), &text));
  EXPECT_NE(std::string::npos, text.find("Varnu installer starting - version ")) << text;
}

TEST_F(HostRolesTest, OldAutoupdaterInstallFolderIsRecoveredFromTheLastArgument) {
  const LogCase kCases[] = {
      {{L"--autoupdate", L"--silent", L"--installfolder=", L"C:\\Program Files\\Varnu"},
       {"It looks like we are autoupdating from V12.",
        "Recovered install folder from command line: C:\\Program Files\\Varnu",
        "Configuring for V12 autoupdate.", "Silent: false", "Run Immediately true",
        "Another instance of the installer UI is running. Switching to it"},
       {}},
      {{L"--autoupdate", L"--silent", NoDownloadFolder(), L"--installfolder=", L"relative\\folder"},
       {"It looks like we are autoupdating from V12.", "Silent: true",
        "Could not create temporary installer folder"},
       {"Configuring for V12 autoupdate."}},
      {{L"--autoupdate", L"--silent", NoDownloadFolder(), L"--installfolder=C:\\Varnu",
        L"C:\\Elsewhere"},
       {"Install folder from command line: C:\\Varnu", "Silent: true"},
       {"It looks like we are autoupdating from V12."}},
  };
  RunLogCases(kCases);
}

// The UI process, its backend and an elevated instance start within the same second. None of them
// may replace another's log, nor a log that was there before.
TEST_F(HostRolesTest, LogsOfProcessesStartedTogetherNeverReplaceEachOther) {
  const base::FilePath folder = temp_.GetPath().Append(L"Varnu Installer");
  ASSERT_TRUE(base::CreateDirectory(folder));
  // Earlier logs under every name that the runs below can pick.
  std::map<std::wstring, std::string> earlier;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  FILETIME start;
  ASSERT_TRUE(::SystemTimeToFileTime(&now, &start));
  for (int second = -1; second < 30; ++second) {
    ULARGE_INTEGER ticks{{start.dwLowDateTime, start.dwHighDateTime}};
    ticks.QuadPart += second * 10'000'000LL;
    const FILETIME moment{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME t;
    ASSERT_TRUE(::FileTimeToSystemTime(&moment, &t));
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"varnu_installer_%04u%02u%02u%02u%02u%02u.log", t.wYear,
                  t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    earlier[name] = "a log of an earlier run " + std::to_string(second) + "\n";
    ASSERT_TRUE(base::WriteFile(folder.Append(name), earlier[name]));
  }

  constexpr int kProcesses = 4;
  const std::vector<std::wstring> kRoles[kProcesses] = {
      {}, {L"--backend"}, {L"--silent", NoDownloadFolder()},
      {L"--backend", L"--installfolder=C:\\Varnu"}};
  std::vector<base::Process> processes;
  for (int i = 0; i < kProcesses; ++i) {
    std::vector<std::wstring> argv{scenario::EditionDir("varnu").Append(L"installer.exe").value()};
    argv.insert(argv.end(), kRoles[i].begin(), kRoles[i].end());
    argv.push_back(L"--test-process=" + std::to_wstring(i));
    processes.push_back(base::test::StartProcess(base::CommandLine(argv), options_));
    ASSERT_TRUE(processes.back().IsValid());
  }
  for (const base::Process& process : processes) {
    int exit_code = 0;
    EXPECT_TRUE(process.WaitForExit(&exit_code));
    EXPECT_EQ(1, exit_code);
  }

  std::map<int, std::wstring> log_of_process;
  for (const std::wstring& name : base::GetFileNamesInFolder(folder)) {
    SCOPED_TRACE(base::WideToUTF8(name));
    std::string text;
    ASSERT_TRUE(base::ReadFileToString(folder.Append(name), &text));
    if (earlier.count(name)) {
      EXPECT_EQ(earlier[name], text);
      continue;
    }
    EXPECT_TRUE(std::regex_match(base::WideToUTF8(name),
                                 std::regex(R"(varnu_installer_\d{14}_\d+\.log)")));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(--test-process=(\d))"))) << text;
    EXPECT_TRUE(log_of_process.emplace(std::stoi(match[1].str()), name).second) << text;
  }
  EXPECT_EQ(static_cast<size_t>(kProcesses), log_of_process.size());
  EXPECT_EQ(earlier.size() + kProcesses, base::GetFileNamesInFolder(folder).size());
}

// Switch values reach the log verbatim; their line breaks must not start lines of their own.
TEST_F(HostRolesTest, SwitchValuesCannotForgeLogLines) {
  const std::wstring forged =
      L"C:\\Varnu\r\n[1:1:0101/000000.000:ERROR:installer_main.cc(1)] Installation failed";
  const scenario::RunResult run = RunEdition("varnu", {L"--installfolder=" + forged});
  EXPECT_EQ(1, run.exit_code);
  const std::string log = ReadOnlyLog(L"Varnu Installer", R"(varnu_installer_\d{14}\.log)");
  EXPECT_EQ(std::string::npos, log.find("\n[1:1:0101")) << log;
  EXPECT_NE(std::string::npos,
            log.find("Install folder from command line: C:\\Varnu\\r\\n[1:1:0101/000000.000:ERROR:"))
      << log;
  // Every line is one message with its own header.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[\d+:\d+:\d{4}/\d{6}\.\d{3}:[A-Z0-9]+:)")))
        << line;
}

}  // namespace
