// The crash reporter end to end: a stand-in installer process (crash_test_host) starts its reporter
// as every installer process does, crashes in one of the ways a process can crash, and the reporter
// writes the report and sends it to the loopback crash server.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"
#include "tests/scenario_util.h"
#include "unzip.h"
// After it: iowin32.h needs its declarations.
#include "iowin32.h"

namespace {

// Only a reporter that never ends reaches this: Wine writes a minidump in seconds, but in minutes on
// a busy machine.
constexpr DWORD kReporterEndTimeoutMs = 5 * 60 * 1000;
constexpr char kTextMode[] = "--with-feature:alternative-crash-logging=off";
constexpr char kMinidumpMode[] = "--with-feature:alternative-crash-logging=on";

struct CrashRun {
  DWORD exit_code = 0;
  unsigned reporter_pid = 0;
  bool handler = false;
};

base::Value::Dict CrashIdReply(int number) {
  base::Value::Dict reply = TestHttpServer::Reply(303);
  base::Value::Dict headers;
  headers.Set("Location", "https://crash.test/report?id=id-" + std::to_string(number) + "&p=1");
  reply.Set("headers", std::move(headers));
  return reply;
}

std::string Field(const base::Value::Dict& request, const std::string& name) {
  const std::string* value = request.FindStringByDottedPath("form.fields." + name);
  return value ? *value : std::string("<missing>");
}

std::optional<std::string> FileData(const base::Value::Dict& request, const char* part) {
  const base::Value::Dict* files = request.FindDictByDottedPath("form.files");
  const base::Value::Dict* file = files ? files->FindDict(part) : nullptr;
  const std::string* encoded = file ? file->FindString("data_b64") : nullptr;
  std::string data;
  if (!encoded || !base::Base64Decode(*encoded, &data)) return std::nullopt;
  return data;
}

std::string FileName(const base::Value::Dict& request, const char* part) {
  const base::Value::Dict* files = request.FindDictByDottedPath("form.files");
  const base::Value::Dict* file = files ? files->FindDict(part) : nullptr;
  const std::string* name = file ? file->FindString("filename") : nullptr;
  return name ? *name : std::string();
}

// The crash log inside an uploaded zip.
std::optional<std::string> UnzipCrashLog(const base::FilePath& folder, const std::string& zip) {
  const base::FilePath path = folder.Append(L"received.zip");
  if (!base::WriteFile(path, zip)) return std::nullopt;
  zlib_filefunc64_def files;
  fill_win32_filefunc64W(&files);
  unzFile file = unzOpen2_64(path.value().c_str(), &files);
  if (!file) return std::nullopt;
  std::optional<std::string> contents;
  if (unzLocateFile(file, "crashlog.txt", 1) == UNZ_OK && unzOpenCurrentFile(file) == UNZ_OK) {
    std::string data;
    char buffer[8192];
    int read;
    while ((read = unzReadCurrentFile(file, buffer, sizeof(buffer))) > 0) data.append(buffer, read);
    if (read == 0) contents = data;
    unzCloseCurrentFile(file);
  }
  unzClose(file);
  base::DeleteFile(path);
  return contents;
}

// The streams of a minidump by type: their bytes.
std::map<uint32_t, std::string> MinidumpStreams(const std::string& dump) {
  std::map<uint32_t, std::string> streams;
  if (dump.size() < 32 || dump.compare(0, 4, "MDMP") != 0) return streams;
  uint32_t count, directory;
  std::memcpy(&count, dump.data() + 8, 4);
  std::memcpy(&directory, dump.data() + 12, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + i * 12;
    if (entry + 12 > dump.size()) break;
    uint32_t type, size, rva;
    std::memcpy(&type, dump.data() + entry, 4);
    std::memcpy(&size, dump.data() + entry + 4, 4);
    std::memcpy(&rva, dump.data() + entry + 8, 4);
    if (rva > dump.size() || dump.size() - rva < size) continue;
    streams[type] = dump.substr(rva, size);
  }
  return streams;
}

class CrashReporterScenarioTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available()) << "run under tests/http_test_server.py";
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    crash_folder_ = temp_.GetPath().Append(L"crashes");
    ASSERT_TRUE(base::CreateDirectory(crash_folder_));
    options_.environment[L"VARNU_CRASH_LOG_DIR"] = crash_folder_.value();
    options_.environment[L"VARNU_CRASH_SERVER_URL"] = server_.Url("/crash");
    options_.environment[L"VARNU_ALTERNATIVE_CRASH_SERVER_URL"] = server_.Url("/collector");
    options_.environment[L"VARNU_CRASH_KEEP_LOGS"] = L"";
  }

  // Runs the host until it ends, then waits (bounded) for its reporter to end too.
  CrashRun RunCrash(const std::string& kind, std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), base::UTF8ToWide("--crash=" + kind));
    const scenario::RunResult run =
        scenario::Run(scenario::BinDir().Append(L"crash_test_host.exe"), arguments, options_);
    EXPECT_TRUE(run.launched);
    CrashRun result;
    result.exit_code = static_cast<DWORD>(run.exit_code);
    unsigned handler = 0;
    if (std::sscanf(run.output.c_str(), "reporter=%u handler=%u", &result.reporter_pid, &handler) == 2)
      result.handler = handler != 0;
    if (result.reporter_pid) {
      HANDLE reporter = ::OpenProcess(SYNCHRONIZE, FALSE, result.reporter_pid);
      if (reporter) {
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(reporter, kReporterEndTimeoutMs))
            << "the reporter did not end";
        ::CloseHandle(reporter);
      }
    }
    return result;
  }

  // The crash server answers every request with a crash id, the k-th request with "id-<k>": the
  // crash-id requests and uploads of two reports may interleave. (An upload that gets one counts as
  // failed, which changes nothing here: what was sent is in the server's log.)
  void ScriptServer(int reports) {
    base::Value::Dict script;
    base::Value::List crash;
    for (int i = 1; i <= 2 * reports; ++i) crash.Append(CrashIdReply(i));
    script.Set("/crash", std::move(crash));
    base::Value::List collector;
    for (int i = 1; i <= reports; ++i) collector.Append(TestHttpServer::Reply(200, "ok"));
    script.Set("/collector", std::move(collector));
    ASSERT_TRUE(server_.Script(script));
  }

  std::vector<base::Value::Dict> Requests(const char* method) {
    std::vector<base::Value::Dict> result;
    for (const base::Value& request : server_.Requests()) {
      if (*request.GetDict().FindString("method") == method) result.push_back(request.GetDict().Clone());
    }
    return result;
  }

  std::vector<std::wstring> FilesLeft() {
    std::vector<std::wstring> names;
    base::FileEnumerator files(crash_folder_, false, base::FileEnumerator::FILES);
    for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
      names.push_back(path.BaseName().value());
    return names;
  }

  TestHttpServer server_;
  base::ScopedTempDir temp_;
  base::FilePath crash_folder_;
  base::LaunchOptions options_;
};

