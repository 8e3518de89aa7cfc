// The host program run as a user runs it, by double-click: its window driven from this process as a
// user would (tests/ui_driver), the package from its own payload or from the loopback package
// server, installed and uninstalled by the real backend into the prefix, and the statistics posted
// to the loopback statistics server. A screenshot of every page is kept in the build folder's
// test_output\installer_window. The installations write the prefix's own registry: every case takes
// away what it wrote.

#include <windows.h>

#include <bcrypt.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/http_test_server.h"
#include "tests/scenario_util.h"
#include "tests/ui_driver/ui_driver.h"

namespace {

constexpr std::chrono::milliseconds kRunTimeout{120000};
constexpr DWORD kWaitMs = 60000;
constexpr char kStatsPath[] = "/stats";
constexpr char kPackageServerPath[] = "/netinstaller/Stable";
constexpr char kInstallerPath[] = "/download/varnu_full.exe";
constexpr char kOverridesPath[] = "/prefs";
constexpr wchar_t kCaption[] = L"Varnu Installer";

// Control ids of the host's dialogs.
enum Control : int {
  kPicture = 1000, kOptions = 1001, kCancel = 1002, kAccept = 1003, kGetFullInstaller = 1004,
  kTryAgain = 1005, kUninstall = 1006, kTitle = 1007, kTerms = 1008, kInstallHeadline = 1009,
  kErrorHeadline = 1010, kProgressText = 1011, kTermsText = 1012, kBack = 1013, kLanguage = 1014,
  kInstallMode = 1015, kInstallPath = 1016, kBrowse = 1018, kDefaultBrowser = 1022, kShareStats = 1024,
  kProgressBar = 1025, kInvalidPath = 1027, kUninstallQuestion = 1029, kDeleteProfile = 1030,
  kUninstallErrorHeadline = 1038,
};

// The controls whose visibility the pages decide.
constexpr int kPageControls[] = {kPicture,     kTermsText,     kBack,         kTitle,
                                 kTerms,       kOptions,       kAccept,       kInstallHeadline,
                                 kProgressText, kProgressBar,  kErrorHeadline, kUninstallErrorHeadline,
                                 kTryAgain,    kGetFullInstaller, kCancel,    kUninstall,
                                 kUninstallQuestion};

// Independent of the installer's own: CNG imported directly.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  EXPECT_EQ(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
  EXPECT_EQ(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(::BCryptHashData(hash, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                             static_cast<ULONG>(bytes.size()), 0),
            0);
  EXPECT_EQ(::BCryptFinishHash(hash, digest, sizeof(digest), 0), 0);
  ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return base::ToLowerASCII(base::HexEncode(digest, sizeof(digest)));
}

std::string ReadFile(const base::FilePath& path) {
  std::string bytes;
  EXPECT_TRUE(base::ReadFileToString(path, &bytes)) << path.value();
  return bytes;
}

// |image| with a payload trailer: "VNU", the data, its length as 32 bits little-endian.
std::string WithPayload(const std::string& image, const std::string& data) {
  std::string file = image + "VNU" + data;
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  return file;
}

// What each page shows of the page controls, and which control has the focus (0: none), for an
// installation; an uninstallation's error page also hides the install headlines and shows its own.
struct PageExpectation {
  const char* page;
  std::vector<int> shown;
  int focus;
};
const PageExpectation kPages[] = {
    {"WELCOME", {kPicture, kTitle, kTerms, kOptions, kAccept}, kAccept},
    {"UNINSTALL", {kPicture, kCancel, kUninstall, kUninstallQuestion}, kUninstall},
    {"OPTIONS", {kBack, kAccept}, kAccept},
    {"PROGRESS", {kPicture, kInstallHeadline, kProgressText, kProgressBar}, 0},
    {"ERROR", {kPicture, kBack, kProgressText, kErrorHeadline, kTryAgain}, kTryAgain},
    // The second download failure offers the full installer.
    {"ERROR+FULL", {kPicture, kBack, kProgressText, kErrorHeadline, kTryAgain, kGetFullInstaller},
     kTryAgain},
};

// |dialog| shows |page| (of kPages): its controls visible, the other page controls hidden, and the
// focus where the page puts it (once the window has finished switching pages).
void ExpectPage(HWND dialog, const std::string& page) {
  SCOPED_TRACE(page);
  const PageExpectation* expected = nullptr;
  for (const PageExpectation& entry : kPages) {
    if (page == entry.page) expected = &entry;
  }
  ASSERT_NE(nullptr, expected);
  auto shown = [&](int id) {
    return std::find(expected->shown.begin(), expected->shown.end(), id) != expected->shown.end();
  };
  auto matches = [&] {
    for (int id : kPageControls) {
      if (shown(id) != ui_driver::IsVisible(dialog, id)) return false;
    }
    return ui_driver::FocusedControlId(dialog) == expected->focus;
  };
  ui_driver::WaitFor(matches);
  for (int id : kPageControls)
    EXPECT_EQ(shown(id), ui_driver::IsVisible(dialog, id)) << "control " << id;
  EXPECT_EQ(expected->focus, ui_driver::FocusedControlId(dialog));
}

class InstallerWindowScenarioTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available());
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    host_ = temp_.GetPath().Append(L"Host");
    install_folder_ = temp_.GetPath().Append(L"Programs\\Varnu");
    downloads_ = temp_.GetPath().Append(L"Downloads");
    logs_ = temp_.GetPath().Append(L"Temp");
    for (const base::FilePath& folder : {host_, install_folder_.DirName(), logs_})
      ASSERT_TRUE(base::CreateDirectory(folder));
    screenshots_ = scenario::BinDir().DirName().Append(L"test_output\\installer_window");
    ASSERT_TRUE(base::CreateDirectory(screenshots_));
    backend_scenario::RemoveRegistration();
    backend_scenario::RemoveShortcuts();
  }

  void TearDown() override {
    for (base::Process& process : processes_) {
      if (process.IsValid()) process.Terminate(1, true);
    }
    backend_scenario::RemoveRegistration();
    backend_scenario::RemoveShortcuts();
  }

  static base::FilePath FullInstallerDir() {
    return scenario::BinDir().Append(L"testdata\\full_installer");
  }

  base::FilePath MakeHost(const std::string& file_bytes,
                          const std::wstring& name = L"installer.exe") {
    const base::FilePath host = host_.Append(name);
    EXPECT_TRUE(base::WriteFile(host, file_bytes));
    EXPECT_TRUE(base::CopyFile(FullInstallerDir().Append(L"palvert.dll"),
                               host_.Append(L"palvert.dll")));
    return host;
  }

  // Starts |program| as a double-click does (no switches but those of the test's loopback servers,
  // the folders and |extra|); the process, kept until the case ends.
  base::Process* Start(const base::FilePath& program,
                       const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    base::CommandLine command_line(program);
    command_line.AppendSwitchPath("installfolder", install_folder_);
    command_line.AppendSwitchPath("temp-folder", downloads_);
    command_line.AppendSwitchNative(
        "local-stats-server",
        L"http://localhost:" + base::NumberToWString(server_.port()) + base::ASCIIToWide(kStatsPath));
    command_line.AppendSwitchNative("internal-package-server",
                                    server_.Url(std::string_view(kPackageServerPath)));
    command_line.AppendSwitchNative("local-pref-default-overrides-server",
                                    server_.Url(std::string_view(kOverridesPath)));
    command_line.AppendSwitchASCII("v", "2");
    for (const auto& [name, value] : extra) command_line.AppendSwitchASCII(name, value);
    base::LaunchOptions options;
    options.environment = {{L"TMP", logs_.value()}, {L"TEMP", logs_.value()}};
    processes_.push_back(base::test::StartProcess(command_line, options));
    return &processes_.back();
  }

  HWND WaitForWindow(const base::Process& process) {
    return ui_driver::WaitForTopLevelWindow(kCaption, process.Pid(), kWaitMs);
  }

  static int WaitForExit(base::Process* process) {
    int exit_code = -1;
    if (!process->WaitForExitWithTimeout(kRunTimeout, &exit_code)) {
      process->Terminate(1, true);
      return -1;
    }
    return exit_code;
  }

  // Once the window has painted (two captures in a row agree).
  void Screenshot(HWND dialog, const std::wstring& name) {
    ui_driver::Image image = ui_driver::CaptureWindow(dialog);
    for (int i = 0; i < 50; ++i) {
      ::Sleep(100);
      ui_driver::Image next = ui_driver::CaptureWindow(dialog);
      const bool same = next.pixels == image.pixels;
      image = std::move(next);
      if (same && i > 0) break;
    }
    ASSERT_FALSE(image.empty()) << name;
    EXPECT_TRUE(ui_driver::SavePng(image, screenshots_.Append(name + L".png").value())) << name;
  }

  std::string Logs() const {
    std::string all;
    base::FileEnumerator logs(logs_, true, base::FileEnumerator::FILES);
    for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next()) {
      if (!base::EndsWith(log.value(), L".log", base::CompareCase::INSENSITIVE_ASCII)) continue;
      std::string text;
      base::ReadFileToString(log, &text);
      all += "---- " + base::WideToUTF8(log.BaseName().value()) + "\n" + text;
    }
    return all;
  }

  std::vector<base::Value::Dict> RequestsTo(const std::string& path) {
    std::vector<base::Value::Dict> found;
    for (base::Value& request : server_.Requests()) {
      const std::string* request_path = request.GetDict().FindString("path");
      if (request_path && *request_path == path) found.push_back(std::move(request.GetDict()));
    }
    return found;
  }

  static std::string BodyOf(const base::Value::Dict& request) {
    std::string body;
    const std::string* encoded = request.FindString("body_b64");
    if (encoded) base::Base64Decode(*encoded, &body);
    return body;
  }

  // The one statistics upload of the run, parsed.
  base::Value::Dict PostedStatistics() {
    const std::vector<base::Value::Dict> posts = RequestsTo(kStatsPath);
    EXPECT_EQ(1u, posts.size()) << Logs();
    if (posts.size() != 1) return base::Value::Dict();
    std::optional<base::Value> stats = base::JSONReader::Read(BodyOf(posts[0]));
    EXPECT_TRUE(stats && stats->is_dict()) << BodyOf(posts[0]);
    return stats && stats->is_dict() ? std::move(stats->GetDict()) : base::Value::Dict();
  }

  // The page names of "ui.page_sequence", and the navigation actions recorded on them.
  static std::vector<std::string> Pages(const base::Value::Dict& stats) {
    std::vector<std::string> pages;
    const base::Value::List* sequence = stats.FindListByDottedPath("ui.page_sequence");
    if (!sequence) return pages;
    for (const base::Value& page : *sequence) {
      const std::string* type = page.GetDict().FindString("page_type");
      const std::string* action = page.GetDict().FindString("navigation_action");
      pages.push_back((type ? *type : "?") + (action ? ":" + *action : ""));
    }
    return pages;
  }

  void ScriptBasics(base::Value::Dict* script) {
    script->Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
    script->Set(kOverridesPath, TestHttpServer::Reply(200, "{}"));
  }

  bool Installed(HKEY hive) {
    const base::FilePath version_folder =
        install_folder_.Append(base::UTF8ToWide(ProductInfo::GetVersion()));
    return base::PathExists(version_folder.Append(L"varnu.exe")) &&
           base::win::RegKey(hive,
                             (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                              base::UTF8ToWide(ProductInfo::GetVersion()))
                                 .c_str(),
                             KEY_READ | KEY_WOW64_32KEY)
               .Valid();
  }

  TestHttpServer server_;
  base::ScopedTempDir temp_;
  base::FilePath host_;
  base::FilePath install_folder_;
  base::FilePath downloads_;
  base::FilePath logs_;
  base::FilePath screenshots_;
  // Pointers to its elements stay valid as processes are added.
  std::deque<base::Process> processes_;
};

