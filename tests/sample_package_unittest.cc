// The sample browser package that the installation tests install (tests/sample_package.cmake):
// its lists name what it holds, the signer check sees its signed and unsigned programs as meant,
// and the stand-in program does what the tests rely on.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

// The expectation records a failure but does not stop the test, so later paths are built on
// whatever PathService returned.
base::FilePath TestData() {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(L"testdata");
}

base::FilePath Package() { return TestData().Append(L"sample_package"); }

// Variant folders hold differently signed copies of one program, and the file name defaults to
// sample_installer.exe.
base::FilePath Component(const wchar_t* variant, const wchar_t* name = L"sample_installer.exe") {
  return TestData().Append(L"sample_components").Append(variant).Append(name);
}

// The names of a list file, which must be CR LF lines.
std::vector<std::string> ReadList(const wchar_t* name) {
  std::string text;
  EXPECT_TRUE(base::ReadFileToString(Package().Append(name), &text)) << name;
  std::vector<std::string> names;
  size_t begin = 0;
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2)
    names.push_back(text.substr(begin, end - begin));
  EXPECT_EQ(text.size(), begin) << name << " does not end in CR LF";
  return names;
}

TEST(SamplePackageTest, ListsNameTheFilesOfThePackage) {
  const std::vector<std::string> files = ReadList(L"files_list");
  const std::vector<std::string> root_files = ReadList(L"root_files_list");
  ASSERT_GE(files.size(), 5u);
  ASSERT_FALSE(root_files.empty());
  for (const auto* list : {&files, &root_files}) {
    for (const std::string& name : *list) {
      EXPECT_FALSE(name.empty());
      EXPECT_EQ(std::string::npos, name.find_first_of("\r\n")) << name;
      EXPECT_TRUE(base::PathExists(Package().Append(base::UTF8ToWide(name)))) << name;
    }
  }
  // These files must exist whatever the lists say.
  for (const wchar_t* name : {L"installer.exe", L"palvert.dll", L"launcher.exe",
                              L"installer_helper.exe", L"installer_helper_64.exe",
                              L"installer_prefs_include.json", L"pref_default_overrides",
                              L"server_tracking_data"}) {
    EXPECT_TRUE(base::PathExists(Package().Append(name))) << name;
  }
}

TEST(SamplePackageTest, SignedAndUnsignedPrograms) {
  const struct {
    base::FilePath path;
    bool verified;
  } cases[] = {
      {Package().Append(L"installer.exe"), true},
      {Component(L"signed"), true},
      {Component(L"suite_assistant", L"assistant_installer.exe"), true},
      {Component(L"unsigned"), false},
      {Component(L"tampered"), false},
      {Component(L"other_signer"), false},
  };
  for (const auto& c : cases) {
    std::string log;
    // The verifier's log is printed only when the result is not the one expected.
    EXPECT_EQ(c.verified, VerifyAuthenticodeSignature(c.path, &log)) << c.path << "\n" << log;
  }
  // An installer that carries a certificate table checks what it runs.
  bool has_table = false;
  // The call's result tells whether the check ran; |has_table| tells what it found.
  ASSERT_TRUE(HasCertificateTable(Package().Append(L"installer.exe"), &has_table));
  EXPECT_TRUE(has_table);
}