struct CrashCase {
  const char* kind;
  DWORD exit_code;
  uint32_t exception_code;
  // Reports: two when a child process shares the reporter.
  int reports;
};

const CrashCase kCrashCases[] = {
    {"access-violation", EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ACCESS_VIOLATION, 1},
    // Both threads crash; only the first is reported.
    {"two-threads", EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ACCESS_VIOLATION, 1},
    // Dumped from the window procedure, then ended with exit code 1.
    {"window-proc", 1, EXCEPTION_ACCESS_VIOLATION, 1},
    {"pure-call", 0xC0000025, 0xC0000025, 1},
    {"terminate", 0x40000015, 0x40000015, 1},
    {"invalid-parameter", 0xC000000D, 0xC000000D, 1},
    // A child that got "crash-reporter-pid" crashes first, then the parent.
    {"child", EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ACCESS_VIOLATION, 2},
};

TEST_F(CrashReporterScenarioTest, TextCrashLogs) {
  for (const CrashCase& c : kCrashCases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(server_.Reset());
    ScriptServer(c.reports);
    const CrashRun run = RunCrash(c.kind, {base::UTF8ToWide(kTextMode)});
    EXPECT_TRUE(run.handler);
    EXPECT_EQ(c.exit_code, run.exit_code);

    const std::vector<base::Value::Dict> posts = Requests("POST");
    ASSERT_EQ(static_cast<size_t>(c.reports), posts.size());
    EXPECT_EQ(static_cast<size_t>(c.reports), Requests("GET").size());
    // The ids that the crash-id requests got, by their place among the requests.
    std::set<std::string> ids_given;
    int place = 0;
    for (const base::Value& request : server_.Requests()) {
      ++place;
      if (*request.GetDict().FindString("method") == "GET") ids_given.insert("id-" + std::to_string(place));
    }
    std::set<std::string> ids_sent;
    for (int i = 0; i < c.reports; ++i) {
      const base::Value::Dict& post = posts[i];
      EXPECT_EQ("/crash", *post.FindString("path"));
      ids_sent.insert(Field(post, "stacktraceId"));
      EXPECT_EQ(ProductInfo::GetVersion(), Field(post, "Version"));
      EXPECT_EQ(std::to_string(ProductInfo::GetBuildNumber()), Field(post, "build_number"));
      int uptime = -1;
      EXPECT_TRUE(base::StringToInt(Field(post, "CrashUptime"), &uptime) && uptime >= 0)
          << Field(post, "CrashUptime");
      // Numbered per report of this reporter.
      EXPECT_EQ("varnu-crashlog-" + std::to_string(run.reporter_pid) + "-" +
                    std::to_string(i + 1) + ".zip",
                FileName(post, "file"));
      const std::optional<std::string> zip = FileData(post, "file");
      ASSERT_TRUE(zip);
      const std::optional<std::string> log = UnzipCrashLog(temp_.GetPath(), *zip);
      ASSERT_TRUE(log);
      EXPECT_EQ(0u, log->find("VARNU-CRASHLOG V1 desktop")) << log->substr(0, 200);
      char caused[64];
      std::snprintf(caused, sizeof(caused), "crash_test_host.exe caused exception %X at address ",
                    c.exception_code);
      EXPECT_NE(std::string::npos, log->find(caused)) << log->substr(0, 300);
      // The crashed thread comes first, and it is the only one marked.
      const size_t first_thread = log->find("\r\nThreadInfo: ");
      ASSERT_NE(std::string::npos, first_thread);
      EXPECT_EQ(first_thread, log->find("\r\nThreadInfo: ", 0));
      EXPECT_EQ(log->find("Crashed=1"), log->find("Crashed=", first_thread));
      EXPECT_EQ(log->find("Crashed=1"), log->rfind("Crashed=1"));
      EXPECT_NE(std::string::npos, log->find("process_type=\"installer\""));
      EXPECT_NE(std::string::npos, log->find("\r\nUsed DLLs:\r\n"));
    }
    // Each report with the id of its own request.
    EXPECT_EQ(ids_given, ids_sent);
    // Sent, so deleted.
    EXPECT_TRUE(FilesLeft().empty());
  }
}