// The host with the full package in its payload: the welcome and options pages, Accept, the
// installation; then the installed program's uninstall page and the uninstallation.
TEST_F(InstallerWindowScenarioTest, InstallsFromThePayloadAndUninstallsThroughTheWindow) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  base::Value::Dict script;
  ScriptBasics(&script);
  ASSERT_TRUE(server_.Script(script));
  base::Process* process = Start(host);
  const HWND dialog = WaitForWindow(*process);
  ASSERT_TRUE(dialog) << Logs();

  // Welcome: the install button waits for the install folder's Status.
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsEnabled(dialog, kAccept); }, kWaitMs))
      << Logs();
  {
    SCOPED_TRACE("WELCOME");
    ExpectPage(dialog, "WELCOME");
    EXPECT_EQ(L"Accept and install", ui_driver::Text(dialog, kAccept));
    EXPECT_EQ(L"Welcome to Varnu", ui_driver::Text(dialog, kTitle));
    Screenshot(dialog, L"welcome");
  }
  {
    SCOPED_TRACE("OPTIONS");
    ASSERT_TRUE(ui_driver::Click(dialog, kOptions));
    ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsVisible(dialog, kLanguage); }));
    ExpectPage(dialog, "OPTIONS");
    EXPECT_TRUE(ui_driver::IsVisible(dialog, kInstallPath));
    EXPECT_FALSE(ui_driver::IsVisible(dialog, kInvalidPath));
    EXPECT_EQ(install_folder_.value(), ui_driver::ComboEditText(dialog, kInstallPath));
    EXPECT_EQ(0, ui_driver::ComboSelection(dialog, kInstallMode));  // all users
    EXPECT_EQ(L"English (United States)",
              ui_driver::ComboItems(dialog, kLanguage)[ui_driver::ComboSelection(dialog, kLanguage)]);
    // A check box follows the settings: off, and still off after the window refreshed.
    ASSERT_EQ(BST_CHECKED, ui_driver::CheckState(dialog, kShareStats));
    ASSERT_TRUE(ui_driver::Click(dialog, kShareStats));
    ASSERT_TRUE(ui_driver::SelectComboItem(dialog, kInstallMode, 0));
    EXPECT_TRUE(ui_driver::WaitFor(
        [&] { return ui_driver::CheckState(dialog, kShareStats) == BST_UNCHECKED; }));
    ASSERT_TRUE(ui_driver::Click(dialog, kShareStats));
    EXPECT_TRUE(ui_driver::WaitFor(
        [&] { return ui_driver::CheckState(dialog, kShareStats) == BST_CHECKED; }));
    Screenshot(dialog, L"options");
    ASSERT_TRUE(ui_driver::Click(dialog, kBack));
    EXPECT_TRUE(ui_driver::WaitFor([&] {
      return ui_driver::IsVisible(dialog, kTitle) && !ui_driver::IsVisible(dialog, kLanguage);
    }));
  }

  ASSERT_TRUE(ui_driver::Click(dialog, kAccept));
  ASSERT_EQ(0, WaitForExit(process)) << Logs();
  EXPECT_TRUE(Installed(HKEY_LOCAL_MACHINE)) << Logs();
  const base::Value::Dict stats = PostedStatistics();
  EXPECT_EQ(1, stats.FindInt("installation_success").value_or(-1));
  EXPECT_EQ("full_package", *stats.FindString("payload_type"));
  EXPECT_EQ((std::vector<std::string>{"WELCOME:OPTIONS", "OPTIONS:BACK", "WELCOME:ACCEPT",
                                      "PROGRESS"}),
            Pages(stats));

  // The installed program uninstalls through its own page.
  ASSERT_TRUE(server_.Reset());
  base::Value::Dict uninstall_script;
  ScriptBasics(&uninstall_script);
  ASSERT_TRUE(server_.Script(uninstall_script));
  base::Process* uninstaller =
      Start(install_folder_.Append(base::UTF8ToWide(ProductInfo::GetVersion()))
                .Append(L"installer.exe"),
            {{"uninstall", ""}});
  const HWND uninstall_dialog = WaitForWindow(*uninstaller);
  ASSERT_TRUE(uninstall_dialog) << Logs();
  {
    SCOPED_TRACE("UNINSTALL");
    ASSERT_TRUE(ui_driver::WaitFor(
        [&] { return ui_driver::IsVisible(uninstall_dialog, kUninstall); }));
    ExpectPage(uninstall_dialog, "UNINSTALL");
    EXPECT_EQ(L"Uninstall", ui_driver::Text(uninstall_dialog, kUninstall));
    EXPECT_EQ(L"Are you sure you want to uninstall Varnu?",
              ui_driver::Text(uninstall_dialog, kUninstallQuestion));
    Screenshot(uninstall_dialog, L"uninstall");
  }
  ASSERT_TRUE(ui_driver::Click(uninstall_dialog, kUninstall));
  ASSERT_EQ(0, WaitForExit(uninstaller)) << Logs();
  EXPECT_FALSE(Installed(HKEY_LOCAL_MACHINE)) << Logs();
}

