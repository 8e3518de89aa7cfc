// The launcher's update work in the test process, against real folders and signed and unsigned
// stand-in programs: what a ready update in the work folder leads to, and the installation of a new
// autoupdate client. The user's rights and answers come through the launcher's system seam.

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/launcher/autoupdate_client.h"
#include "desktop/launcher/launcher_system.h"
#include "desktop/launcher/ready_update.h"
#include "desktop/launcher/update_paths.h"
#include "desktop/launcher/version_probe.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"
#include "tests/launcher_test_util.h"

namespace {

using launcher_test::ReadLines;
using launcher_test::ScopedVariable;
using launcher_test::SplitCommandLine;
using launcher_test::WaitForLines;

// A folder that cannot be listed, for example a missing one, counts as empty. The scan stops at
// the first entry other than "." and "..".
bool IsEmptyFolder(const base::FilePath& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(folder.Append(L"*").value().c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return true;
  bool empty = true;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..")
      empty = false;
  } while (empty && ::FindNextFileW(find, &data));
  ::FindClose(find);
  return empty;
}

// One minor step above the product's own version, keeping the major: "5.3" gives "5.4". It assumes
// the product version parses.
std::string Newer() {
  auto version = *launcher_internal::ParseVersion(ProductInfo::GetInternalVersion());
  return std::to_string(version[0]) + "." + std::to_string(version[1] + 1);
}

// Always below any version with the current major: "5.3" gives "4.99".
std::string Older() {
  auto version = *launcher_internal::ParseVersion(ProductInfo::GetInternalVersion());
  return std::to_string(version[0] - 1) + ".99";
}

// Each test gets a fresh temporary tree: work\, an install folder with a browser folder 5.0, and
// the log file the test programs append their command lines to. The system seam reads admin_,
// writable_ and answer_ at call time, so a test changes them just before the call under test.
class LauncherUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    work_ = temp_.GetPath().Append(L"work");
    install_ = temp_.GetPath().Append(L"Programs\\Varnu");
    browser_ = install_.Append(L"5.0");
    log_ = temp_.GetPath().Append(L"started.txt");
    ASSERT_TRUE(base::CreateDirectory(work_));
    ASSERT_TRUE(base::CreateDirectory(browser_));
    // Chromium's process command line may not exist in the test runner, and it must exist before
    // it can be saved and replaced.
    if (!base::CommandLine::InitializedForCurrentProcess())
      base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"launcher.exe");
    LauncherSystem system;
    system.is_user_admin = [this] { return admin_; };
    system.has_folder_access = [this](const base::FilePath&) { return writable_; };
    // Records whether each question was for the update client (true) or the browser (false), then
    // answers with answer_.
    system.ask_to_install_update = [this](bool for_client) {
      asked_.push_back(for_client);
      return answer_;
    };
    // Records the arguments and reports success without starting anything, so tests can compare
    // the exact elevated command line.
    system.launch_elevated = [this](const base::CommandLine& command_line) {
      elevated_.push_back(command_line.argv());
      return true;
    };
    system_ = std::make_unique<ScopedLauncherSystemForTesting>(std::move(system));
    // Children inherit this variable, so every program started during the test writes to log_.
    log_variable_ = std::make_unique<ScopedVariable>(L"VN_STAND_IN_LOG", log_.value());
  }

  void TearDown() override {
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    // Installers started from the work folder may still be ending.
    EXPECT_TRUE(launcher_test::DeleteWhenFree(work_));
  }

  // work\ready\installer.exe: |program|, answering |version| and |stream|.
  void MakeReady(const base::FilePath& program, const std::string& version,
                 const std::string& stream) {
    // The ready installer is always named installer.exe here; the component test names its own.
    ASSERT_TRUE(base::CreateDirectory(work_.Append(kReadyFolder)));
    ASSERT_TRUE(base::CopyFile(program, work_.Append(L"ready\\installer.exe")));
    // The earlier values are restored before the new ones are set.
    version_.reset();
    // Without the resets, each new guard would be built while the previous case's guard still held
    // its value, save that value, and restore it at teardown instead of the original.
    stream_.reset();
    version_ = std::make_unique<ScopedVariable>(L"VN_STAND_IN_INTERNAL_VERSION_INSTALLER",
                                                base::UTF8ToWide(version));
    stream_ = std::make_unique<ScopedVariable>(L"VN_STAND_IN_STREAM_INSTALLER",
                                               base::UTF8ToWide(stream));
  }

  // The command line expected once the installer has been moved to installing\; mode "silent"
  // becomes "--silent", and launch is the text after "--launchvarnu=".
  std::vector<std::wstring> InstallerArgv(const char* mode, const char* launch) const {
    return {work_.Append(L"installing\\installer.exe").value(),
            L"--install",
            base::UTF8ToWide(std::string("--") + mode),
            L"--autoupdate",
            L"--installfolder=" + install_.value(),
            base::UTF8ToWide(std::string("--launchvarnu=") + launch)};
  }

  // Gives each test its own at-exit list, so singletons created during a test are torn down with
  // it.
  base::ShadowingAtExitManager at_exit_;
  base::ScopedTempDir temp_;
  base::FilePath work_;
  base::FilePath install_;
  base::FilePath browser_;
  base::FilePath log_;
  // A placeholder until SetUp copies the real command line into it.
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  std::unique_ptr<ScopedLauncherSystemForTesting> system_;
  std::unique_ptr<ScopedVariable> log_variable_;
  std::unique_ptr<ScopedVariable> version_;
  std::unique_ptr<ScopedVariable> stream_;
  // Defaults: not an administrator, the install folder is writable, and the user agrees to any
  // question.
  bool admin_ = false;
  bool writable_ = true;
  bool answer_ = true;
  std::vector<bool> asked_;
  // The argv of each elevated launch request, in order.
  std::vector<std::vector<std::wstring>> elevated_;
};