TEST_F(CrashReporterScenarioTest, Minidumps) {
  // Wine's dump writer takes seconds per dump: an exception, and a crash that carries assertion
  // information.
  for (const CrashCase& c : kCrashCases) {
    const std::string kind = c.kind;
    if (kind != "access-violation" && kind != "invalid-parameter") continue;
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(server_.Reset());
    ScriptServer(c.reports);
    const CrashRun run = RunCrash(c.kind, {base::UTF8ToWide(kMinidumpMode)});
    EXPECT_EQ(c.exit_code, run.exit_code);
    const std::vector<base::Value::Dict> posts = Requests("POST");
    ASSERT_EQ(static_cast<size_t>(c.reports), posts.size());
    EXPECT_TRUE(Requests("GET").empty());
    for (const base::Value::Dict& post : posts) {
      EXPECT_EQ("/collector", *post.FindString("path"));
      EXPECT_EQ("installer", Field(post, "ProcessType"));
      EXPECT_EQ(ProductInfo::GetVersion(), Field(post, "Version"));
      EXPECT_NE("<missing>", Field(post, "CrashTime"));
      EXPECT_NE("<missing>", Field(post, "StartupTime"));
      const std::optional<std::string> dump = FileData(post, "upload_file_minidump");
      ASSERT_TRUE(dump);
      const auto streams = MinidumpStreams(*dump);
      ASSERT_TRUE(streams.count(6)) << "no exception stream";
      uint32_t code = 0;
      // MINIDUMP_EXCEPTION_STREAM: thread id, alignment, then the record's code.
      std::memcpy(&code, streams.at(6).data() + 8, 4);
      EXPECT_EQ(c.exception_code, code);
      ASSERT_TRUE(streams.count(0x10000));
      EXPECT_EQ(ProductInfo::GetVersion() + " " + std::to_string(ProductInfo::GetBuildNumber()),
                streams.at(0x10000));
      // The assertion information travels only with an invalid parameter.
      EXPECT_EQ(std::string(c.kind) == "invalid-parameter", streams.count(0x10001) == 1);
      if (streams.count(0x10001)) {
        const std::wstring expression(reinterpret_cast<const wchar_t*>(streams.at(0x10001).data()));
        EXPECT_EQ(L"buffer != nullptr", expression);
      }
    }
    EXPECT_TRUE(FilesLeft().empty());
  }
}