// The host with tracking data: the package comes from the loopback package server. The download
// fails in the background before Accept (nothing shows), then after Accept (the error page with Try
// Again), then again (now with Get Full Installer); the next try shows the download's progress and
// installs.
TEST_F(InstallerWindowScenarioTest, DownloadFailuresShowTheErrorPageAndTryAgainInstalls) {
  const std::string tracking_data = base::Base64Encode(R"({"uuid":"window-1"})");
  const base::FilePath host = MakeHost(WithPayload(
      ReadFile(scenario::EditionDir("varnu").Append(L"installer.exe")), tracking_data));
  const std::string full_installer = ReadFile(FullInstallerDir().Append(L"installer.exe"));
  base::Value::Dict reply;
  reply.Set("installer", base::WideToUTF8(server_.Url(std::string_view(kInstallerPath))));
  reply.Set("installer_checksum", Sha256Hex(full_installer));
  std::string reply_json;
  ASSERT_TRUE(base::JSONWriter::Write(base::Value(std::move(reply)), &reply_json));
  // Five refusals; then half of the package and a wait until the test lets go; then the rest.
  base::Value::Dict refused = TestHttpServer::Reply(404, "gone");
  refused.Set("repeat", 5);
  base::Value::Dict half = TestHttpServer::BinaryReply(200, full_installer);
  half.Set("stall_after", static_cast<int>(full_installer.size() / 2));
  base::Value::List package_replies;
  package_replies.Append(std::move(refused));
  package_replies.Append(std::move(half));
  package_replies.Append(TestHttpServer::BinaryReply(200, full_installer));
  base::Value::Dict script;
  ScriptBasics(&script);
  script.Set(kPackageServerPath, TestHttpServer::Reply(200, reply_json));
  script.Set(kInstallerPath, std::move(package_replies));
  ASSERT_TRUE(server_.Script(script));

  base::Process* process = Start(host);
  const HWND dialog = WaitForWindow(*process);
  ASSERT_TRUE(dialog) << Logs();
  // The fetch gives up after three attempts in the background; the user sees nothing of it.
  ASSERT_TRUE(ui_driver::WaitFor([&] { return RequestsTo(kInstallerPath).size() == 3; }, kWaitMs))
      << Logs();
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsEnabled(dialog, kAccept); }, kWaitMs));
  ::Sleep(200);
  EXPECT_TRUE(ui_driver::IsVisible(dialog, kTitle));
  EXPECT_FALSE(ui_driver::IsVisible(dialog, kTryAgain));

  ASSERT_TRUE(ui_driver::Click(dialog, kAccept));
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsVisible(dialog, kTryAgain); }, kWaitMs))
      << Logs();
  {
    SCOPED_TRACE("ERROR");
    ExpectPage(dialog, "ERROR");
    EXPECT_EQ(L"Failed to download Varnu.", ui_driver::Text(dialog, kProgressText));
    EXPECT_EQ(L"Installation failed", ui_driver::Text(dialog, kErrorHeadline));
    Screenshot(dialog, L"error");
  }

  ASSERT_TRUE(ui_driver::Click(dialog, kTryAgain));
  ASSERT_TRUE(ui_driver::WaitFor(
      [&] { return ui_driver::IsVisible(dialog, kGetFullInstaller); }, kWaitMs))
      << Logs();
  {
    SCOPED_TRACE("ERROR with the full installer");
    ExpectPage(dialog, "ERROR+FULL");
    EXPECT_EQ(L"Get full installer", ui_driver::Text(dialog, kGetFullInstaller));
    Screenshot(dialog, L"error_full_installer");
  }

  ASSERT_TRUE(ui_driver::Click(dialog, kTryAgain));
  ASSERT_TRUE(ui_driver::WaitFor(
      [&] { return ui_driver::Progress(dialog, kProgressBar).position > 400; }, kWaitMs))
      << Logs();
  {
    SCOPED_TRACE("PROGRESS");
    ExpectPage(dialog, "PROGRESS");
    const ui_driver::ProgressState progress = ui_driver::Progress(dialog, kProgressBar);
    // The fetch phase of the failed attempts may count as done already.
    EXPECT_LE(progress.low, 1);
    EXPECT_EQ(1303, progress.high);
    EXPECT_LT(progress.position, 1001) << "the download is only half done";
    EXPECT_FALSE(progress.marquee);
    EXPECT_EQ(L"Downloading Varnu...", ui_driver::Text(dialog, kProgressText));
    EXPECT_EQ(L"Installing Varnu", ui_driver::Text(dialog, kInstallHeadline));
    Screenshot(dialog, L"progress");
  }
  ASSERT_TRUE(server_.Release());
  ASSERT_EQ(0, WaitForExit(process)) << Logs();
  EXPECT_TRUE(Installed(HKEY_LOCAL_MACHINE)) << Logs();

  const base::Value::Dict stats = PostedStatistics();
  EXPECT_EQ(1, stats.FindInt("installation_success").value_or(-1));
  EXPECT_EQ(nullptr, stats.FindString("failure_reason"));
  EXPECT_EQ("tracking_data", *stats.FindString("payload_type"));
  EXPECT_EQ((std::vector<std::string>{"WELCOME:ACCEPT", "PROGRESS", "ERROR:RETRY", "PROGRESS",
                                      "ERROR:RETRY", "PROGRESS"}),
            Pages(stats));
  const base::Value::List* pages = stats.FindListByDottedPath("ui.page_sequence");
  ASSERT_TRUE(pages && pages->size() == 6u);
  EXPECT_EQ("Fetcher error", *(*pages)[2].GetDict().FindString("failure_reason"));
}