// One row of ReadyUpdateFolderStates. all_users, no_launch and result are the arguments and
// expected return of ApplyReadyUpdate, while writable and answer go to the seam.
struct ReadyCase {
  const char* name;
  base::FilePath (*program)();
  std::string version;
  std::string stream;
  bool all_users;
  bool writable;
  bool answer;
  bool no_launch;
  bool result;
  // The questions the program answered before the decision (it runs nothing unsigned).
  std::vector<std::string> queries;
  bool prompted;
  // The installer's mode and "launchvarnu" value; nothing when no installer starts.
  std::optional<std::pair<const char*, const char*>> started;
};

TEST_F(LauncherUpdateTest, ReadyUpdateFolderStates) {
  const std::string own = ProductInfo::GetStreamName();
  const std::vector<ReadyCase> cases = {
      {"same version", &launcher_test::SignedStandIn, ProductInfo::GetInternalVersion(), own,
       false, true, true, false, false, {"--internal-version"}, false, std::nullopt},
      {"older", &launcher_test::SignedStandIn, Older(), own, false, true, true, false, false,
       {"--internal-version"}, false, std::nullopt},
      {"garbled version", &launcher_test::SignedStandIn, "5.x", own, false, true, true, false,
       false, {"--internal-version"}, false, std::nullopt},
      {"other stream", &launcher_test::SignedStandIn, Newer(), "Nightly", false, true, true,
       false, false, {"--internal-version", "--stream"}, false, std::nullopt},
      {"unsigned", &launcher_test::UnsignedStandIn, Newer(), own, false, true, true, false, false,
       {}, false, std::nullopt},
      {"other signer", &launcher_test::OtherSignerStandIn, Newer(), own, false, true, true, false,
       false, {}, false, std::nullopt},
      // The user may write the folder: a silent update, and the browser starts now as well.
      {"writable", &launcher_test::SignedStandIn, Newer(), own, false, true, true, false, false,
       {"--internal-version", "--stream"}, false, std::pair{"silent", "0"}},
      // All users without administrator rights: asked first, then the installer starts the browser.
      {"elevation yes", &launcher_test::SignedStandIn, Newer(), own, true, true, true, false,
       true, {"--internal-version", "--stream"}, true, std::pair{"runimmediately", "1"}},
      {"elevation yes, no launch", &launcher_test::SignedStandIn, Newer(), own, true, true, true,
       true, true, {"--internal-version", "--stream"}, true, std::pair{"runimmediately", "0"}},
      {"folder not writable", &launcher_test::SignedStandIn, Newer(), own, false, false, true,
       false, true, {"--internal-version", "--stream"}, true, std::pair{"runimmediately", "1"}},
      {"elevation no", &launcher_test::SignedStandIn, Newer(), own, true, true, false, false,
       false, {"--internal-version", "--stream"}, true, std::nullopt},
  };
  // Each case starts from an empty work folder and no log, and the questions recorded by the
  // previous case are cleared.
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The installer started by the previous case may still run from work\, so deletion waits for
    // it.
    ASSERT_TRUE(launcher_test::DeleteWhenFree(work_));
    ASSERT_TRUE(base::CreateDirectory(work_));
    base::DeleteFile(log_);
    asked_.clear();
    MakeReady(c.program(), c.version, c.stream);
    writable_ = c.writable;
    answer_ = c.answer;
    rc_l10n::ScopedLogCapture logs;
    EXPECT_EQ(ApplyReadyUpdate(work_, install_, c.all_users, c.no_launch), c.result);
    EXPECT_EQ(!asked_.empty(), c.prompted);
    // At most one question per call, and always the browser's (false), never the client's.
    if (c.prompted) {
      ASSERT_EQ(asked_.size(), 1u);
      EXPECT_FALSE(asked_[0]);
    }
    // One log line per question plus one for the started installer: the "writable" case expects 2
    // + 1 = 3.
    const size_t expected_lines = c.queries.size() + (c.started ? 1 : 0);
    const std::vector<std::string> lines = WaitForLines(log_, expected_lines);
    ASSERT_EQ(lines.size(), expected_lines) << testing::PrintToString(lines);
    for (size_t i = 0; i < c.queries.size(); ++i) {
      // A question is the ready installer's path plus exactly one switch, so a two-element argv
      // rules out extra arguments.
      const std::vector<std::wstring> argv = SplitCommandLine(lines[i]);
      ASSERT_EQ(argv.size(), 2u);
      EXPECT_EQ(argv[0], work_.Append(L"ready\\installer.exe").value());
      EXPECT_EQ(argv[1], base::UTF8ToWide(c.queries[i]));
    }
    if (c.started) {
      // The installer runs from installing\, and the ready folder is gone because it was moved,
      // not copied.
      EXPECT_EQ(SplitCommandLine(lines.back()), InstallerArgv(c.started->first, c.started->second));
      EXPECT_FALSE(base::PathExists(work_.Append(kReadyFolder)));
      EXPECT_TRUE(base::PathExists(work_.Append(L"installing\\installer.exe")));
    } else {
      // The update stays for a later start.
      EXPECT_TRUE(base::PathExists(work_.Append(L"ready\\installer.exe")));
      EXPECT_FALSE(base::PathExists(work_.Append(kInstallingFolder)));
    }
    // Cases that ran nothing failed the signature check before any question.
    if (c.queries.empty()) {
      EXPECT_TRUE(logs.Has(logging::LOGGING_ERROR, "Signature error for")) << logs.All();
    }
  }
}