TEST_F(CrashReporterScenarioTest, TheReporterOnTheCommandLineIsUsedWhenItIsANumber) {
  // Named: no reporter of its own, and the pipe of that one (which is not there).
  CrashRun run = RunCrash("none", {L"--crash-reporter-pid=1234"});
  EXPECT_EQ(0u, run.exit_code);
  EXPECT_EQ(1234u, run.reporter_pid);
  EXPECT_FALSE(run.handler);
  // Not a number: a reporter of its own, connected.
  for (const wchar_t* value : {L"--crash-reporter-pid=abc", L"--crash-reporter-pid=0",
                               L"--crash-reporter-pid=4294967296"}) {
    SCOPED_TRACE(value);
    run = RunCrash("none", {value});
    EXPECT_NE(0u, run.reporter_pid);
    EXPECT_NE(1234u, run.reporter_pid);
    EXPECT_TRUE(run.handler);
  }
}

// A dump that takes longer than the crashed process waits for a reporter that says nothing of its
// request (a short limit here; the crash kit's own is a minute): the process waits as long as the
// reporter works on it, and the report carries the process's own exception.
TEST_F(CrashReporterScenarioTest, ASlowDumpIsReportedWithItsException) {
  options_.environment[L"VN_TEST_DUMP_SILENCE_MS"] = L"4000";
  options_.environment[L"VN_TEST_SLOW_DUMP_MS"] = L"9000";
  ScriptServer(1);
  const CrashRun run = RunCrash("access-violation", {base::UTF8ToWide(kTextMode)});
  EXPECT_TRUE(run.handler);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), run.exit_code);
  const std::vector<base::Value::Dict> posts = Requests("POST");
  ASSERT_EQ(1u, posts.size());
  const std::optional<std::string> zip = FileData(posts[0], "file");
  ASSERT_TRUE(zip);
  const std::optional<std::string> log = UnzipCrashLog(temp_.GetPath(), *zip);
  ASSERT_TRUE(log);
  EXPECT_NE(std::string::npos, log->find("crash_test_host.exe caused exception C0000005 at address "))
      << log->substr(0, 300);
  EXPECT_NE(std::string::npos, log->find("Crashed=1"));
}