// Closing the window asks first: No keeps everything as it was, Yes ends the run as cancelled and
// reports it.
TEST_F(InstallerWindowScenarioTest, CancelAsksFirst) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  base::Value::Dict script;
  ScriptBasics(&script);
  ASSERT_TRUE(server_.Script(script));
  base::Process* process = Start(host);
  const HWND dialog = WaitForWindow(*process);
  ASSERT_TRUE(dialog) << Logs();
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsEnabled(dialog, kAccept); }, kWaitMs));

  ASSERT_TRUE(ui_driver::Close(dialog));
  HWND box = ui_driver::WaitForMessageBox(process->Pid(), dialog);
  ASSERT_TRUE(box) << Logs();
  EXPECT_EQ(L"Do you want to cancel the installation?", ui_driver::MessageBoxText(box));
  EXPECT_EQ(kCaption, ui_driver::Text(box));
  EXPECT_EQ(L"Yes", ui_driver::Text(box, IDYES));
  EXPECT_EQ(L"No", ui_driver::Text(box, IDNO));
  EXPECT_FALSE(::IsWindowEnabled(dialog)) << "the box is modal";
  Screenshot(box, L"cancel_question");
  ASSERT_TRUE(ui_driver::AnswerMessageBox(box, IDNO));
  ASSERT_TRUE(ui_driver::WaitForWindowGone(box));
  EXPECT_TRUE(ui_driver::WaitFor([&] { return ::IsWindowEnabled(dialog) != FALSE; }));
  EXPECT_TRUE(ui_driver::IsVisible(dialog, kTitle));
  EXPECT_FALSE(process->WaitForExitWithTimeout(std::chrono::milliseconds(300), nullptr));

  ASSERT_TRUE(ui_driver::Close(dialog));
  box = ui_driver::WaitForMessageBox(process->Pid(), dialog);
  ASSERT_TRUE(box);
  ASSERT_TRUE(ui_driver::AnswerMessageBox(box, IDYES));
  EXPECT_EQ(1, WaitForExit(process)) << Logs();
  EXPECT_FALSE(Installed(HKEY_LOCAL_MACHINE));
  const base::Value::Dict stats = PostedStatistics();
  EXPECT_EQ(1, stats.FindInt("installation_cancelled").value_or(-1));
  EXPECT_EQ(0, stats.FindInt("installation_success").value_or(-1));
  EXPECT_EQ(std::vector<std::string>{"WELCOME:CANCEL"}, Pages(stats));
}