// Without a ready folder nothing is run, asked or logged, and the result is false.
TEST_F(LauncherUpdateTest, NoReadyUpdateDoesNothing) {
  EXPECT_FALSE(ApplyReadyUpdate(work_, install_, false, false));
  EXPECT_FALSE(base::PathExists(log_));
  EXPECT_TRUE(asked_.empty());
}

// An installer of an earlier update that is still in use blocks all update work; once it is free,
// the stale folder goes and the ready update is applied.
TEST_F(LauncherUpdateTest, LockedStaleInstallingFolderBlocksTheUpdate) {
  // A stale installer and another file left from an earlier update sit in installing\.
  MakeReady(launcher_test::SignedStandIn(), Newer(), ProductInfo::GetStreamName());
  const base::FilePath stale = work_.Append(L"installing\\installer.exe");
  ASSERT_TRUE(base::CreateDirectory(stale.DirName()));
  ASSERT_TRUE(base::WriteFile(stale, "an older installer"));
  ASSERT_TRUE(base::WriteFile(work_.Append(L"installing\\other.dat"), "x"));
  {
    // The handle shares only reading, so deleting or moving the file fails while it is open, as it
    // would while that installer runs.
    base::win::ScopedHandle in_use(::CreateFileW(stale.value().c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                 nullptr));
    ASSERT_TRUE(in_use.is_valid());
    // A failed clean leaves the whole folder, other.dat included, and the ready update is not
    // touched.
    EXPECT_FALSE(CleanInstallingFolder(work_));
    EXPECT_FALSE(ApplyReadyUpdate(work_, install_, false, false));
    EXPECT_FALSE(base::PathExists(log_));
    EXPECT_TRUE(base::PathExists(work_.Append(L"ready\\installer.exe")));
    EXPECT_TRUE(base::PathExists(work_.Append(L"installing\\other.dat")));
  }
  // Once the handle is closed the stale folder can go. The call still returns false because, as in
  // the "writable" case, the silent installer does not take over starting the browser.
  EXPECT_FALSE(ApplyReadyUpdate(work_, install_, false, false));
  // Two questions to the ready installer, then its start.
  const std::vector<std::string> lines = WaitForLines(log_, 3);
  ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  EXPECT_EQ(SplitCommandLine(lines[2]), InstallerArgv("silent", "0"));
  // The whole stale folder went, not only its locked installer.
  EXPECT_FALSE(base::PathExists(work_.Append(L"installing\\other.dat")));
}