// A reporter that ends in the middle of a dump releases the crashed process at once: the process
// would wait ten minutes for a reporter that says nothing, so only the reporter's end can end it in
// time.
TEST_F(CrashReporterScenarioTest, AReporterThatEndsInADumpReleasesTheCrashedProcess) {
  options_.environment[L"VN_TEST_DUMP_SILENCE_MS"] = L"600000";
  options_.environment[L"VN_TEST_REPORTER_ENDS_IN_DUMP"] = L"1";
  ScriptServer(1);
  const base::CommandLine command_line(
      std::vector<std::wstring>{scenario::BinDir().Append(L"crash_test_host.exe").value(),
                                L"--crash=access-violation", base::UTF8ToWide(kTextMode)});
  std::string output;
  int exit_code = 0;
  // A hang guard, far below the crashed process's limit.
  ASSERT_TRUE(base::GetAppOutputWithTimeout(command_line, options_, base::TimeDelta::FromSeconds(60),
                                            64 * 1024, &output, &exit_code))
      << "the crashed process was not released";
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), static_cast<DWORD>(exit_code));
  unsigned reporter_pid = 0;
  unsigned handler = 0;
  ASSERT_EQ(2, std::sscanf(output.c_str(), "reporter=%u handler=%u", &reporter_pid, &handler));
  EXPECT_EQ(1u, handler);
  EXPECT_TRUE(Requests("POST").empty());
}

TEST_F(CrashReporterScenarioTest, BusyServerGetsNoUploadAndNoFileStays) {
  base::Value::Dict script;
  base::Value::List crash;
  crash.Append(TestHttpServer::Reply(503));
  script.Set("/crash", std::move(crash));
  ASSERT_TRUE(server_.Script(script));
  const CrashRun run = RunCrash("access-violation", {base::UTF8ToWide(kTextMode)});
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), run.exit_code);
  EXPECT_EQ(1u, Requests("GET").size());
  EXPECT_TRUE(Requests("POST").empty());
  EXPECT_TRUE(FilesLeft().empty());
}

TEST_F(CrashReporterScenarioTest, ReportingSwitchedOffInTheSettingsFile) {
  const base::FilePath settings = temp_.GetPath().Append(L"crash_settings.json");
  ASSERT_TRUE(base::WriteFile(settings, R"({"user_experience_metrics": {"reporting_enabled": false}})"));
  options_.environment[L"VN_TEST_CRASH_SETTINGS"] = settings.value();
  // The client would wait ten minutes for a reporter that never gets ready: only the reporter's
  // end lets the run finish within the run's own hang guard.
  options_.environment[L"VN_TEST_REPORTER_START_MS"] = L"600000";
  ScriptServer(1);
  // Without a handler a crash would be Wine's to show: the process only tells what it has.
  const base::CommandLine command_line(std::vector<std::wstring>{
      scenario::BinDir().Append(L"crash_test_host.exe").value(), L"--crash=none",
      base::UTF8ToWide(kTextMode)});
  std::string output;
  int exit_code = 0;
  // A hang guard, far below the client's start wait.
  ASSERT_TRUE(base::GetAppOutputWithTimeout(command_line, options_, base::TimeDelta::FromSeconds(120),
                                            64 * 1024, &output, &exit_code))
      << "the client waited for a reporter that had ended";
  // The reporter ends before it makes its pipe: no reporter, no handler.
  EXPECT_EQ(0, exit_code);
  EXPECT_NE(std::string::npos, output.find("reporter=0 handler=0")) << output;
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(FilesLeft().empty());
}

TEST_F(CrashReporterScenarioTest, MinidumpsSwitchedOffInTheSettingsFileOverTheSwitch) {
  const base::FilePath settings = temp_.GetPath().Append(L"crash_settings.json");
  ASSERT_TRUE(base::WriteFile(settings,
                              R"({"browser": {"flags": {"alternative-crash-logging": 2}}})"));
  options_.environment[L"VN_TEST_CRASH_SETTINGS"] = settings.value();
  ScriptServer(1);
  RunCrash("access-violation", {base::UTF8ToWide(kMinidumpMode)});
  const std::vector<base::Value::Dict> posts = Requests("POST");
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("/crash", *posts[0].FindString("path"));
}