// A second installer started while the first shows its window brings the first to the front and
// ends; the first goes on.
TEST_F(InstallerWindowScenarioTest, ASecondInstallerBringsTheFirstToTheFront) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  base::Value::Dict script;
  ScriptBasics(&script);
  ASSERT_TRUE(server_.Script(script));
  base::Process* first = Start(host);
  const HWND dialog = WaitForWindow(*first);
  ASSERT_TRUE(dialog) << Logs();
  // Something else is in front.
  const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                       nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(other);
  ::SetForegroundWindow(other);
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ::GetForegroundWindow() == other; }));

  base::Process* second = Start(host);
  EXPECT_EQ(1, WaitForExit(second)) << Logs();
  EXPECT_TRUE(ui_driver::WaitFor([&] { return ::GetForegroundWindow() == dialog; }));
  EXPECT_EQ(nullptr, ui_driver::FindTopLevelWindow(kCaption, second->Pid()));
  EXPECT_NE(std::string::npos,
            Logs().find("Another instance of the installer UI is running. Switching to it"));
  ::DestroyWindow(other);

  EXPECT_TRUE(ui_driver::IsVisible(dialog, kTitle));
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsEnabled(dialog, kAccept); }, kWaitMs));
  ASSERT_TRUE(ui_driver::Click(dialog, kAccept));
  EXPECT_EQ(0, WaitForExit(first)) << Logs();
}