// Component mode: the installed installer sits in the component folder, and the ready one carries
// the --component-name value in its file name.
TEST_F(LauncherUpdateTest, ComponentModeNeedsNoStreamAndStartsNothingElevated) {
  // The suite's installed installer is the assistant's; the ready one is named after the suite.
  const base::FilePath component = temp_.GetPath().Append(L"Component");
  ASSERT_TRUE(base::CreateDirectory(component));
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(),
                             component.Append(L"assistant_installer.exe")));
  *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(
      L"launcher.exe --component-name=suite \"--component-path=" + component.value() + L"\"");
  ASSERT_TRUE(base::CreateDirectory(work_.Append(kReadyFolder)));
  ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(),
                             work_.Append(L"ready\\suite_installer.exe")));
  // The version variables follow each program's file name, so the two programs answer differently:
  // installed 3.1, ready 3.2.
  ScopedVariable installed(L"VN_STAND_IN_INTERNAL_VERSION_ASSISTANT_INSTALLER", L"3.1");
  ScopedVariable ready(L"VN_STAND_IN_INTERNAL_VERSION_SUITE_INSTALLER", L"3.2");
  // Elevation needed: moved, but nothing is started in component mode.
  EXPECT_FALSE(ApplyReadyUpdate(work_, component, true, false));
  EXPECT_EQ(asked_, std::vector<bool>{false});
  EXPECT_TRUE(base::PathExists(work_.Append(L"installing\\suite_installer.exe")));
  const std::vector<std::string> lines = ReadLines(log_);
  // Both installers are asked only for their version, with no stream question and no start line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(SplitCommandLine(lines[0]),
            (std::vector<std::wstring>{component.Append(L"assistant_installer.exe").value(),
                                       L"--internal-version"}));
  EXPECT_EQ(SplitCommandLine(lines[1]),
            (std::vector<std::wstring>{work_.Append(L"ready\\suite_installer.exe").value(),
                                       L"--internal-version"}));
}

// Runs |work| on another thread; false when it has not returned within |guard| (a hang guard far above
// the time it takes). The thread is waited for in any case.
bool ReturnsWithin(const std::function<void()>& work, base::TimeDelta guard) {
  // |work| captures by reference, so the thread is always joined, even after the guard ran out.
  // The function therefore returns only after |work| has, and its result tells only whether that
  // happened in time.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread thread([&] {
    work();
    done.set_value();
  });
  // A 30 s guard becomes a 30000 ms wait.
  const bool in_time = finished.wait_for(std::chrono::milliseconds(guard.InMilliseconds())) ==
                       std::future_status::ready;
  thread.join();
  return in_time;
}