TEST_F(CrashReporterScenarioTest, CountersCrashGuidsAndKeptLogs) {
  const base::FilePath counters = temp_.GetPath().Append(L"crash_counters.json");
  ASSERT_TRUE(base::WriteFile(counters, R"({"installer": 3})"));
  options_.environment[L"VN_TEST_CRASH_COUNTERS"] = counters.value();
  options_.environment[L"VN_TEST_CRASH_GUID"] = temp_.GetPath().Append(L"guid.txt").value();
  options_.environment[L"VARNU_CRASH_KEEP_LOGS"] = L"yes";
  ScriptServer(2);
  const CrashRun run = RunCrash("child", {base::UTF8ToWide(kTextMode)});
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(counters, &text));
  EXPECT_EQ(R"({"installer":5})", text);
  const std::wstring pid = std::to_wstring(run.reporter_pid);
  const std::wstring prefix = L"varnu-crashlog-" + pid;
  std::vector<std::wstring> left = FilesLeft();
  std::sort(left.begin(), left.end());
  // With the crash folder from the environment, each report's crash-guid file is its own, in that
  // folder; a client without a crash_guid key is "0".
  EXPECT_EQ((std::vector<std::wstring>{L"guid-" + pid + L"-1.txt", L"guid-" + pid + L"-2.txt",
                                       prefix + L"-1.txt", prefix + L"-2.txt"}),
            left);
  // The child's crash-id request is the first request; the parent's comes after the child's upload
  // or before it.
  std::string guid;
  ASSERT_TRUE(base::ReadFileToString(crash_folder_.Append(L"guid-" + pid + L"-1.txt"), &guid));
  EXPECT_EQ("0=https://crash.test/report?id=id-1&p=1", guid);
  ASSERT_TRUE(base::ReadFileToString(crash_folder_.Append(L"guid-" + pid + L"-2.txt"), &guid));
  EXPECT_TRUE(guid == "0=https://crash.test/report?id=id-2&p=1" ||
              guid == "0=https://crash.test/report?id=id-3&p=1")
      << guid;
}

// The reporter writes its log into the user's temporary folder, possibly elevated: a file that the
// user put at the log's name (here a hard link to another file, which Wine makes as Windows does) is
// never written through. What it leads to keeps its bytes; the reporter's log is a new file.
TEST_F(CrashReporterScenarioTest, ALinkAtTheReportersLogNameIsNotWrittenThrough) {
  const base::FilePath temp = temp_.GetPath().Append(L"Temp");
  ASSERT_TRUE(base::CreateDirectory(temp));
  const base::FilePath link = temp.Append(L"varnu_crashreporter.log");
  const base::FilePath target = temp_.GetPath().Append(L"settings.ini");
  constexpr char kPrecious[] = "another program's file, which must keep these bytes";
  ASSERT_TRUE(base::WriteFile(target, kPrecious));
  ASSERT_TRUE(::CreateHardLinkW(link.value().c_str(), target.value().c_str(), nullptr))
      << ::GetLastError();
  options_.environment[L"TMP"] = temp.value();
  options_.environment[L"TEMP"] = temp.value();
  ScriptServer(1);
  const CrashRun run = RunCrash("access-violation", {base::UTF8ToWide(kTextMode)});
  EXPECT_TRUE(run.handler);
  EXPECT_EQ(1u, Requests("POST").size());

  std::string bytes;
  EXPECT_TRUE(base::ReadFileToString(target, &bytes));
  EXPECT_EQ(kPrecious, bytes);
  std::string log;
  ASSERT_TRUE(base::ReadFileToString(link, &log));
  EXPECT_NE(log, kPrecious);
  EXPECT_NE(std::string::npos, log.find(std::to_string(run.reporter_pid))) << log;
}

}  // namespace

namespace {

constexpr uint64_t kHour = 36000000000ULL;
constexpr wchar_t kLastReporterCrash[] = L"Last crash in crash reporter";
constexpr wchar_t kCompanyKey[] = L"Software\\Varnu Software";

uint64_t Now() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// A reporter that crashes itself, and the secondary reporter that it starts.
class ReporterSelfCrashTest : public CrashReporterScenarioTest {
 protected:
  void SetUp() override {
    CrashReporterScenarioTest::SetUp();
    const base::FilePath settings = temp_.GetPath().Append(L"text_logs.json");
    ASSERT_TRUE(base::WriteFile(settings,
                                R"({"browser": {"flags": {"alternative-crash-logging": 2}}})"));
    options_.environment[L"VN_TEST_CRASH_SETTINGS"] = settings.value();
  }
  void TearDown() override { SetLastCrash(std::nullopt); }