// Install folders that cannot take an installation: the options page says so and Accept cannot be
// clicked until a usable folder is chosen; a browse dialog that is cancelled changes nothing. A
// language without a string table of its own gives the window in the default language.
TEST_F(InstallerWindowScenarioTest, UnusableFoldersAndLanguagesAreRefusedOnTheOptionsPage) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  base::Value::Dict script;
  ScriptBasics(&script);
  ASSERT_TRUE(server_.Script(script));
  const base::FilePath a_file = temp_.GetPath().Append(L"a file.txt");
  ASSERT_TRUE(base::WriteFile(a_file, "not a folder"));
  base::Process* process = Start(host, {{"language", "xx-YY"}});
  const HWND dialog = WaitForWindow(*process);
  ASSERT_TRUE(dialog) << Logs();
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsEnabled(dialog, kAccept); }, kWaitMs));
  EXPECT_EQ(L"Welcome to Varnu", ui_driver::Text(dialog, kTitle));
  ASSERT_TRUE(ui_driver::Click(dialog, kOptions));
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsVisible(dialog, kInstallPath); }));
  EXPECT_EQ(L"English (United States)",
            ui_driver::ComboItems(dialog, kLanguage)[ui_driver::ComboSelection(dialog, kLanguage)]);

  const struct {
    const char* name;
    std::wstring folder;
  } kCases[] = {
      {"relative", L"Programs\\Varnu"},
      {"a file", a_file.value()},
      {"missing drive", L"Q:\\Varnu"},
      {"too long", L"C:\\" + std::wstring(300, L'v')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ui_driver::TypeComboText(dialog, kInstallPath, c.folder));
    EXPECT_TRUE(ui_driver::WaitFor([&] {
      return ui_driver::IsVisible(dialog, kInvalidPath) && !ui_driver::IsEnabled(dialog, kAccept);
    }));
    EXPECT_FALSE(ui_driver::IsEnabled(dialog, kBack));
    EXPECT_FALSE(ui_driver::Click(dialog, kAccept));
  }
  EXPECT_EQ(L"This folder cannot be used for the installation.",
            ui_driver::Text(dialog, kInvalidPath));
  Screenshot(dialog, L"options_unusable_folder");

  ASSERT_TRUE(ui_driver::TypeComboText(dialog, kInstallPath, install_folder_.value()));
  ASSERT_TRUE(ui_driver::WaitFor([&] {
    return !ui_driver::IsVisible(dialog, kInvalidPath) && ui_driver::IsEnabled(dialog, kAccept);
  }));

  // The folder browser, cancelled.
  ASSERT_TRUE(ui_driver::Click(dialog, kBrowse));
  const HWND browser = ui_driver::WaitForMessageBox(process->Pid(), dialog);
  ASSERT_TRUE(browser) << Logs();
  ASSERT_TRUE(ui_driver::AnswerMessageBox(browser, IDCANCEL));
  ASSERT_TRUE(ui_driver::WaitForWindowGone(browser));
  EXPECT_TRUE(ui_driver::WaitFor([&] { return ::IsWindowEnabled(dialog) != FALSE; }));
  EXPECT_EQ(install_folder_.value(), ui_driver::ComboEditText(dialog, kInstallPath));
  EXPECT_TRUE(ui_driver::IsEnabled(dialog, kAccept));

  ASSERT_TRUE(ui_driver::Click(dialog, kAccept));
  EXPECT_EQ(0, WaitForExit(process)) << Logs();
  EXPECT_TRUE(Installed(HKEY_LOCAL_MACHINE));
  const base::Value::Dict stats = PostedStatistics();
  const base::Value::List* pages = stats.FindListByDottedPath("ui.page_sequence");
  ASSERT_TRUE(pages && pages->size() >= 2u);
  EXPECT_EQ(5, (*pages)[1].GetDict().FindInt("edited_install_path").value_or(0));
}

