// The crash reporter of a real installer process in the crash mode that real builds have by
// default: a backend process of the test edition, made to crash, is reported as a minidump to the
// crash collector, and the reporter's own log lines carry their tick count.

#include <windows.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/string_split.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"
#include "tests/scenario_util.h"

namespace {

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

TEST(CrashReporterInstallerTest, ABackendCrashIsAMinidumpByDefaultAndTheLogCarriesTicks) {
  TestHttpServer server;
  ASSERT_TRUE(server.available()) << "run under tests/http_test_server.py";
  ASSERT_TRUE(server.Reset());
  base::Value::Dict script;
  script.Set("/collector", TestHttpServer::Reply(200, "ok"));
  ASSERT_TRUE(server.Script(script));
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath crashes = temp.GetPath().Append(L"crashes");
  const base::FilePath temp_folder = temp.GetPath().Append(L"temp");
  ASSERT_TRUE(base::CreateDirectory(crashes));
  ASSERT_TRUE(base::CreateDirectory(temp_folder));
  base::LaunchOptions options;
  options.environment[L"VARNU_CRASH_LOG_DIR"] = crashes.value();
  options.environment[L"VARNU_CRASH_SERVER_URL"] = server.Url("/crash");
  options.environment[L"VARNU_ALTERNATIVE_CRASH_SERVER_URL"] = server.Url("/collector");
  options.environment[L"VN_TEST_CRASH_BACKEND"] = L"1";
  // The reporter's log goes to the temporary folder: a private one.
  options.environment[L"TMP"] = temp_folder.value();
  options.environment[L"TEMP"] = temp_folder.value();

  // No crash-mode switch: the mode of the feature table.
  const scenario::RunResult run = scenario::Run(
      scenario::EditionDir("varnu_test_facts").Append(L"installer.exe"), {L"--backend"}, options);
  ASSERT_TRUE(run.launched);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), static_cast<DWORD>(run.exit_code));

  // Wine's dump writer takes seconds per minidump.
  std::vector<base::Value::Dict> posts;
  for (int wait = 0; wait < 600 && posts.empty(); ++wait) {
    for (const base::Value& request : server.Requests()) {
      if (*request.GetDict().FindString("method") == "POST")
        posts.push_back(request.GetDict().Clone());
    }
    if (posts.empty()) ::Sleep(100);
  }
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("/collector", *posts[0].FindString("path"));
  EXPECT_EQ("installer", Field(posts[0], "ProcessType"));
  EXPECT_EQ(ProductInfo::GetVersion(), Field(posts[0], "Version"));
  const std::optional<std::string> dump = FileData(posts[0], "upload_file_minidump");
  ASSERT_TRUE(dump);
  // What the dump holds is the crash reporter scenarios' concern; here: that it is one.
  EXPECT_EQ("MDMP", dump->substr(0, 4));

  // Every line of the reporter's log: process id, thread id, time stamp, tick count.
  const base::FilePath log = temp_folder.Append(L"varnu_crashreporter.log");
  std::string text;
  for (int wait = 0; wait < 200 && !(base::ReadFileToString(log, &text) && !text.empty()); ++wait)
    ::Sleep(100);
  const std::vector<std::string> lines =
      base::SplitString(text, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  ASSERT_FALSE(lines.empty()) << log.value();
  const std::regex kHeader(
      R"(\[\d+:\d+:\d{4}/\d{6}\.\d{3}:\d+:(INFO|WARNING|ERROR|FATAL|VERBOSE\d+):[^:()]+\(\d+\)\] .*)");
  for (const std::string& line : lines)
    EXPECT_TRUE(std::regex_match(line, kHeader)) << line;
}

}  // namespace