// Whether |program| can be opened for writing: no process runs from it any more.
bool IsFree(const base::FilePath& program) {
  // No sharing and write access: opening fails while a running process holds the file or its
  // image.
  base::win::ScopedHandle file(::CreateFileW(program.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  return file.is_valid();
}

// A signed ready installer that never answers its version question holds nothing up: it is ended
// once the probe's limit (short here) has passed, the update stays for a later start, and the caller
// starts the browser as it does for any update that is not applied.
TEST_F(LauncherUpdateTest, AReadyInstallerThatDoesNotAnswerIsEndedAndLeftForLater) {
  MakeReady(launcher_test::SignedStandIn(), Newer(), ProductInfo::GetStreamName());
  // An event that nobody sets: the installer would wait for it far longer than the probe's limit.
  const std::wstring never =
      L"vn_launcher_test_never_" + std::to_wstring(::GetCurrentProcessId());
  ScopedVariable hang(L"VN_STAND_IN_WAIT_EVENT_INSTALLER", never);
  // The probe's limit of 2 s is far below the 30 s guard, so only a probe that does not end the
  // installer trips the guard.
  ScopedVersionProbeTimeoutForTesting timeout(base::TimeDelta::FromSeconds(2));
  rc_l10n::ScopedLogCapture logs;
  // Starts true, so the false result below proves the call returned it.
  bool applied = true;
  EXPECT_TRUE(ReturnsWithin([&] { applied = ApplyReadyUpdate(work_, install_, false, false); },
                            base::TimeDelta::FromSeconds(30)));
  EXPECT_FALSE(applied);
  EXPECT_TRUE(logs.Has(logging::LOGGING_ERROR, "No answer from")) << logs.All();
  EXPECT_TRUE(base::PathExists(work_.Append(L"ready\\installer.exe")));
  EXPECT_FALSE(base::PathExists(work_.Append(kInstallingFolder)));
  // The hanging installer was ended, not left running from the ready folder.
  EXPECT_TRUE(IsFree(work_.Append(L"ready\\installer.exe")));
  // Asked once, and nothing was started after it.
  const std::vector<std::string> lines = ReadLines(log_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(SplitCommandLine(lines[0]),
            (std::vector<std::wstring>{work_.Append(L"ready\\installer.exe").value(),
                                       L"--internal-version"}));
  // The unanswered version never reached the elevation or update question.
  EXPECT_TRUE(asked_.empty());
}

// The scheduled run asks a component's installer for its version: one that never answers is ended
// and the client is started without a version.
TEST_F(LauncherUpdateTest, AComponentInstallerThatDoesNotAnswerItsVersionIsEnded) {
  const base::FilePath component = temp_.GetPath().Append(L"Component");
  ASSERT_TRUE(base::CreateDirectory(component));
  const base::FilePath installer = component.Append(L"sample_installer.exe");
  // A signed copy, so the version question is actually run.
  ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(), installer));
  *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(
      L"launcher.exe --component-name=sample \"--component-path=" + component.value() + L"\"");
  const std::wstring never =
      L"vn_launcher_test_never_" + std::to_wstring(::GetCurrentProcessId());
  ScopedVariable hang(L"VN_STAND_IN_WAIT_EVENT_SAMPLE_INSTALLER", never);
  ScopedVersionProbeTimeoutForTesting timeout(base::TimeDelta::FromSeconds(2));
  // The client command line that the call fills in; only its version switch is checked.
  base::CommandLine client(browser_.Append(L"varnu_autoupdate.exe"));
  EXPECT_TRUE(ReturnsWithin(
      [&] {
        BuildAutoupdateCommandLine(browser_, install_, work_, "en", "https://update.test/", true,
                                   &client);
      },
      base::TimeDelta::FromSeconds(30)));
  // The switch is present with an empty value, not left out.
  EXPECT_TRUE(client.HasSwitch("version"));
  EXPECT_EQ(client.GetSwitchValueASCII("version"), "");
  EXPECT_TRUE(IsFree(installer));
  // One line: the version question that never got an answer.
  EXPECT_EQ(ReadLines(log_).size(), 1u);
}

// The update client folder sits inside work\, and every test writes its files list there.
class NewClientTest : public LauncherUpdateTest {
 protected:
  void SetUp() override {
    LauncherUpdateTest::SetUp();
    client_ = work_.Append(kUpdateClientFolder);
    ASSERT_TRUE(base::CreateDirectory(client_));
  }

  void WriteList(const std::string& list) {
    ASSERT_TRUE(base::WriteFile(client_.Append(kFilesList), list));
  }

  // The usual client: the signed program, its version file and two data files.
  void MakeClient() {
    ASSERT_TRUE(base::CopyFile(launcher_test::SignedStandIn(),
                               client_.Append(L"varnu_autoupdate.exe")));
    ASSERT_TRUE(base::WriteFile(client_.Append(L"varnu_autoupdate.version"), "7.1"));
    ASSERT_TRUE(base::WriteFile(client_.Append(L"a.dat"), "a"));
    ASSERT_TRUE(base::WriteFile(client_.Append(L"b.dat"), "b"));
  }

  // Empty when the file cannot be read, so a missing file compares as "".
  std::string Contents(const base::FilePath& path) {
    std::string text;
    base::ReadFileToString(path, &text);
    return text;
  }

  base::FilePath client_;
};

TEST_F(NewClientTest, CopiesEveryListedFileAndRemovesTheFolder) {
  MakeClient();
  // Mixed line ends, a blank line and no final line end: all four names must still be read.
  WriteList("a.dat\r\nvarnu_autoupdate.version\nvarnu_autoupdate.exe\r\n\r\nb.dat");
  InstallNewAutoupdater(install_, browser_, false, client_);
  EXPECT_EQ(Contents(browser_.Append(L"varnu_autoupdate.exe")),
            Contents(launcher_test::SignedStandIn()));
  EXPECT_EQ(Contents(browser_.Append(L"varnu_autoupdate.version")), "7.1");
  EXPECT_EQ(Contents(browser_.Append(L"a.dat")), "a");
  EXPECT_EQ(Contents(browser_.Append(L"b.dat")), "b");
  // After a full copy the source folder is removed, and a writable folder needs no question.
  EXPECT_FALSE(base::PathExists(client_));
  EXPECT_TRUE(asked_.empty());
}

TEST_F(NewClientTest, FailedClientCopyLeavesEverythingForLater) {
  struct Case {
    const char* name;
    base::FilePath (*program)();
    // The client's contents when it is no program.
    const char* contents;
  };
  // A rejected signature, another signer, no file at all, and a text file given the program's
  // name.
  const Case cases[] = {{"unsigned", &launcher_test::UnsignedStandIn, nullptr},
                        {"other signer", &launcher_test::OtherSignerStandIn, nullptr},
                        {"missing", nullptr, nullptr},
                        {"no program at all", nullptr, "@echo off\r\necho run\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeClient();
    // Removes the signed copy from MakeClient before the case puts its own file there.
    base::DeleteFile(client_.Append(L"varnu_autoupdate.exe"));
    if (c.program) {
      ASSERT_TRUE(base::CopyFile(c.program(), client_.Append(L"varnu_autoupdate.exe")));
    }
    if (c.contents) {
      ASSERT_TRUE(base::WriteFile(client_.Append(L"varnu_autoupdate.exe"), c.contents));
    }
    WriteList("varnu_autoupdate.exe\r\nvarnu_autoupdate.version\r\na.dat\r\n");
    rc_l10n::ScopedLogCapture logs;
    InstallNewAutoupdater(install_, browser_, false, client_);
    // The client comes first: without it nothing else is copied.
    EXPECT_TRUE(IsEmptyFolder(browser_));
    // The source files stay, so a later run can try again.
    EXPECT_TRUE(base::PathExists(client_.Append(L"varnu_autoupdate.version")));
    EXPECT_TRUE(logs.Has(logging::LOGGING_ERROR, "tried again later")) << logs.All();
  }
}

TEST_F(NewClientTest, OtherFilesThatFailAreSkipped) {
  MakeClient();
  // A missing file and another program that is not signed.
  ASSERT_TRUE(base::CopyFile(launcher_test::UnsignedStandIn(), client_.Append(L"helper.exe")));
  // Each bad entry is skipped alone; the client, listed last here, and a.dat are still copied.
  WriteList("missing.dat\r\nhelper.exe\r\na.dat\r\nvarnu_autoupdate.exe\r\n");
  InstallNewAutoupdater(install_, browser_, false, client_);
  EXPECT_TRUE(base::PathExists(browser_.Append(L"varnu_autoupdate.exe")));
  EXPECT_TRUE(base::PathExists(browser_.Append(L"varnu_autoupdate.version")));
  EXPECT_TRUE(base::PathExists(browser_.Append(L"a.dat")));
  EXPECT_FALSE(base::PathExists(browser_.Append(L"helper.exe")));
  // A rejected program leaves no partly copied ".new" file behind.
  EXPECT_FALSE(base::PathExists(browser_.Append(L"helper.exe.new")));
  EXPECT_FALSE(base::PathExists(browser_.Append(L"missing.dat")));
  EXPECT_FALSE(base::PathExists(client_));
}

TEST_F(NewClientTest, BadNamesOrAnEmptyListInstallNothing) {
  // Escapes to a parent folder, a subfolder, an absolute path, an alternate stream, a device name,
  // "..", trailing dots or spaces, and lists with no names. Any one bad name rejects the whole
  // list, and the list is kept.
  const char* const lists[] = {
      "varnu_autoupdate.exe\r\n..\\launcher.exe\r\n", "varnu_autoupdate.exe\r\nsub/x.dat\r\n",
      "varnu_autoupdate.exe\r\nC:\\Windows\\x.dll\r\n", "varnu_autoupdate.exe\r\nx.dat:stream\r\n",
      "varnu_autoupdate.exe\r\nNUL.dat\r\n", "varnu_autoupdate.exe\r\n..\r\n",
      "varnu_autoupdate.exe\r\na.dat.\r\n", "varnu_autoupdate.exe\r\nvarnu_autoupdate.exe \r\n",
      "\r\n\r\n", ""};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    MakeClient();
    WriteList(list);
    rc_l10n::ScopedLogCapture logs;
    InstallNewAutoupdater(install_, browser_, false, client_);
    EXPECT_TRUE(IsEmptyFolder(browser_));
    EXPECT_TRUE(base::PathExists(client_.Append(kFilesList)));
    EXPECT_TRUE(logs.Has(logging::LOGGING_ERROR, "files_list")) << logs.All();
  }
}

// An elevated copy reads only plain files of a plain folder: a link that a user planted, as the
// folder or as a listed file, is not followed.
TEST_F(NewClientTest, LinksAreNotFollowed) {
  MakeClient();
  WriteList("varnu_autoupdate.exe\r\nsecret.dat\r\na.dat\r\n");
  // A file outside the client folder that a listed link can reach.
  const base::FilePath secret = temp_.GetPath().Append(L"secret.txt");
  ASSERT_TRUE(base::WriteFile(secret, "only for administrators"));
  // Wine reports success but makes links that lead nowhere, and makes no junctions at all.
  if (!::CreateSymbolicLinkW(client_.Append(L"secret.dat").value().c_str(),
                             secret.value().c_str(), 0) ||
      ::GetFileAttributesW(client_.Append(L"secret.dat").value().c_str()) ==
          INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no working symbolic links";
  }
  // A directory link to the real client folder, passed as the folder to install from.
  const base::FilePath link = work_.Append(L"client_link");
  ASSERT_TRUE(::CreateSymbolicLinkW(link.value().c_str(), client_.value().c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY));
  // Through the folder link nothing is copied, and the real folder and its list are not touched.
  InstallNewAutoupdater(install_, browser_, false, link);
  EXPECT_TRUE(IsEmptyFolder(browser_));
  EXPECT_TRUE(base::PathExists(client_.Append(kFilesList)));

  // From the real folder the plain files are copied and the linked secret.dat is skipped.
  InstallNewAutoupdater(install_, browser_, false, client_);
  EXPECT_TRUE(base::PathExists(browser_.Append(L"varnu_autoupdate.exe")));
  EXPECT_TRUE(base::PathExists(browser_.Append(L"a.dat")));
  EXPECT_FALSE(base::PathExists(browser_.Append(L"secret.dat")));
  // The link went with the folder; what it pointed to stays.
  EXPECT_FALSE(base::PathExists(client_));
  EXPECT_TRUE(base::PathExists(secret));
}

// With the folder not writable the user is asked about the client (true). A "no" starts nothing,
// and a "yes" relaunches this executable elevated with the client folder, copying nothing itself.
TEST_F(NewClientTest, ElevationAsksAndStartsTheLauncherElevated) {
  MakeClient();
  WriteList("varnu_autoupdate.exe\r\n");
  writable_ = false;
  answer_ = false;
  InstallNewAutoupdater(install_, browser_, false, client_);
  EXPECT_EQ(asked_, std::vector<bool>{true});
  EXPECT_TRUE(elevated_.empty());
  answer_ = true;
  InstallNewAutoupdater(install_, browser_, false, client_);
  base::FilePath self;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &self));
  ASSERT_EQ(elevated_.size(), 1u);
  EXPECT_EQ(elevated_[0],
            (std::vector<std::wstring>{self.value(), L"--newautoupdater=" + client_.value()}));
  EXPECT_TRUE(IsEmptyFolder(browser_));
  EXPECT_TRUE(base::PathExists(client_.Append(kFilesList)));
}

