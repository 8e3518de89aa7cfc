// The legacy installer as it ships (the x86_64 build of brenlo.dll, test edition) run by its host
// program as a process: it downloads a stand-in installer from the loopback server, checks its
// signer and version and starts it. The test plays the user: it answers the message box and can
// close the progress dialog.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/start_process.h"
#include "base/values.h"
#include "legacy_installer/host/legacy_preloaded_libraries.h"
#include "tests/dll_planting.h"
#include "tests/http_test_server.h"
#include "tests/scenario_util.h"

namespace {

constexpr char kDownloadPath[] = "/varnu/winxpvista/windows";
constexpr wchar_t kBoxCaption[] = L"Dowloading Windows XP compatible installer";
constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kSecureProtocols[] = L"SecureProtocols";
// The host's name in the tests.
constexpr wchar_t kHostName[] = L"vn_legacy_setup.exe";

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) bytes.append(buffer, read);
  ::CloseHandle(file);
  return bytes;
}

std::wstring Wide(const std::string& utf8) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring out(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], size);
  return out;
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return names;
}

bool CopyInto(const std::wstring& from, const std::wstring& to) {
  return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// A top-level dialog window of process |pid| with |caption|.
HWND FindDialogOf(DWORD pid, const wchar_t* caption) {
  struct Search {
    DWORD pid;
    const wchar_t* caption;
    HWND found;
  } search = {pid, caption, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t text[256] = {};
        wchar_t class_name[64] = {};
        ::GetWindowTextW(window, text, 256);
        ::GetClassNameW(window, class_name, 64);
        if (owner == s->pid && std::wstring(class_name) == L"#32770" &&
            std::wstring(text) == s->caption && ::IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct RunResult {
  DWORD exit_code = 0;
  // The texts of the message boxes the run showed, in order.
  std::vector<std::wstring> boxes;
  // The files in the temporary folder while each box was shown.
  std::vector<std::vector<std::wstring>> files_at_boxes;
};

class LegacyInstallerScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available()) << "run beside tests/http_test_server.py";
    ASSERT_TRUE(server_.Reset());
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    for (unsigned n = ::GetTickCount();; ++n) {
      work_ = std::wstring(temp) + L"legacy_scenario" + std::to_wstring(n);
      if (::CreateDirectoryW(work_.c_str(), nullptr)) break;
    }
    work_ += L"\\";
    temp_ = work_ + L"temp\\";
    ASSERT_TRUE(::CreateDirectoryW(temp_.c_str(), nullptr));
    host_ = work_ + kHostName;
    record_ = work_ + L"record.txt";
    const std::wstring edition = ProgramFolder() + L"editions\\legacy_test\\";
    ASSERT_TRUE(CopyInto(edition + L"legacy_installer.exe", host_));
    ASSERT_TRUE(CopyInto(edition + L"brenlo.dll", work_ + L"brenlo.dll"));
    SetVariable(L"VN_TEST_LEGACY_DOWNLOAD_URL", server_.Url(kDownloadPath));
    SetVariable(L"VN_TEST_LEGACY_RECORD", record_);
    SetVariable(L"TMP", temp_.substr(0, temp_.size() - 1));
    SetVariable(L"TEMP", temp_.substr(0, temp_.size() - 1));
    // TLS 1.0 on, so that the host runs through (the setting is put back afterwards).
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0,
                                               KEY_READ | KEY_SET_VALUE, nullptr,
                                               &internet_settings_, nullptr));
    DWORD size = sizeof(saved_protocols_);
    DWORD type = 0;
    had_protocols_ = ::RegQueryValueExW(internet_settings_, kSecureProtocols, nullptr, &type,
                                        reinterpret_cast<BYTE*>(&saved_protocols_),
                                        &size) == ERROR_SUCCESS &&
                     type == REG_DWORD;
    SetSecureProtocols(0xA80);
  }

  void SetSecureProtocols(DWORD value) {
    ::RegSetValueExW(internet_settings_, kSecureProtocols, 0, REG_DWORD,
                     reinterpret_cast<BYTE*>(&value), sizeof(value));
  }
  DWORD SecureProtocols() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    ::RegQueryValueExW(internet_settings_, kSecureProtocols, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&value), &size);
    return value;
  }

  void TearDown() override {
    if (internet_settings_) {
      if (had_protocols_)
        SetSecureProtocols(saved_protocols_);
      else
        ::RegDeleteValueW(internet_settings_, kSecureProtocols);
      ::RegCloseKey(internet_settings_);
    }
    for (auto it = saved_variables_.rbegin(); it != saved_variables_.rend(); ++it)
      ::SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    for (const std::wstring& name : FilesIn(temp_)) ::DeleteFileW((temp_ + name).c_str());
    ::RemoveDirectoryW(temp_.c_str());
    for (const std::wstring& name : FilesIn(work_)) ::DeleteFileW((work_ + name).c_str());
    ::RemoveDirectoryW(work_.c_str());
  }

  // Set for the host and what it starts; put back after the test.
  void SetVariable(const std::wstring& name, const std::wstring& value) {
    wchar_t old[4096];
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), old, 4096);
    saved_variables_.emplace_back(
        name, length ? std::optional<std::wstring>(std::wstring(old, length)) : std::nullopt);
    ::SetEnvironmentVariableW(name.c_str(), value.c_str());
  }

  // The installer that the server hands out: one of the signed test files.
  void Serve(const std::wstring& signed_file) {
    const std::string bytes = ReadBytes(ProgramFolder() + L"testdata\\legacy_signing\\" + signed_file);
    ASSERT_FALSE(bytes.empty()) << "missing " << std::string(signed_file.begin(), signed_file.end());
    base::Value::Dict script;
    script.Set(kDownloadPath, TestHttpServer::BinaryReply(200, bytes));
    ASSERT_TRUE(server_.Script(script));
  }

  std::wstring HostCommandLine() const { return L"\"" + host_ + L"\" --some-switch=1"; }

  // Runs the host to its end, pressing OK in every message box it shows. |while_running| is
  // called with the host's process id until it returns true.
  RunResult Run(bool (*while_running)(DWORD pid) = nullptr) {
    RunResult result;
    std::wstring command_line = HostCommandLine();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(base::test::StartProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &process));
    if (!process.hProcess) return result;
    const DWORD deadline = ::GetTickCount() + 60000;
    bool hook_done = while_running == nullptr;
    while (::WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
      if (static_cast<LONG>(::GetTickCount() - deadline) > 0) {
        ADD_FAILURE() << "the host did not end";
        ::TerminateProcess(process.hProcess, 99);
        break;
      }
      if (!hook_done) hook_done = while_running(process.dwProcessId);
      HWND box = FindDialogOf(process.dwProcessId, kBoxCaption);
      if (!box) continue;
      wchar_t text[256] = {};
      ::GetDlgItemTextW(box, 0xFFFF, text, 256);  // the message box's text control
      result.boxes.push_back(text);
      result.files_at_boxes.push_back(FilesIn(temp_));
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      // Until this box has gone.
      for (int i = 0; i < 100 && ::IsWindow(box); ++i) ::Sleep(20);
    }
    ::GetExitCodeProcess(process.hProcess, &result.exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
  }

  TestHttpServer server_;
  std::wstring work_;
  std::wstring temp_;
  std::wstring host_;
  std::wstring record_;
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_variables_;
  HKEY internet_settings_ = nullptr;
  bool had_protocols_ = false;
  DWORD saved_protocols_ = 0;
};

