// A silent installation against package servers that stall, never stop talking or keep failing: each
// run must end by itself, fail with the reason of every attempt in its statistics, delete what it
// downloaded and leave no process behind. The test edition of the engine takes short time-outs and
// retries from VN_TEST_NETWORK_SETTINGS (the real figures are in the README), and the server's
// stalls are never released by the server itself.

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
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
#include "gtest/gtest.h"
#include "tests/http_test_server.h"
#include "tests/scenario_util.h"

namespace {

// Ends a run that hangs; the runs here take seconds, the longest (a reply that starts over a
// little longer each time, whose bytes sent again count until their credit is spent) tens of
// seconds.
constexpr std::chrono::milliseconds kRunTimeout{180000};
constexpr char kStatsPath[] = "/stats";
constexpr char kPackageServerPath[] = "/netinstaller/Stable";
constexpr char kInstallerPath[] = "/download/varnu_full.exe";
constexpr char kOverridesPath[] = "/prefs";
constexpr wchar_t kNetworkSettings[] =
    L"receive_ms=800;min_transfer_bytes=4096;min_transfer_window_ms=800;retries=1;"
    L"retry_delay_ms=100;max_reply=65536;max_download=1048576;overrides_limit_ms=2000";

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

base::Value::Dict Forever(base::Value::Dict reply, const char* key, base::Value value) {
  reply.Set(key, std::move(value));
  reply.Set("forever", true);
  return reply;
}

// |body| a read buffer's worth (1 KiB) at a time, each just inside the receive time-out: never idle.
base::Value::Dict Dripping(std::string_view body) {
  base::Value::Dict reply = TestHttpServer::BinaryReply(200, body);
  reply.Set("drip_bytes", 1024);
  reply.Set("drip_ms", 600);
  return reply;
}

// A reply that each request starts over from byte 0 (a 200, no validator), with what it sent before
// and 4 KiB more, at a little more than the lowest rate (4 KiB in 0.8 s), then a stall: the new
// bytes of each request come long after the old ones. (Its JSON never ends.)
base::Value::List Restarting(int requests) {
  const std::string body = "{\"installer\":\"" + std::string(requests * 4096, 'x');
  base::Value::List replies;
  for (int i = 1; i <= requests; ++i) {
    base::Value::Dict reply = TestHttpServer::Reply(200, body);
    reply.Set("range", "ignore");
    reply.Set("drip_bytes", 1024);
    reply.Set("drip_ms", 100);
    reply.Set("stall_at", i * 4096);
    reply.Set("forever", true);
    replies.Append(std::move(reply));
  }
  return replies;
}

base::Value::Dict Endless(std::string_view chunk) {
  base::Value::Dict reply = TestHttpServer::Reply(200, chunk);
  reply.Set("endless", true);
  reply.Set("no_content_length", true);
  return reply;
}

// The processes whose program lies below |folder|.
std::vector<base::Process> ProcessesBelow(const base::FilePath& folder) {
  std::vector<base::Process> found;
  base::win::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                  entry.th32ProcessID);
    if (!handle) continue;
    base::Process process(handle);
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = static_cast<DWORD>(std::size(path));
    if (::QueryFullProcessImageNameW(handle, 0, path, &size) &&
        base::StartsWith(std::wstring(path, size), folder.value() + L"\\",
                         base::CompareCase::INSENSITIVE_ASCII)) {
      found.push_back(std::move(process));
    }
  }
  return found;
}

class SilentHostileServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available());
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    host_ = temp_.GetPath().Append(L"Host");
    install_folder_ = temp_.GetPath().Append(L"Programs\\Varnu");
    downloads_ = temp_.GetPath().Append(L"Downloads");
    logs_ = temp_.GetPath().Append(L"Temp");
    for (const base::FilePath& folder : {host_, downloads_, logs_})
      ASSERT_TRUE(base::CreateDirectory(folder));
    // The host of the test edition, with tracking data: it asks the package server.
    const base::FilePath edition = scenario::EditionDir("varnu_test_facts");
    ASSERT_TRUE(base::WriteFile(
        host_.Append(L"installer.exe"),
        WithPayload(ReadFile(edition.Append(L"installer.exe")),
                    base::Base64Encode(R"({"uuid":"hostile-1"})"))));
    ASSERT_TRUE(base::CopyFile(edition.Append(L"palvert.dll"), host_.Append(L"palvert.dll")));
  }

  void TearDown() override {
    // Whatever still stalls lets its connection go.
    server_.Reset();
  }

  // Runs the host silently; the exit code, or -1 when it did not end in time (it is ended then).
  // Without |temp_folder| the run chooses its download folder itself, proving it with a copy of the
  // host; |output|, when given, receives what the run writes to its standard output.
  int RunSilently(bool temp_folder = true, std::string* output = nullptr) {
    base::CommandLine command_line(host_.Append(L"installer.exe"));
    command_line.AppendSwitch("silent");
    command_line.AppendSwitchPath("installfolder", install_folder_);
    if (temp_folder) command_line.AppendSwitchPath("temp-folder", downloads_);
    command_line.AppendSwitchNative(
        "local-stats-server",
        L"http://localhost:" + base::NumberToWString(server_.port()) + base::ASCIIToWide(kStatsPath));
    command_line.AppendSwitchNative("internal-package-server",
                                    server_.Url(std::string_view(kPackageServerPath)));
    command_line.AppendSwitchNative("local-pref-default-overrides-server",
                                    server_.Url(std::string_view(kOverridesPath)));
    command_line.AppendSwitchASCII("v", "1");
    base::LaunchOptions options;
    options.environment = {{L"TMP", logs_.value()},
                           {L"TEMP", logs_.value()},
                           {L"VN_TEST_NETWORK_SETTINGS", kNetworkSettings}};
    int exit_code = -1;
    if (output) {
      return base::GetAppOutputWithTimeout(
                 command_line, options, base::TimeDelta::FromMilliseconds(kRunTimeout.count()),
                 1 << 20, output, &exit_code)
                 ? exit_code
                 : -1;
    }
    base::Process process = base::test::StartProcess(command_line, options);
    if (!process.IsValid()) return -2;
    if (!process.WaitForExitWithTimeout(kRunTimeout, &exit_code)) {
      process.Terminate(1, true);
      return -1;
    }
    return exit_code;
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

  base::Value::Dict PostedStatistics() {
    const std::vector<base::Value::Dict> posts = RequestsTo(kStatsPath);
    EXPECT_EQ(1u, posts.size()) << Logs();
    if (posts.size() != 1) return base::Value::Dict();
    std::string body;
    base::Base64Decode(*posts[0].FindString("body_b64"), &body);
    std::optional<base::Value> stats = base::JSONReader::Read(body);
    EXPECT_TRUE(stats && stats->is_dict()) << body;
    return stats && stats->is_dict() ? std::move(stats->GetDict()) : base::Value::Dict();
  }

  // Files left in the download folder by the run.
  std::vector<std::wstring> DownloadedFilesLeft() const {
    std::vector<std::wstring> names;
    base::FileEnumerator left(downloads_, true, base::FileEnumerator::FILES);
    for (base::FilePath path = left.Next(); !path.empty(); path = left.Next())
      names.push_back(path.value());
    return names;
  }

  // Every process started from the host's folder has ended (the crash reporter follows its parent).
  void ExpectNoProcessLeft() {
    for (base::Process& process : ProcessesBelow(temp_.GetPath())) {
      EXPECT_TRUE(process.WaitForExitWithTimeout(std::chrono::seconds(30), nullptr))
          << "a process of the run is still there: " << process.Pid();
    }
  }

  TestHttpServer server_;
  base::ScopedTempDir temp_;
  base::FilePath host_;
  base::FilePath install_folder_;
  base::FilePath downloads_;
  base::FilePath logs_;
};