TEST_F(NewClientTest, CheckFindsTheClientInTheTemporaryWorkFolder) {
  // GetInstallWorkFolder is built under this override so the check looks inside the test's
  // temporary tree; the override is removed right after the last call that needs it.
  ASSERT_TRUE(base::PathService::Override(base::DIR_TEMP, temp_.GetPath()));
  client_ = GetInstallWorkFolder(temp_.GetPath(), install_).Append(kUpdateClientFolder);
  ASSERT_TRUE(base::CreateDirectory(client_));
  MakeClient();
  // Without a list nothing happens.
  CheckNewAutoupdater(install_, browser_, false);
  EXPECT_TRUE(IsEmptyFolder(browser_));
  WriteList("varnu_autoupdate.exe\r\n");
  CheckNewAutoupdater(install_, browser_, false);
  base::PathService::RemoveOverride(base::DIR_TEMP);
  EXPECT_TRUE(base::PathExists(browser_.Append(L"varnu_autoupdate.exe")));
  EXPECT_FALSE(base::PathExists(client_));
}

TEST(AutoupdateTaskTest, CheckFrequencyInDays) {
  // Seconds are turned into whole days, rounded down with a floor of one: 3 days and 5 s gives 3,
  // and zero, less than a day or a negative value gives 1.
  EXPECT_EQ(CheckFrequencyToDays(0), 1);
  EXPECT_EQ(CheckFrequencyToDays(86399), 1);
  EXPECT_EQ(CheckFrequencyToDays(86400), 1);
  EXPECT_EQ(CheckFrequencyToDays(3 * 86400 + 5), 3);
  EXPECT_EQ(CheckFrequencyToDays(-86400 * 2), 1);
}

TEST(AutoupdateTaskTest, TooManyErrorsAbove15) {
  base::ShadowingAtExitManager at_exit;
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  struct Case {
    const char* prefs;
    bool too_many;
  };
  // Only a number above 15 counts; the string "20", a missing key and unreadable JSON do not.
  const Case cases[] = {{R"({"au_task_error_count": 16})", true},
                        {R"({"au_task_error_count": 15})", false},
                        {R"({"au_task_error_count": "20"})", false},
                        {R"({})", false},
                        {"not json", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    // The same prefs file is overwritten for each case.
    ASSERT_TRUE(base::WriteFile(temp.GetPath().Append(L"installer_prefs.json"), c.prefs));
    EXPECT_EQ(HasTooManyAutoupdateTaskErrors(temp.GetPath()), c.too_many);
  }
}

}  // namespace