  // The secondary reporter asks for no crash id: its upload is the crash server's first request.
  void ScriptUpload() {
    base::Value::Dict script;
    base::Value::List crash;
    crash.Append(TestHttpServer::Reply(200, "ok"));
    script.Set("/crash", std::move(crash));
    ASSERT_TRUE(server_.Script(script));
  }

  void SetLastCrash(std::optional<uint64_t> value) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kCompanyKey, 0, nullptr, 0,
                                               KEY_SET_VALUE, nullptr, &key, nullptr));
    if (value) {
      ::RegSetValueExW(key, kLastReporterCrash, 0, REG_QWORD,
                       reinterpret_cast<const BYTE*>(&*value), sizeof(*value));
    } else {
      ::RegDeleteValueW(key, kLastReporterCrash);
    }
    ::RegCloseKey(key);
  }
  std::optional<uint64_t> LastCrash() {
    uint64_t value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, kCompanyKey, kLastReporterCrash, RRF_RT_QWORD, nullptr,
                       &value, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  // Starts a reporter for this process that crashes as |kind| says; its exit code and how long it
  // took to end.
  std::pair<DWORD, DWORD> CrashReporter(const char* kind) {
    options_.environment[L"VN_TEST_REPORTER_CRASH"] = base::UTF8ToWide(kind);
    const DWORD start = ::GetTickCount();
    const scenario::RunResult run = scenario::Run(
        scenario::BinDir().Append(L"crash_test_host.exe"),
        {L"--crash-reporter-parent-id=" + std::to_wstring(::GetCurrentProcessId())}, options_);
    EXPECT_TRUE(run.launched);
    return {static_cast<DWORD>(run.exit_code), ::GetTickCount() - start};
  }

  // The secondary reporter uploads after it has let the crashed one go.
  std::vector<base::Value::Dict> AwaitPosts(size_t count, DWORD timeout_ms) {
    const DWORD start = ::GetTickCount();
    std::vector<base::Value::Dict> posts;
    while ((posts = Requests("POST")).size() < count && ::GetTickCount() - start < timeout_ms)
      ::Sleep(100);
    return posts;
  }
};

TEST_F(ReporterSelfCrashTest, TheSecondaryReporterWritesAndUploads) {
  const struct {
    const char* kind;
    DWORD exit_code;
    uint32_t exception_code;
  } kCases[] = {
      {"access-violation", EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ACCESS_VIOLATION},
      // The second crashing thread stays suspended: one report of one crashed thread.
      {"two-threads", EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ACCESS_VIOLATION},
      // Ends with exit code 0 after the report.
      {"invalid-parameter", 0, 0xC000000D},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(server_.Reset());
    ScriptUpload();
    SetLastCrash(std::nullopt);
    const auto [exit_code, took] = CrashReporter(c.kind);
    EXPECT_EQ(c.exit_code, exit_code);
    EXPECT_LT(took, 15000u);
    const std::vector<base::Value::Dict> posts = AwaitPosts(1, 20000);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ("/crash", *posts[0].FindString("path"));
    const std::optional<std::string> zip = FileData(posts[0], "file");
    ASSERT_TRUE(zip);
    const std::optional<std::string> log = UnzipCrashLog(temp_.GetPath(), *zip);
    ASSERT_TRUE(log);
    char caused[64];
    std::snprintf(caused, sizeof(caused), "crash_test_host.exe caused exception %X",
                  c.exception_code);
    EXPECT_NE(std::string::npos, log->find(caused)) << log->substr(0, 300);
    EXPECT_NE(std::string::npos, log->find("process_type=\"crash_reporter\""));
    EXPECT_EQ(1u, [&] {
      size_t n = 0;
      for (size_t at = log->find("Crashed=1"); at != std::string::npos; at = log->find("Crashed=1", at + 1)) ++n;
      return n;
    }());
    // Reported now (stored once the upload has returned): the next reporter crash within two days
    // is not.
    std::optional<uint64_t> stored;
    for (int wait = 0; wait < 100 && (!(stored = LastCrash()) || *stored == 0); ++wait) ::Sleep(100);
    ASSERT_TRUE(stored);
    EXPECT_LT(Now() - *stored, kHour);
  }
}