// Each server fails every attempt of the run (three) the same way.
TEST_F(SilentHostileServerTest, EachHostileServerEndsTheRunWithItsReason) {
  const std::string package(100000, 'p');
  auto reply_naming = [&](const std::string& installer_url) {
    base::Value::Dict reply;
    reply.Set("installer", installer_url);
    reply.Set("installer_checksum", std::string(64, '0'));
    std::string json;
    EXPECT_TRUE(base::JSONWriter::Write(base::Value(std::move(reply)), &json));
    return json;
  };
  const std::string package_reply =
      reply_naming(base::WideToUTF8(server_.Url(std::string_view(kInstallerPath))));
  const std::string kUrlFailed = "Failed fetching the download URL\n";
  const std::string kDownloadFailed = "Failed downloading the Varnu package\n";
  const struct {
    const char* name;
    base::Value::Dict package_server;
    base::Value::Dict installer;
    std::string reason;  // the "failure_reason" of every attempt
    // Requests that each attempt makes to the server that fails it (0: not counted).
    size_t requests_per_attempt;
    // The package server's replies one after the other, in place of |package_server|.
    base::Value::List package_server_replies = {};
  } kCases[] = {
      {"the package server never answers",
       Forever(TestHttpServer::NoAnswerReply(), "no_answer", base::Value(true)),
       base::Value::Dict(), kUrlFailed + "Number of retries exceeded, last error: 12002\n", 0},
      {"the package server sends its headers, then nothing",
       Forever(TestHttpServer::Reply(200, package_reply), "stall_after", base::Value(0)),
       base::Value::Dict(), kUrlFailed + "Number of retries exceeded, last error: 12002\n", 0},
      {"the package server's reply never ends", Endless("{\"installer\":\"x\","),
       base::Value::Dict(), kUrlFailed + "Response larger than 65536 bytes\n", 1},
      {"the package server keeps answering 503", TestHttpServer::Reply(503), base::Value::Dict(),
       kUrlFailed + "Number of retries exceeded, last error: 503\n", 3},
      // Up to the reply's size limit, each request brings 4 KiB more than the one before.
      {"the package server's reply starts over with each request, a little longer each time",
       base::Value::Dict(), base::Value::Dict(),
       kUrlFailed + "Number of retries exceeded, last error: 12002\n", 0, Restarting(16)},
      {"the package stalls half-way for good", TestHttpServer::Reply(200, package_reply),
       Forever(TestHttpServer::BinaryReply(200, package), "stall_at", base::Value(1000)),
       kDownloadFailed + "Number of retries exceeded, last error: 12002\n", 0},
      {"the package comes 1 KiB at a time, just inside each receive time-out",
       TestHttpServer::Reply(200, package_reply), Dripping(package),
       kDownloadFailed + "Number of retries exceeded, last error: 12002\n", 0},
      {"the package never ends", TestHttpServer::Reply(200, package_reply), Endless(package),
       kDownloadFailed + "Response larger than 1048576 bytes\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    if (c.package_server_replies.empty()) {
      script.Set(kPackageServerPath, c.package_server.Clone());
    } else {
      script.Set(kPackageServerPath, c.package_server_replies.Clone());
    }
    if (!c.installer.empty()) script.Set(kInstallerPath, c.installer.Clone());
    script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
    ASSERT_TRUE(server_.Script(script));

    EXPECT_EQ(1, RunSilently()) << Logs();
    const base::Value::Dict stats = PostedStatistics();
    EXPECT_EQ(0, stats.FindInt("installation_success").value_or(-1));
    const std::string* reason = stats.FindString("failure_reason");
    EXPECT_EQ("Fetcher error", reason ? *reason : "");
    const base::Value::List* fetches = stats.FindList("fetches");
    ASSERT_TRUE(fetches) << Logs();
    EXPECT_EQ(3u, fetches->size());
    for (const base::Value& fetch : *fetches) {
      const std::string* result = fetch.GetDict().FindString("result");
      EXPECT_EQ("download_failed", result ? *result : "");
      const std::string* fetch_reason = fetch.GetDict().FindString("failure_reason");
      EXPECT_EQ(c.reason, fetch_reason ? *fetch_reason : "");
    }
    if (c.requests_per_attempt) {
      const char* counted = c.installer.empty() ? kPackageServerPath : kInstallerPath;
      EXPECT_EQ(3 * c.requests_per_attempt, RequestsTo(counted).size());
    }
    EXPECT_FALSE(base::PathExists(install_folder_));
    EXPECT_EQ(std::vector<std::wstring>(), DownloadedFilesLeft());
    ExpectNoProcessLeft();
    base::DeletePathRecursively(logs_);
    ASSERT_TRUE(base::CreateDirectory(logs_));
  }
}

// A deployment tool reads what a silent installation writes to its standard output: the copy of
// the host that proves the download folder answers "--version", and that answer must not reach it.
TEST_F(SilentHostileServerTest, TheFolderTestRunWritesNothingToTheCallersOutput) {
  base::Value::Dict script;
  script.Set(kPackageServerPath, TestHttpServer::Reply(503));
  script.Set(kStatsPath, TestHttpServer::Reply(200, "{}"));
  ASSERT_TRUE(server_.Script(script));

  std::string output;
  EXPECT_EQ(1, RunSilently(/*temp_folder=*/false, &output)) << Logs();
  // The run chose its folder in TMP, where a copy of the host proved it.
  EXPECT_NE(std::string::npos,
            Logs().find("Installer download folder: " +
                        base::WideToUTF8(logs_.Append(L"Varnu Installer").value())))
      << Logs();
  EXPECT_EQ("", output);
  EXPECT_FALSE(base::PathExists(install_folder_));
  ExpectNoProcessLeft();
}

}  // namespace