// The install folder typed key by key into the options page's field, as a user types it: the window
// hears back about each folder typed so far before the next key comes, and each key still lands at
// the caret; the installation goes where the field says.
TEST_F(InstallerWindowScenarioTest, AFolderTypedKeyByKeyIsTakenAsTyped) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  base::Value::Dict script;
  ScriptBasics(&script);
  ASSERT_TRUE(server_.Script(script));
  base::Process* process = Start(host);
  const HWND dialog = WaitForWindow(*process);
  ASSERT_TRUE(dialog) << Logs();
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsEnabled(dialog, kAccept); }, kWaitMs));
  ASSERT_TRUE(ui_driver::Click(dialog, kOptions));
  ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsVisible(dialog, kInstallPath); }));
  ASSERT_EQ(install_folder_.value(), ui_driver::ComboEditText(dialog, kInstallPath));

  // The window's answer about a folder: the line its log writes when the folder's status is in.
  auto answered = [&](const std::wstring& folder) {
    const std::string line = "Install folder set: " + base::WideToUTF8(folder) + "\n";
    return Logs().find(line) != std::string::npos;
  };
  const std::wstring typed = temp_.GetPath().Append(L"Programs\\Typed Varnu").value();
  // Over the whole field, selected.
  ASSERT_TRUE(ui_driver::SelectText(dialog, kInstallPath, 0, -1));
  for (size_t i = 0; i < typed.size(); ++i) {
    const std::wstring so_far = typed.substr(0, i + 1);
    SCOPED_TRACE(base::WideToUTF8(so_far));
    ASSERT_TRUE(ui_driver::TypeKey(dialog, kInstallPath, typed[i]));
    ASSERT_TRUE(ui_driver::WaitFor(
        [&] { return ui_driver::ComboEditText(dialog, kInstallPath).size() == so_far.size(); }));
    ASSERT_TRUE(ui_driver::WaitFor([&] { return answered(so_far); }, kWaitMs)) << Logs();
    ASSERT_EQ(so_far, ui_driver::ComboEditText(dialog, kInstallPath));
    const int caret = static_cast<int>(so_far.size());
    ASSERT_EQ((ui_driver::TextSelection{caret, caret}),
              ui_driver::EditSelection(dialog, kInstallPath));
  }
  // A selection made in the field stays while the window hears back about the folder.
  ASSERT_TRUE(ui_driver::SelectText(dialog, kInstallPath, 3, 8));
  ASSERT_TRUE(ui_driver::WaitFor([&] {
    return ui_driver::EditSelection(dialog, kInstallPath) == ui_driver::TextSelection{3, 8};
  }));
  ASSERT_TRUE(ui_driver::WaitFor([&] {
    return !ui_driver::IsVisible(dialog, kInvalidPath) && ui_driver::IsEnabled(dialog, kAccept);
  }));
  EXPECT_EQ((ui_driver::TextSelection{3, 8}), ui_driver::EditSelection(dialog, kInstallPath));
  EXPECT_EQ(typed, ui_driver::ComboEditText(dialog, kInstallPath));

  ASSERT_TRUE(ui_driver::Click(dialog, kAccept));
  ASSERT_EQ(0, WaitForExit(process)) << Logs();
  const std::wstring version = base::UTF8ToWide(ProductInfo::GetVersion());
  EXPECT_TRUE(base::PathExists(base::FilePath(typed).Append(version).Append(L"varnu.exe")))
      << Logs();
  EXPECT_FALSE(base::PathExists(install_folder_));
  const base::Value::Dict stats = PostedStatistics();
  const base::Value::List* pages = stats.FindListByDottedPath("ui.page_sequence");
  ASSERT_TRUE(pages && pages->size() >= 2u);
  EXPECT_EQ(static_cast<int>(typed.size()),
            (*pages)[1].GetDict().FindInt("edited_install_path").value_or(0));
}