TEST_F(ReporterSelfCrashTest, AtMostOneReportInTwoDays) {
  const struct {
    const char* what;
    int64_t hours_ago;
    bool reported;
  } kCases[] = {
      {"48 hours ago", 48, false},
      {"72 hours ago", 72, true},
      {"in the future", -5, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server_.Reset());
    ScriptUpload();
    SetLastCrash(Now() - c.hours_ago * static_cast<int64_t>(kHour));
    const auto [exit_code, took] = CrashReporter("access-violation");
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), exit_code);
    // Released at once either way.
    EXPECT_LT(took, 15000u);
    EXPECT_EQ(c.reported ? 1u : 0u, AwaitPosts(1, c.reported ? 20000 : 3000).size());
  }
}

// A link on the way to the temporary folder (the secondary sees one on every folder): the crashed
// reporter is let go, and nothing is written there or sent.
TEST_F(ReporterSelfCrashTest, ALinkOnTheWayToTheCrashFolderStopsTheReport) {
  ASSERT_TRUE(server_.Reset());
  ScriptUpload();
  SetLastCrash(std::nullopt);
  options_.environment[L"VN_TEST_SECONDARY_SEES_LINKS"] = L"1";
  const auto [exit_code, took] = CrashReporter("access-violation");
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), exit_code);
  EXPECT_EQ(0u, AwaitPosts(1, 5000).size());
  // Nothing reported, so no time of a report (a first reporter crash stores 0).
  EXPECT_EQ(0u, LastCrash().value_or(0));
}

TEST_F(ReporterSelfCrashTest, ACrashedReporterWaitsForItsSecondaryNoLongerThan20Seconds) {
  SetLastCrash(std::nullopt);
  options_.environment[L"VN_TEST_SECONDARY_HANGS"] = L"1";
  const auto [exit_code, took] = CrashReporter("access-violation");
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), exit_code);
  EXPECT_GE(took, 19000u);
  EXPECT_LT(took, 30000u);
}

}  // namespace

namespace {

// The engine's own processes: a real backend process of the test edition, made to crash, starts
// its reporter and is reported.
TEST_F(CrashReporterScenarioTest, ARealBackendProcessIsReported) {
  ScriptServer(1);
  options_.environment[L"VN_TEST_CRASH_BACKEND"] = L"1";
  const scenario::RunResult run =
      scenario::Run(scenario::EditionDir("varnu_test_facts").Append(L"installer.exe"),
                    {L"--backend", base::UTF8ToWide(kTextMode)}, options_);
  ASSERT_TRUE(run.launched);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), static_cast<DWORD>(run.exit_code));
  // The reporter ends once its upload has run.
  std::vector<base::Value::Dict> posts;
  for (int wait = 0; wait < 200 && (posts = Requests("POST")).empty(); ++wait) ::Sleep(100);
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("id-1", Field(posts[0], "stacktraceId"));
  EXPECT_EQ(ProductInfo::GetVersion(), Field(posts[0], "Version"));
  const std::optional<std::string> zip = FileData(posts[0], "file");
  ASSERT_TRUE(zip);
  const std::optional<std::string> log = UnzipCrashLog(temp_.GetPath(), *zip);
  ASSERT_TRUE(log);
  EXPECT_NE(std::string::npos, log->find("installer.exe caused exception C0000005")) << log->substr(0, 300);
  EXPECT_NE(std::string::npos, log->find("process_type=\"installer\""));
  EXPECT_NE(std::string::npos, log->find("palvert.dll"));
}

}  // namespace