TEST_F(LegacyInstallerScenario, DownloadsChecksAndStartsTheInstallerWithTheHostsCommandLine) {
  Serve(L"expected.exe");
  const RunResult result = Run();
  EXPECT_EQ(0u, result.exit_code);
  EXPECT_TRUE(result.boxes.empty());
  const std::wstring target = temp_ + L"vn_legacy_setup xp.exe";
  EXPECT_EQ(L"\"" + target + L"\" " + HostCommandLine() +
                L" --tracking-data-source-executable=\"" + host_ + L"\"",
            Wide(ReadBytes(record_)));
  EXPECT_TRUE(FilesIn(temp_).empty());
  base::Value::List requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("Varnu NetInstaller/XP",
            *requests[0].GetDict().FindStringByDottedPath("headers.user-agent"));
}

TEST_F(LegacyInstallerScenario, TakenTargetNamesAreLeftAlone) {
  Serve(L"expected.exe");
  for (const wchar_t* name : {L"vn_legacy_setup xp.exe", L"vn_legacy_setup xp (1).exe"}) {
    HANDLE file = ::CreateFileW((temp_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ::WriteFile(file, "someone else's", 14, &written, nullptr);
    ::CloseHandle(file);
  }
  const RunResult result = Run();
  EXPECT_EQ(0u, result.exit_code);
  EXPECT_EQ(0u, Wide(ReadBytes(record_)).rfind(L"\"" + temp_ + L"vn_legacy_setup xp (2).exe\" "));
  EXPECT_EQ("someone else's", ReadBytes(temp_ + L"vn_legacy_setup xp.exe"));
  EXPECT_EQ("someone else's", ReadBytes(temp_ + L"vn_legacy_setup xp (1).exe"));
  EXPECT_FALSE(Exists(temp_ + L"vn_legacy_setup xp (2).exe"));
}

struct FailureCase {
  const char* name;
  const wchar_t* served;   // signed test file, or null for the script below
  const char* status;      // a status without the file ("404"), or a redirect ("redirect")
  const wchar_t* version;  // what the installer says its version is
  bool message = true;     // "Download failed" is shown
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LegacyInstallerFailures : public LegacyInstallerScenario,
                                public testing::WithParamInterface<FailureCase> {};

TEST_P(LegacyInstallerFailures, StartNothingAndLeaveNoFile) {
  const FailureCase& c = GetParam();
  if (c.served) {
    Serve(c.served);
  } else {
    const std::string status = c.status;
    base::Value::List replies;
    if (status == "redirect_on_resume") {
      // The first answer ends early; the resumed request is sent elsewhere.
      const std::string bytes =
          ReadBytes(ProgramFolder() + L"testdata\\legacy_signing\\expected.exe");
      base::Value::Dict short_body = TestHttpServer::BinaryReply(200, bytes);
      short_body.Set("close_after", 1000);
      replies.Append(std::move(short_body));
    }
    base::Value::Dict reply = TestHttpServer::Reply(status == "404" ? 404 : 302);
    if (status != "404") {
      base::Value::Dict headers;
      headers.Set("Location", "http://127.0.0.2:" + std::to_string(server_.port()) + "/x");
      reply.Set("headers", std::move(headers));
    }
    replies.Append(std::move(reply));
    base::Value::Dict script;
    script.Set(kDownloadPath, std::move(replies));
    ASSERT_TRUE(server_.Script(script));
  }
  if (c.version) SetVariable(L"VN_TEST_LEGACY_VERSION", c.version);
  const RunResult result = Run();
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(c.message ? std::vector<std::wstring>{L"Download failed"} : std::vector<std::wstring>{},
            result.boxes);
  // Gone already while the message waits for the user.
  for (const std::vector<std::wstring>& files : result.files_at_boxes) EXPECT_TRUE(files.empty());
  EXPECT_FALSE(Exists(record_));
  EXPECT_TRUE(FilesIn(temp_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyInstallerFailures,
    testing::Values(FailureCase{"other_firm", L"other.exe", nullptr, nullptr},
                    FailureCase{"nested_with_a_flipped_byte", L"nested_flipped.exe", nullptr, nullptr},
                    FailureCase{"unsigned", L"unsigned.exe", nullptr, nullptr},
                    FailureCase{"tampered", L"tampered.exe", nullptr, nullptr},
                    FailureCase{"not_found", nullptr, "404", nullptr},
                    // The redirect is refused while the first request is sent: the download does not start, which
                    // ends the run without a message.
                    FailureCase{"redirect_elsewhere", nullptr, "redirect", nullptr, false},
                    FailureCase{"redirect_elsewhere_on_resume", nullptr, "redirect_on_resume",
                                nullptr},
                    FailureCase{"patch_too_old", L"expected.exe", nullptr, L"1550.39"},
                    FailureCase{"other_build", L"expected.exe", nullptr, L"1551.40"},
                    FailureCase{"one_number", L"expected.exe", nullptr, L"1550"},
                    FailureCase{"letter", L"expected.exe", nullptr, L"N"},
                    FailureCase{"zero_first", L"expected.exe", nullptr, L"0.x"},
                    FailureCase{"plus_sign", L"expected.exe", nullptr, L"+1.2"},
                    FailureCase{"no_numbers", L"expected.exe", nullptr, L"a.b"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(LegacyInstallerScenario, AcceptsTheExpectedFirmNestedInAnotherFirmsSignature) {
  Serve(L"other_nested_expected.exe");
  const RunResult result = Run();
  EXPECT_EQ(0u, result.exit_code);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_TRUE(Exists(record_));
}

TEST_F(LegacyInstallerScenario, VersionProbeThatFailsEndsTheRunWithoutAMessage) {
  Serve(L"expected.exe");
  SetVariable(L"VN_TEST_LEGACY_PROBE_EXIT", L"1");
  const RunResult result = Run();
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_FALSE(Exists(record_));
  EXPECT_TRUE(FilesIn(temp_).empty());
}

TEST_F(LegacyInstallerScenario, ClosingTheProgressDialogEndsTheDownload) {
  // Busy: the downloader waits six seconds before it looks at the next answer, with the dialog
  // responsive meanwhile.
  base::Value::Dict busy = TestHttpServer::Reply(503);
  busy.Set("repeat", 100);
  base::Value::List replies;
  replies.Append(std::move(busy));
  base::Value::Dict script;
  script.Set(kDownloadPath, std::move(replies));
  ASSERT_TRUE(server_.Script(script));
  const RunResult result = Run([](DWORD pid) {
    HWND dialog = FindDialogOf(pid, L"Varnu");
    if (!dialog) return false;
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(std::vector<std::wstring>{L"Download failed"}, result.boxes);
  EXPECT_FALSE(Exists(record_));
  EXPECT_TRUE(FilesIn(temp_).empty());
}

// A server that sends without end keeps the next task of the download always waiting: closing the
// dialog still ends the run, and the file is gone before the message shows.
TEST_F(LegacyInstallerScenario, ClosingTheProgressDialogEndsAnEndlessDownload) {
  base::Value::Dict endless = TestHttpServer::BinaryReply(200, std::string(65536, 'x'));
  endless.Set("endless", true);
  endless.Set("no_content_length", true);
  base::Value::List replies;
  replies.Append(std::move(endless));
  base::Value::Dict script;
  script.Set(kDownloadPath, std::move(replies));
  ASSERT_TRUE(server_.Script(script));
  static std::wstring* temp = nullptr;
  temp = &temp_;
  const RunResult result = Run([](DWORD pid) {
    HWND dialog = FindDialogOf(pid, L"Varnu");
    // Once the download is on its way.
    if (!dialog || FilesIn(*temp).empty()) return false;
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(std::vector<std::wstring>{L"Download failed"}, result.boxes);
  ASSERT_EQ(1u, result.files_at_boxes.size());
  EXPECT_TRUE(result.files_at_boxes[0].empty());
  EXPECT_FALSE(Exists(record_));
  EXPECT_TRUE(FilesIn(temp_).empty());
}

// The scenarios hold the prefix_registry lock: they change the user's Internet settings.
// A server whose reply's head never ends, as fast as the host reads it: closing the dialog ends
// the run with the message while the request is still being read, and the host then exits with
// its failure, however long the server goes on.
TEST_F(LegacyInstallerScenario, ClosingTheProgressDialogEndsARunWhoseReplyHeadNeverEnds) {
  base::Value::Dict endless_head;
  endless_head.Set("endless_head", true);
  endless_head.Set("head_line_ms", 0);
  base::Value::List replies;
  replies.Append(std::move(endless_head));
  base::Value::Dict script;
  script.Set(kDownloadPath, std::move(replies));
  ASSERT_TRUE(server_.Script(script));
  static TestHttpServer* server = nullptr;
  server = &server_;
  const RunResult result = Run([](DWORD pid) {
    HWND dialog = FindDialogOf(pid, L"Varnu");
    // Once the head is on its way.
    if (!dialog || server->Requests().empty()) return false;
    ::Sleep(500);
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_EQ(std::vector<std::wstring>{L"Download failed"}, result.boxes);
  EXPECT_FALSE(Exists(record_));
  EXPECT_TRUE(FilesIn(temp_).empty());
}

TEST_F(LegacyInstallerScenario, TurnsTls10OnAndRestartsTheHost) {
  SetSecureProtocols(0x28);
  Serve(L"expected.exe");
  const RunResult result = Run();
  EXPECT_EQ(1u, result.exit_code);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_EQ(0xA8u, SecureProtocols());
  // The host started again with its own command line goes on where the first one stopped.
  for (int i = 0; i < 600 && (!Exists(record_) || !FilesIn(temp_).empty()); ++i) ::Sleep(50);
  EXPECT_EQ(L"\"" + temp_ + L"vn_legacy_setup xp.exe\" " + HostCommandLine() +
                L" --tracking-data-source-executable=\"" + host_ + L"\"",
            Wide(ReadBytes(record_)));
  EXPECT_TRUE(FilesIn(temp_).empty());
  EXPECT_EQ(1u, server_.Requests().size());
}

// A host build and the name it is downloaded under (one name per case: the planted load order is
// kept per program name).
struct LegacyHostCase {
  const char* edition;
  const wchar_t* downloaded_name;
  // The host as XP runs it: planted against XP's known DLLs, which are fewer.
  bool xp;
};

void PrintTo(const LegacyHostCase& host, std::ostream* os) { *os << host.edition; }

class LegacyHostPlantingTest : public LegacyInstallerScenario,
                               public testing::WithParamInterface<LegacyHostCase> {};

// XP looks in the program's folder first for every library that is not a known DLL, and its loader
// cannot be told otherwise: imitated with Wine's "native,builtin" order for the planted names and the
// host build that takes SetDefaultDllDirectories for missing. A whole run (download, signer check,
// version probe, start) runs no library planted beside the host.
TEST_P(LegacyHostPlantingTest, NoLibraryBesideTheHostRuns) {
  const base::FilePath folder(work_);
  const base::FilePath markers = folder.Append(L"markers");
  ASSERT_TRUE(base::CreateDirectory(markers));
  scenario::PlantedFolder planted(folder, markers);
  const base::FilePath edition = scenario::EditionDir(GetParam().edition);
  const base::FilePath brenlo = scenario::EditionDir("legacy_test").Append(L"brenlo.dll");
  host_ = folder.Append(GetParam().downloaded_name).value();
  planted.Add(edition.Append(L"legacy_installer.exe"), GetParam().downloaded_name);
  // Every name the host loads first, and those that a run was seen to load from beside the host
  // before the host did: imm32, which user32 loads by name when it starts.
  std::set<std::wstring> names(std::begin(kLegacyPreloadedLibraries),
                               std::end(kLegacyPreloadedLibraries));
  names.insert(L"imm32.dll");
  // What brenlo loads by full path when it needs it.
  names.insert({L"wininet.dll", L"wintrust.dll", L"crypt32.dll"});
  for (const base::FilePath& program : {edition.Append(L"legacy_installer.exe"), brenlo}) {
    const std::set<std::wstring> imported = scenario::ImportedLibraries(program);
    names.insert(imported.begin(), imported.end());
  }
  const std::set<std::wstring> known =
      GetParam().xp ? scenario::KnownDllsOfXp() : scenario::KnownDlls();
  std::erase_if(names, [&known](const std::wstring& name) { return known.count(name) > 0; });
  planted.Plant(names, known);

  // The control: loaded by bare name, every planted copy runs.
  planted.Add(scenario::BinDir().Append(L"test_library_loader.exe"));
  const scenario::RunResult control = scenario::Run(
      folder.Append(L"test_library_loader.exe"),
      std::vector<std::wstring>(planted.planted().begin(), planted.planted().end()),
      planted.Options());
  EXPECT_TRUE(control.launched);
  const std::set<std::wstring> control_ran = planted.TakeRanLibraries();
  EXPECT_EQ(planted.planted(), control_ran)
      << "planted but did not run: " << scenario::NamesOnlyIn(planted.planted(), control_ran)
      << "; ran but not planted: " << scenario::NamesOnlyIn(control_ran, planted.planted())
      << "\n" << control.output;

  Serve(L"expected.exe");
  SetVariable(L"VN_TEST_MARKER_DIR", markers.value());
  const RunResult result = Run();
  EXPECT_EQ(0u, result.exit_code);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_TRUE(Exists(record_));
  std::string ran;
  for (const std::wstring& name : planted.TakeRanLibraries()) ran += std::string(name.begin(), name.end()) + " ";
  EXPECT_EQ("", ran);
  ASSERT_TRUE(base::DeletePathRecursively(markers));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LegacyHostPlantingTest,
    testing::Values(
        // The shipping host where the loader can keep its folder out of the search.
        LegacyHostCase{"legacy_test", L"vn_legacy_planting.exe", false},
        // The host as on XP.
        LegacyHostCase{"legacy_test_unrestricted", L"vn_legacy_xp_planting.exe", true}),
    [](const testing::TestParamInfo<LegacyHostCase>& info) {
      return std::string(info.param.edition);
    });

}  // namespace
