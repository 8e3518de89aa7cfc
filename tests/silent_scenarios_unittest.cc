// The host program run with "--silent", as a user's script runs it: the package from its own payload
// or from the loopback package server, installed by the real backend into the prefix, and the
// statistics posted to the loopback statistics server. The installations write the prefix's own
// registry: every case takes away what it wrote.

#include <windows.h>

#include <bcrypt.h>

#include <chrono>
#include <map>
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

namespace {

constexpr std::chrono::milliseconds kRunTimeout{120000};
constexpr char kStatsPath[] = "/stats";
constexpr char kPackageServerPath[] = "/netinstaller/Stable";
constexpr char kInstallerPath[] = "/download/varnu_full.exe";
constexpr char kOverridesPath[] = "/prefs";
constexpr char kOverrides[] = R"({"browser":{"welcome_page":"https://example.test/"}})";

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

// |image| whose security directory says that the certificate table begins past the end of the
// file: a damaged download, which the installer cannot read as a whole executable.
std::string WithCertificateTablePastTheEnd(std::string image) {
  const uint32_t pe = *reinterpret_cast<const uint32_t*>(image.data() + 60);
  const uint16_t machine = *reinterpret_cast<const uint16_t*>(image.data() + pe + 4);
  const size_t directory = pe + (machine == 0x14c ? 152 : 168);
  const uint32_t offset = static_cast<uint32_t>(image.size()) + 4096;
  const uint32_t size = 16;
  image.replace(directory, 4, reinterpret_cast<const char*>(&offset), 4);
  image.replace(directory + 4, 4, reinterpret_cast<const char*>(&size), 4);
  return image;
}

class SilentScenarioTest : public testing::Test {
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
    backend_scenario::RemoveRegistration();
    backend_scenario::RemoveShortcuts();
    ASSERT_EQ(ERROR_SUCCESS,
              base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_ALL_ACCESS)
                  .WriteValue(L"Last Stable Install Path", L"D:\\Earlier\\"));
    last_install_path_ = backend_scenario::LastInstallPath();
  }

  void TearDown() override {
    backend_scenario::RemoveRegistration();
    backend_scenario::RemoveShortcuts();
  }

  static base::FilePath FullInstallerDir() {
    return scenario::BinDir().Append(L"testdata\\full_installer");
  }

  // |file_bytes| as the host program in |host_|, with the engine beside it.
  base::FilePath MakeHost(const std::string& file_bytes) {
    const base::FilePath host = host_.Append(L"installer.exe");
    EXPECT_TRUE(base::WriteFile(host, file_bytes));
    EXPECT_TRUE(base::CopyFile(FullInstallerDir().Append(L"palvert.dll"),
                               host_.Append(L"palvert.dll")));
    return host;
  }

  // Runs |host| silently with the loopback servers and the switches of |extra|; the exit code, or
  // -1 when it did not end in time (it is ended then).
  int RunSilently(const base::FilePath& host,
                  const std::vector<std::pair<std::string, std::string>>& extra = {},
                  const std::map<std::wstring, std::wstring>& environment = {}) {
    base::CommandLine command_line(host);
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchPath("installfolder", install_folder_);
    command_line.AppendSwitchPath("temp-folder", downloads_);
    // The allowed hosts of the statistics upload name the loopback server "localhost".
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
    options.environment = environment;
    options.environment[L"TMP"] = logs_.value();
    options.environment[L"TEMP"] = logs_.value();
    base::Process process = base::test::StartProcess(command_line, options);
    if (!process.IsValid()) return -2;
    int exit_code = -1;
    if (!process.WaitForExitWithTimeout(kRunTimeout, &exit_code)) {
      process.Terminate(1, true);
      return -1;
    }
    return exit_code;
  }

  // The logs of every installer process of the case.
  std::string Logs() const {
    std::string all;
    // A pattern would keep the walk out of the "<product> Installer" folder.
    base::FileEnumerator logs(logs_, true, base::FileEnumerator::FILES);
    for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next()) {
      if (!base::EndsWith(log.value(), L".log", base::CompareCase::INSENSITIVE_ASCII)) continue;
      std::string text;
      base::ReadFileToString(log, &text);
      all += "---- " + base::WideToUTF8(log.BaseName().value()) + "\n" + text;
    }
    return all;
  }

  // The requests that reached |path|.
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
    EXPECT_EQ("POST", *posts[0].FindString("method"));
    std::optional<base::Value> stats = base::JSONReader::Read(BodyOf(posts[0]));
    EXPECT_TRUE(stats && stats->is_dict()) << BodyOf(posts[0]);
    return stats && stats->is_dict() ? std::move(stats->GetDict()) : base::Value::Dict();
  }

  // The installation of the sample package is complete: the browser and its resources, the root
  // files, the default-preference overrides (unless |overrides| is false: none), the Uninstall entry
  // in |hive| and the remembered folder.
  void ExpectInstalled(HKEY hive, bool overrides = true) {
    const base::FilePath version_folder =
        install_folder_.Append(base::UTF8ToWide(ProductInfo::GetVersion()));
    for (const wchar_t* name : {L"varnu.exe", L"installer.exe", L"palvert.dll",
                                L"resources\\locales\\en-US.pak", L"resources\\empty.dat"}) {
      EXPECT_TRUE(base::PathExists(version_folder.Append(name))) << name;
    }
    EXPECT_TRUE(base::PathExists(install_folder_.Append(L"launcher.exe")));
    std::string overrides_text;
    EXPECT_EQ(overrides, base::ReadFileToString(install_folder_.Append(L"pref_default_overrides"),
                                                &overrides_text))
        << Logs();
    if (overrides) {
      EXPECT_EQ(kOverrides, overrides_text);
    }
    base::win::RegKey uninstall;
    ASSERT_EQ(ERROR_SUCCESS,
              uninstall.Open(hive,
                             (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                              base::UTF8ToWide(ProductInfo::GetVersion()))
                                 .c_str(),
                             KEY_READ | KEY_WOW64_32KEY))
        << Logs();
    std::wstring location;
    ASSERT_EQ(ERROR_SUCCESS, uninstall.ReadValue(L"InstallLocation", &location));
    EXPECT_EQ(install_folder_.value(), location);
    EXPECT_EQ(base::WideToUTF8(install_folder_.value()) + "\\", backend_scenario::LastInstallPath());
  }

  // The keys every upload carries, with their types, and the outcome.
  static void ExpectStatistics(const base::Value::Dict& stats, const char* payload_type,
                               int success) {
    const char* kTexts[] = {"version", "stream", "product", "os.name", "installer_start_time.time",
                            "stats_sending_time.time", "payload_type", "command_line_args"};
    for (const char* key : kTexts)
      EXPECT_NE(nullptr, stats.FindStringByDottedPath(key)) << key;
    const char* kIntegers[] = {"os.version.major", "installer_start_time.elapsed",
                               "stats_sending_time.elapsed", "installation_success"};
    for (const char* key : kIntegers)
      EXPECT_TRUE(stats.FindIntByDottedPath(key).has_value()) << key;
    EXPECT_EQ(payload_type, *stats.FindString("payload_type"));
    EXPECT_EQ(success, stats.FindInt("installation_success").value_or(-1));
  }

  // The package server's answer that names |full_installer| as served here; |reply| may carry
  // further keys.
  std::string PackageServerReply(const std::string& full_installer, base::Value::Dict reply = {}) {
    reply.Set("installer", base::WideToUTF8(server_.Url(std::string_view(kInstallerPath))));
    reply.Set("installer_checksum", Sha256Hex(full_installer));
    std::string reply_json;
    EXPECT_TRUE(base::JSONWriter::Write(base::Value(std::move(reply)), &reply_json));
    return reply_json;
  }

  // Scripts the server: the package server's |reply_json|, the package's answer (or answers, in
  // turn), and statistics and overrides that are taken; |script| may hold further paths.
  bool ServePackage(const std::string& reply_json, base::Value package,
                    base::Value::Dict script = {}) {
    script.Set(kPackageServerPath, TestHttpServer::Reply(200, reply_json));
    script.Set(kInstallerPath, std::move(package));
    script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
    script.Set(kOverridesPath, TestHttpServer::Reply(200, kOverrides));
    return server_.Script(script);
  }

  TestHttpServer server_;
  base::ScopedTempDir temp_;
  base::FilePath host_;
  base::FilePath install_folder_;
  base::FilePath downloads_;
  base::FilePath logs_;
  std::string last_install_path_;
};