// The package carries the real launcher, and a browser that the launcher can wait for (a GUI
// program).
TEST(SamplePackageTest, CarriesTheLauncherAndAGuiBrowser) {
  std::string version;
  ASSERT_TRUE(base::test::GetAppOutput(
      base::CommandLine::FromString(L"\"" + Package().Append(L"launcher.exe").value() +
                                    L"\" --version"),
      &version));
  // The launcher's output is compared exactly as it is, so any extra text, such as a trailing line
  // break, fails.
  EXPECT_EQ(version, ProductInfo::GetVersion());
  std::string image;
  ASSERT_TRUE(base::ReadFileToString(Package().Append(L"varnu.exe"), &image));
  // This makes sure the 4 bytes at 0x3c, the offset of the PE signature, can be read.
  ASSERT_GT(image.size(), 0x40u);
  const uint32_t pe = *reinterpret_cast<const uint32_t*>(image.data() + 0x3c);
  // The optional header's Subsystem field: IMAGE_SUBSYSTEM_WINDOWS_GUI.
  ASSERT_GT(image.size(), pe + 24 + 70u);
  EXPECT_EQ(*reinterpret_cast<const uint16_t*>(image.data() + pe + 24 + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Each test gets a new temporary folder, and the programs it runs write to a log file there named
// by VN_STAND_IN_LOG.
class StandInProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }

  base::FilePath Log() const { return temp_.GetPath().Append(L"started.txt"); }

  // Runs |command_line| to its end with the log of this test and |environment|.
  int Run(const base::CommandLine& command_line, std::map<std::wstring, std::wstring> environment) {
    base::LaunchOptions options;
    environment[L"VN_STAND_IN_LOG"] = Log().value();
    options.environment = std::move(environment);
    const base::Process process = base::test::StartProcess(command_line, options);
    int exit_code = -1;
    EXPECT_TRUE(process.IsValid() && process.WaitForExit(&exit_code));
    return exit_code;
  }

  base::ScopedTempDir temp_;
};

TEST_F(StandInProgramTest, RecordsItsCommandLineAndTakesItsOwnExitCode) {
  // The program's own setting wins over the general one; the tampered copy still runs.
  const base::FilePath component_folder = temp_.GetPath().Append(L"sample");
  base::CommandLine install(Component(L"tampered"));
  install.AppendSwitchPath("installfolder", component_folder);
  install.AppendSwitchASCII("copyonly", "0");
  // Both settings are given, and the result 5 shows that the variable naming this program wins
  // over the general 9.
  EXPECT_EQ(5, Run(install, {{L"VN_STAND_IN_EXIT_CODE", L"9"},
                             {L"VN_STAND_IN_EXIT_CODE_SAMPLE_INSTALLER", L"5"}}));
  EXPECT_TRUE(base::PathExists(component_folder.Append(L"sample_installer.exe")));
  // Uninstalling copies nothing.
  const base::FilePath other_folder = temp_.GetPath().Append(L"other");
  base::CommandLine uninstall(Package().Append(L"installer_helper.exe"));
  uninstall.AppendSwitch("uninstall");
  uninstall.AppendSwitchPath("installfolder", other_folder);
  // Only the general setting is given here, so the run takes its 9.
  EXPECT_EQ(9, Run(uninstall, {{L"VN_STAND_IN_EXIT_CODE", L"9"}}));
  EXPECT_FALSE(base::PathExists(other_folder));

  std::string log;
  ASSERT_TRUE(base::ReadFileToString(Log(), &log));
  const size_t first = log.find("sample_installer.exe");
  const size_t second = log.find("installer_helper.exe");
  EXPECT_NE(std::string::npos, first) << log;
  EXPECT_NE(std::string::npos, log.find("--installfolder=", first)) << log;
  EXPECT_LT(first, second) << log;
  EXPECT_NE(std::string::npos, log.find("--uninstall", second)) << log;
  // Each run writes exactly one line, and the install's line comes before the uninstall's.
  EXPECT_EQ(2, std::count(log.begin(), log.end(), '\n')) << log;
}

TEST_F(StandInProgramTest, KeepsRunningUntilItsEventIsSet) {
  // The process ID in the name keeps test processes that run at the same time from sharing the
  // event.
  const std::wstring event_name =
      L"Local\\vn_stand_in_test_" + std::to_wstring(::GetCurrentProcessId());
  // A manual-reset event that starts unset.
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_TRUE(event);
  base::LaunchOptions options;
  options.environment[L"VN_STAND_IN_WAIT_EVENT_INSTALLER_HELPER"] = event_name;
  const base::Process browser = base::test::StartProcess(
      base::CommandLine(Package().Append(L"installer_helper.exe")), options);
  ASSERT_TRUE(browser.IsValid());
  int exit_code = -1;
  // Still running after 200 ms shows that the program waits for the event rather than ending at
  // once.
  EXPECT_FALSE(browser.WaitForExitWithTimeout(std::chrono::milliseconds(200), &exit_code));
  ::SetEvent(event);
  // Once the event is set, it must end within 20 s with exit code 0.
  EXPECT_TRUE(browser.WaitForExitWithTimeout(std::chrono::seconds(20), &exit_code));
  EXPECT_EQ(0, exit_code);
  ::CloseHandle(event);
}

}  // namespace