// From Windows 8 on a program cannot make itself the default browser: the check box is offered only
// before.
TEST_F(InstallerWindowScenarioTest, TheDefaultBrowserBoxIsOfferedBeforeWindows8Only) {
  // Wine presents a Windows version to every program of a file name: a name of this test's own, so
  // that no other test's "installer.exe" running meanwhile sees Windows 7 or 8.
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")),
                                       L"vn_installer_window_version_check.exe");
  base::Value::Dict script;
  ScriptBasics(&script);
  ASSERT_TRUE(server_.Script(script));
  constexpr wchar_t kAppDefaults[] =
      L"Software\\Wine\\AppDefaults\\vn_installer_window_version_check.exe";
  struct RemoveAppDefaults {
    ~RemoveAppDefaults() { base::win::RegKey(HKEY_CURRENT_USER, L"", KEY_ALL_ACCESS).DeleteKey(key); }
    const wchar_t* key;
  } remove_app_defaults{kAppDefaults};
  for (const wchar_t* version : {L"win7", L"win8"}) {
    SCOPED_TRACE(base::WideToUTF8(version));
    ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, kAppDefaults, KEY_ALL_ACCESS)
                                 .WriteValue(L"Version", version));
    base::Process* process = Start(host);
    const HWND dialog = WaitForWindow(*process);
    ASSERT_TRUE(dialog) << Logs();
    ASSERT_TRUE(ui_driver::Click(dialog, kOptions));
    ASSERT_TRUE(ui_driver::WaitFor([&] { return ui_driver::IsVisible(dialog, kInstallPath); }));
    EXPECT_EQ(std::wstring(version) == L"win7", ui_driver::IsVisible(dialog, kDefaultBrowser));
    EXPECT_TRUE(ui_driver::IsVisible(dialog, kShareStats));
    ASSERT_TRUE(ui_driver::Close(dialog));
    const HWND box = ui_driver::WaitForMessageBox(process->Pid(), dialog);
    ASSERT_TRUE(box);
    ASSERT_TRUE(ui_driver::AnswerMessageBox(box, IDYES));
    EXPECT_EQ(1, WaitForExit(process)) << Logs();
  }
}

}  // namespace