TEST_F(SilentScenarioTest, InstallsTheFullPackageOfItsOwnPayload) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  base::Value::Dict script;
  script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
  script.Set(kOverridesPath, TestHttpServer::Reply(200, kOverrides));
  ASSERT_TRUE(server_.Script(script));
  // The prefix's user is an administrator: by default the installation is for all users.
  ASSERT_EQ(0, RunSilently(host)) << Logs();
  ExpectInstalled(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(RequestsTo(kPackageServerPath).empty());

  const base::Value::Dict stats = PostedStatistics();
  ExpectStatistics(stats, "full_package", 1);
  EXPECT_EQ(nullptr, stats.Find("failure_reason"));
  // No tracking data in the payload nor in the install folder.
  EXPECT_EQ("", *stats.FindString("tracking_data"));
  const base::Value::List* fetches = stats.FindList("fetches");
  ASSERT_TRUE(fetches && fetches->size() == 1u);
  EXPECT_EQ("package_ready", *(*fetches)[0].GetDict().FindString("result"));
  // The fetcher's folders go with it, and the emptied download folder with the run.
  EXPECT_FALSE(base::PathExists(downloads_.Append(L"Varnu Installer")));
  base::FileEnumerator left(downloads_.Append(L"Varnu Installer"), false,
                            base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  std::vector<std::wstring> names;
  for (base::FilePath path = left.Next(); !path.empty(); path = left.Next())
    names.push_back(path.BaseName().value());
  EXPECT_EQ(std::vector<std::wstring>{}, names);
}

TEST_F(SilentScenarioTest, InstallsThePackageOfThePackageServer) {
  const std::string tracking_data = base::Base64Encode(R"({"uuid":"silent-1","campaign":"e2e"})");
  const base::FilePath host = MakeHost(WithPayload(
      ReadFile(scenario::EditionDir("varnu").Append(L"installer.exe")), tracking_data));
  const std::string full_installer = ReadFile(FullInstallerDir().Append(L"installer.exe"));
  // The first answer breaks off in the middle of the body; the next honours the Range.
  // With a strong validator, without which a resume would start over.
  base::Value::Dict whole = TestHttpServer::BinaryReply(200, full_installer);
  whole.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
  base::Value::Dict dropped = whole.Clone();
  // It ends cleanly at a known byte: a reset could lose what was still on its way.
  dropped.Set("close_after", static_cast<int>(full_installer.size() / 2));
  base::Value::List package_replies;
  package_replies.Append(std::move(dropped));
  package_replies.Append(std::move(whole));
  ASSERT_TRUE(ServePackage(PackageServerReply(full_installer),
                           base::Value(std::move(package_replies))));

  // For the current user only, as a user's script may ask.
  ASSERT_EQ(0, RunSilently(host, {{"allusers", "0"}})) << Logs();
  ExpectInstalled(HKEY_CURRENT_USER);

  const std::vector<base::Value::Dict> asked = RequestsTo(kPackageServerPath);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("POST", *asked[0].FindString("method"));
  EXPECT_EQ(tracking_data, BodyOf(asked[0]));
  const std::vector<base::Value::Dict> downloads = RequestsTo(kInstallerPath);
  ASSERT_EQ(2u, downloads.size()) << Logs();
  EXPECT_EQ(nullptr, downloads[0].FindDict("headers")->FindString("range"));
  const std::string* range = downloads[1].FindDict("headers")->FindString("range");
  ASSERT_NE(nullptr, range);
  EXPECT_TRUE(base::StartsWith(*range, "bytes=")) << *range;
  EXPECT_EQ("bytes=" + std::to_string(full_installer.size() / 2) + "-", *range);

  const base::Value::Dict stats = PostedStatistics();
  ExpectStatistics(stats, "tracking_data", 1);
  EXPECT_EQ(tracking_data, *stats.FindString("tracking_data"));
  EXPECT_EQ(base::WideToUTF8(server_.Url(std::string_view(kInstallerPath))),
            *stats.FindString("download_url"));
  EXPECT_TRUE(stats.FindInt("wininet_retries").has_value());
  const base::Value::List* fetches = stats.FindList("fetches");
  ASSERT_TRUE(fetches && fetches->size() == 1u);
  const base::Value::Dict& fetch = (*fetches)[0].GetDict();
  EXPECT_EQ("package_ready", *fetch.FindString("result"));
  EXPECT_EQ(ProductInfo::GetInternalVersion(), *fetch.FindString("internal_version"));
  EXPECT_EQ(ProductInfo::GetStreamName(), *fetch.FindString("stream"));
  // The installation id of the tracking data reached the backend.
  EXPECT_NE(std::string::npos, Logs().find("niuid:silent-1"));
}

// A steady line to a server without range support (no validator, every answer the whole file from
// its first byte) that stalls twice, early and late, in every attempt: each start over sends the
// file again, and sending it again after the second stall takes longer than the budget without
// progress. The download completes in the first attempt and the package installs. The test edition
// takes short figures: the lowest rate 4 KiB in 0.8 s, a budget of 2.9 s.
TEST_F(SilentScenarioTest, APackageSentAgainAfterTwoStallsWithoutRangesInstalls) {
  const std::string tracking_data = base::Base64Encode(R"({"uuid":"restarts-1"})");
  const base::FilePath edition = scenario::EditionDir("varnu_test_facts");
  const base::FilePath host =
      MakeHost(WithPayload(ReadFile(edition.Append(L"installer.exe")), tracking_data));
  ASSERT_TRUE(base::CopyFile(edition.Append(L"palvert.dll"), host_.Append(L"palvert.dll")));
  const std::string full_installer = ReadFile(FullInstallerDir().Append(L"installer.exe"));
  const int size = static_cast<int>(full_installer.size());
  constexpr int kEarly = 64 * 1024;
  ASSERT_GT(size, 4 * kEarly);
  // The whole file in about 4 s, in 32 pieces, far above the lowest rate: what the second start over
  // sends again takes longer than the budget.
  auto answer = [&](bool steady, int stall_at) {
    base::Value::Dict r = TestHttpServer::BinaryReply(200, full_installer);
    r.Set("range", "ignore");
    if (steady) {
      r.Set("drip_bytes", size / 32 + 1);
      r.Set("drip_ms", 125);
    }
    if (stall_at) {
      r.Set("stall_at", stall_at);
      r.Set("forever", true);
    }
    return r;
  };
  // Every attempt meets both stalls.
  base::Value::List package_replies;
  for (int attempt = 0; attempt < 3; ++attempt) {
    package_replies.Append(answer(false, kEarly));
    package_replies.Append(answer(true, size - kEarly));
    package_replies.Append(answer(true, 0));
  }
  ASSERT_TRUE(ServePackage(PackageServerReply(full_installer),
                           base::Value(std::move(package_replies))));

  ASSERT_EQ(0, RunSilently(host, {{"allusers", "0"}},
                           {{L"VN_TEST_NETWORK_SETTINGS",
                             L"receive_ms=800;min_transfer_bytes=4096;min_transfer_window_ms=800;"
                             L"retries=20;retry_delay_ms=100;overrides_limit_ms=2000"}}))
      << Logs();
  ExpectInstalled(HKEY_CURRENT_USER);
  const std::vector<base::Value::Dict> downloads = RequestsTo(kInstallerPath);
  ASSERT_EQ(3u, downloads.size()) << Logs();
  for (size_t i = 1; i < downloads.size(); ++i) {
    const std::string* range = downloads[i].FindDict("headers")->FindString("range");
    EXPECT_EQ("bytes=0-", range ? *range : "") << i;
  }
  const base::Value::Dict stats = PostedStatistics();
  const base::Value::List* fetches = stats.FindList("fetches");
  ASSERT_TRUE(fetches && fetches->size() == 1u);
  EXPECT_EQ("package_ready", *(*fetches)[0].GetDict().FindString("result"));
}

// An overrides server that takes the connection and never answers does not hold the installation:
// after the fetch's limit it goes on without overrides. The test edition of the engine takes a short
// limit, and a receive time-out far beyond it, so that only the limit can end the wait.
TEST_F(SilentScenarioTest, OverridesThatNeverComeDoNotHoldTheInstallation) {
  const base::FilePath host = MakeHost(ReadFile(FullInstallerDir().Append(L"installer.exe")));
  ASSERT_TRUE(base::CopyFile(scenario::EditionDir("varnu_test_facts").Append(L"palvert.dll"),
                             host_.Append(L"palvert.dll")));
  base::Value::Dict never = TestHttpServer::NoAnswerReply();
  never.Set("forever", true);
  base::Value::Dict script;
  script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
  script.Set(kOverridesPath, std::move(never));
  ASSERT_TRUE(server_.Script(script));

  ASSERT_EQ(0, RunSilently(host, {},
                           {{L"VN_TEST_NETWORK_SETTINGS",
                             L"receive_ms=600000;overrides_limit_ms=2000"}}))
      << Logs();
  ExpectInstalled(HKEY_LOCAL_MACHINE, /*overrides=*/false);
  EXPECT_EQ(1u, RequestsTo(kOverridesPath).size());
  EXPECT_NE(std::string::npos, Logs().find("Failed fetching default prefs overrides")) << Logs();
  ExpectStatistics(PostedStatistics(), "full_package", 1);
}

// The package server names the additional files and their names: none of them takes the place of a
// file of the package, whose checksum, signer and version were checked. Those records are skipped;
// a partner file of a name of its own is installed beside the package's files.
TEST_F(SilentScenarioTest, PartnerFilesNeverReplaceThePackagesOwnFiles) {
  const base::FilePath host =
      MakeHost(ReadFile(scenario::EditionDir("varnu").Append(L"installer.exe")));
  const std::string full_installer = ReadFile(FullInstallerDir().Append(L"installer.exe"));
  const std::string package_browser =
      ReadFile(scenario::BinDir().Append(L"testdata\\sample_package\\varnu.exe"));
  constexpr char kForged[] = "MZ: sixty bytes of a program that the package never carried.";
  constexpr char kPartnerFile[] = "partner content of its own";
  base::Value::List components;
  const auto add = [this, &components](const std::string& name, const std::string& bytes,
                                       base::Value::Dict* script) {
    const std::string path = "/partner/" + std::to_string(components.size());
    base::Value::Dict record;
    record.Set("type", "partner_content");
    record.Set("location", base::WideToUTF8(server_.Url(std::string_view(path))));
    record.Set("archive", false);
    record.Set("checksum", Sha256Hex(bytes));
    record.Set("filename", name);
    components.Append(std::move(record));
    script->Set(path, TestHttpServer::BinaryReply(200, bytes));
  };
  base::Value::Dict script;
  // The branding's executable, in another case too, the engine, the host, the launcher, the lists,
  // and a payload file that the package already holds.
  for (const char* name : {"varnu.exe", "VARNU.EXE", "palvert.dll", "installer.exe",
                           "launcher.exe", "files_list", "root_files_list",
                           "installer_prefs_include.json"}) {
    add(name, kForged, &script);
  }
  add("partner.dat", kPartnerFile, &script);
  // A second file of that name does not replace the first either.
  add("partner.dat", kForged, &script);
  base::Value::Dict reply;
  reply.Set("components", std::move(components));
  ASSERT_TRUE(ServePackage(PackageServerReply(full_installer, std::move(reply)),
                           base::Value(TestHttpServer::BinaryReply(200, full_installer)),
                           std::move(script)));

  ASSERT_EQ(0, RunSilently(host, {{"allusers", "0"}})) << Logs();
  ExpectInstalled(HKEY_CURRENT_USER);
  const base::FilePath version_folder =
      install_folder_.Append(base::UTF8ToWide(ProductInfo::GetVersion()));
  EXPECT_EQ(package_browser, ReadFile(version_folder.Append(L"varnu.exe")));
  for (const base::FilePath& file :
       {version_folder.Append(L"palvert.dll"), version_folder.Append(L"installer.exe"),
        install_folder_.Append(L"launcher.exe")}) {
    EXPECT_NE(kForged, ReadFile(file)) << file;
  }
  EXPECT_EQ(kPartnerFile, ReadFile(version_folder.Append(L"partner.dat"))) << Logs();
  EXPECT_NE(std::string::npos, Logs().find("Refusing the additional file varnu.exe")) << Logs();

  const base::Value::Dict stats = PostedStatistics();
  const base::Value::List* fetches = stats.FindList("fetches");
  ASSERT_TRUE(fetches && fetches->size() == 1u);
  const base::Value::List* files = (*fetches)[0].GetDict().FindList("addtional_files");
  ASSERT_TRUE(files);
  int placed = 0;
  for (const base::Value& file : *files) placed += file.GetDict().FindInt("download_succeeded").value_or(0);
  EXPECT_EQ(1, placed);
}

// Nobody may be asked to click anything: the run ends at once, fails and still reports.
TEST_F(SilentScenarioTest, ADamagedPayloadEndsTheRunWithoutAMessageBox) {
  const base::FilePath host = MakeHost(WithCertificateTablePastTheEnd(
      ReadFile(scenario::EditionDir("varnu").Append(L"installer.exe"))));
  base::Value::Dict script;
  script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
  ASSERT_TRUE(server_.Script(script));

  EXPECT_EQ(1, RunSilently(host)) << Logs();
  EXPECT_NE(std::string::npos, Logs().find("Corrupted payload")) << Logs();
  EXPECT_FALSE(base::PathExists(install_folder_));
  EXPECT_EQ(last_install_path_, backend_scenario::LastInstallPath());
  EXPECT_TRUE(RequestsTo(kPackageServerPath).empty());
  const base::Value::Dict stats = PostedStatistics();
  ExpectStatistics(stats, "corrupted", 0);
  EXPECT_EQ("Corrupted payload", *stats.FindString("failure_reason"));

  // A backend started from such a host ends the same way, without statistics of its own.
  ASSERT_TRUE(server_.Reset());
  base::CommandLine backend(host);
  backend.AppendSwitch("backend");
  base::LaunchOptions options;
  options.environment = {{L"TMP", logs_.value()}, {L"TEMP", logs_.value()}};
  base::Process process = base::test::StartProcess(backend, options);
  int exit_code = -1;
  ASSERT_TRUE(process.WaitForExitWithTimeout(kRunTimeout, &exit_code));
  EXPECT_EQ(1, exit_code);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
