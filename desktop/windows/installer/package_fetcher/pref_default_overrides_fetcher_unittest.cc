/*
 * Runs PrefDefaultOverridesFetcher against a scripted local HTTP test server, reached through the
 * local-server switch, on a single-thread executor whose run loop each test drives. Cases check
 * the method and body sent, and which replies keep the file. They check that retries and the time
 * limit end a fetch with exactly one completion. Disabled, folderless and refused fetches must
 * complete synchronously, with no request and no file, and a destroyed fetcher must never
 * complete. A separate test checks how the request address is built from the command line.
 */
#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"

#include <string>

#include "base/base64.h"
#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_definitions.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/fake_package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/network_settings.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"

namespace {

constexpr char kFeature[] = "installer-pref-default-overrides-support";

// Features are registered once per process through the static's initializer; each call then
// applies the feature's state through a command-line reader.
void SetFeature(bool on) {
  static const bool registered = [] {
    RegisterInstallerFeatures(GetFeatureRegistry());
    return true;
  }();
  (void)registered;
  GetFeatureRegistry()->ApplyReader(CommandLineFeatureReader(base::CommandLine::FromString(
      L"x.exe --with-feature:" + base::UTF8ToWide(kFeature) + (on ? L"=on" : L"=off"))));
}

class PrefDefaultOverridesFetcherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available()) << "run through tests/http_test_server.py --run";
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    SetFeature(true);
    SetServer(server_.Url("/overrides"));
  }
  // The feature is put back on, so that the test that turns it off does not leave later tests with
  // it disabled.
  void TearDown() override { SetFeature(true); }

  // Adds the switch to the process command line that GetPrefDefaultOverridesUrl reads, so every
  // fetch in the test goes to |address|.
  static void SetServer(const std::wstring& address) {
    base::CommandLine::Init(0, nullptr);
    base::CommandLine::ForCurrentProcess()->AppendSwitchNative(
        installer::switches::kLocalPrefDefaultOverridesServer, address);
  }

  // Runs a fetch to its end; the number of completions.
  int Fetch(PrefDefaultOverridesFetcher& fetcher, const std::string& tracking_data) {
    int completions = 0;
    base::RunLoop loop;
    fetcher.Fetch(tracking_data, base::BindOnce(
                                     [](int* completions, base::RunLoop* loop) {
                                       ++*completions;
                                       loop->Quit();
                                     },
                                     &completions, &loop));
    // A 20-second guard quits the loop even when no completion comes, so a missing completion
    // shows as a count of 0 instead of a hang.
    executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                             base::TimeDelta::FromSeconds(20));
    loop.Run();
    // Runs whatever was still queued after the quit, so that a second completion would be counted.
    base::RunLoop().RunUntilIdle();
    return completions;
  }

  // Gives the thread the task runner that the fetcher posts its time limit to.
  base::SingleThreadTaskExecutor executor_;
  TestHttpServer server_;
  base::ScopedTempDir temp_;
  FakeUIDelegate ui_delegate_;
};

TEST_F(PrefDefaultOverridesFetcherTest, ServerAnswers) {
  const std::string overrides = R"({"prefs":{"homepage":"https://x.example/"}})";
  const struct {
    const char* name;
    std::string tracking_data;
    bool file_kept;
    const char* method;
    size_t requests;
  } kCases[] = {
      {"answer with tracking data", R"({"src":"p"})", true, "POST", 1},
      {"answer without tracking data", "", true, "GET", 1},
      {"404", "t", false, "POST", 1},
      {"two 503s: one retry, then given up", "t", false, "POST", 2},
      {"503 then the answer", "t", true, "POST", 2},
  };
  // The replies of each case, in the same order.
  base::Value::List replies[std::size(kCases)];
  replies[0].Append(TestHttpServer::Reply(200, overrides));
  replies[1].Append(TestHttpServer::Reply(200, overrides));
  replies[2].Append(TestHttpServer::Reply(404, "not here"));
  replies[3].Append(TestHttpServer::Reply(503));
  replies[4].Append(TestHttpServer::Reply(503));
  replies[4].Append(TestHttpServer::Reply(200, overrides));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.name);
    // Reset clears the previous case's script and recorded requests, so the request count below is
    // this case's alone.
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/overrides", std::move(replies[i]));
    ASSERT_TRUE(server_.Script(script));

    PrefDefaultOverridesFetcher fetcher(temp_.GetPath(), &ui_delegate_);
    // A short retry delay keeps the 503 cases fast; their request count of 2 shows exactly one
    // retry.
    fetcher.downloader_for_testing()->set_retry_delay_for_testing(
        base::TimeDelta::FromMilliseconds(50));
    // One completion per fetch, whatever the outcome.
    EXPECT_EQ(Fetch(fetcher, c.tracking_data), 1);
    const base::FilePath file = temp_.GetPath().Append(L"pref_default_overrides");
    EXPECT_EQ(fetcher.target_file(), file);
    std::string contents;
    // The file exists only when the case expects it kept; failures must have deleted it.
    EXPECT_EQ(base::ReadFileToString(file, &contents), c.file_kept);
    if (c.file_kept) {
      EXPECT_EQ(contents, overrides);
    }
    base::Value::List requests = server_.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    // Only the first request's method and body are checked: a POST of the tracking data, or a GET
    // with an empty body.
    const base::Value::Dict& request = requests[0].GetDict();
    EXPECT_EQ(*request.FindString("method"), c.method);
    std::string body;
    ASSERT_TRUE(base::Base64Decode(*request.FindString("body_b64"), &body));
    EXPECT_EQ(body, c.tracking_data);
    // Removed so that the next case cannot find this case's file.
    base::DeleteFile(file);
  }
}

// Servers that would hold the run: each fetch still ends, and without a file. The receive time-out
// is far beyond the fetch's limit and the test's own wait, so that only the limit or the reply's cap
// can end these.
TEST_F(PrefDefaultOverridesFetcherTest, HostileServersEndTheFetchWithoutAFile) {
  NetworkSettings settings;
  // The receive time-out is far longer than both the 1.5-second limit and the helper's 20-second
  // guard, so only the limit or the reply cap can end these fetches.
  settings.receive_timeout = base::TimeDelta::FromSeconds(600);
  settings.overrides_limit = base::TimeDelta::FromMilliseconds(1500);
  // A 64 KiB cap ends the endless reply once that much has arrived, if the time limit has not
  // ended it first.
  settings.max_reply_size = 64 * 1024;
  const ScopedNetworkSettingsForTesting scoped(settings);
  base::Value::Dict never = TestHttpServer::NoAnswerReply();
  never.Set("forever", true);
  base::Value::Dict silent_body = TestHttpServer::Reply(200, "{\"prefs\":{}}");
  silent_body.Set("stall_after", 3);
  silent_body.Set("forever", true);
  base::Value::Dict endless = TestHttpServer::Reply(200, "{\"a\":1,");
  endless.Set("endless", true);
  endless.Set("no_content_length", true);
  const struct {
    const char* name;
    base::Value::Dict reply;
  } kCases[] = {
      {"never answers", std::move(never)},
      {"headers and a few bytes, then silence", std::move(silent_body)},
      {"an endless reply", std::move(endless)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/overrides", c.reply.Clone());
    ASSERT_TRUE(server_.Script(script));
    PrefDefaultOverridesFetcher fetcher(temp_.GetPath(), &ui_delegate_);
    // Each case still ends with exactly one completion, from the limit or the cap.
    EXPECT_EQ(Fetch(fetcher, "t"), 1);
    EXPECT_FALSE(base::PathExists(fetcher.target_file()));
  }
  ASSERT_TRUE(server_.Reset());
}

TEST_F(PrefDefaultOverridesFetcherTest, FeatureOffMakesNoRequest) {
  // Turned back on by TearDown.
  SetFeature(false);
  PrefDefaultOverridesFetcher fetcher(temp_.GetPath(), &ui_delegate_);
  int completions = 0;
  // The completion runs before Fetch returns.
  fetcher.Fetch("t", base::BindOnce([](int* n) { ++*n; }, &completions));
  // Counted before any task runs, so the completion ran inside Fetch; running the queue after adds
  // none.
  EXPECT_EQ(completions, 1);
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(base::PathExists(fetcher.target_file()));
  EXPECT_TRUE(server_.Requests().empty());
}

// Without a package folder (none could be claimed) nothing is asked and nothing is written, least of
// all into the current folder.
TEST_F(PrefDefaultOverridesFetcherTest, NoPackageFolderMakesNoRequestAndNoFile) {
  base::ScopedTempDir current;
  ASSERT_TRUE(current.CreateUniqueTempDir());
  base::FilePath previous;
  ASSERT_TRUE(base::GetCurrentDirectory(&previous));
  // The current folder is switched to an empty one, so that a file written under a relative name
  // would appear there.
  ASSERT_TRUE(base::SetCurrentDirectory(current.GetPath()));
  PrefDefaultOverridesFetcher fetcher(base::FilePath(), &ui_delegate_);
  int completions = 0;
  fetcher.Fetch("t", base::BindOnce([](int* n) { ++*n; }, &completions));
  // Restored before the checks, so that a failed expectation does not leave the process in the
  // temporary folder.
  ASSERT_TRUE(base::SetCurrentDirectory(previous));
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(base::PathExists(current.GetPath().Append(L"pref_default_overrides")));
  EXPECT_TRUE(server_.Requests().empty());
}

// A request that cannot even be sent leaves no empty file behind for the installation to copy.
TEST_F(PrefDefaultOverridesFetcherTest, RefusedRequestLeavesNoFile) {
  // One host the allow-list rejects and one text that is no address; both make Start fail.
  const std::wstring kRefused[] = {
      L"http://10.0.0.1:1/overrides",  // not on the allow-list
      L"not an address",
  };
  for (const std::wstring& address : kRefused) {
    SCOPED_TRACE(base::WideToUTF8(address));
    SetServer(address);
    PrefDefaultOverridesFetcher fetcher(temp_.GetPath(), &ui_delegate_);
    int completions = 0;
    fetcher.Fetch("t", base::BindOnce([](int* n) { ++*n; }, &completions));
    // The completion runs inside Fetch, and the file the writer had already created is deleted.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(base::PathExists(fetcher.target_file()));
  }
}

TEST_F(PrefDefaultOverridesFetcherTest, DestroyedDuringTheFetch) {
  base::Value::Dict slow = TestHttpServer::Reply(200, "{}");
  // The 300 ms delay keeps the request open past the fetcher's destruction at the end of the block
  // below.
  slow.Set("delay_ms", 300);
  base::Value::Dict script;
  script.Set("/overrides", std::move(slow));
  ASSERT_TRUE(server_.Script(script));
  int completions = 0;
  {
    PrefDefaultOverridesFetcher fetcher(temp_.GetPath(), &ui_delegate_);
    fetcher.Fetch("t", base::BindOnce([](int* n) { ++*n; }, &completions));
  }
  base::RunLoop loop;
  executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                           base::TimeDelta::FromMilliseconds(500));
  // Waiting 500 ms lets the delayed reply arrive, and any time limit due in that span would fire;
  // neither may run the destroyed fetcher's completion.
  loop.Run();
  EXPECT_EQ(completions, 0);
}

// The switch value is used as given, including its path and query. Without a value, or with an
// empty one, the default local server is used, and without the switch the branding address carries
// the product's version.
TEST(PrefDefaultOverridesUrlTest, Addresses) {
  const std::string version = ProductInfo::GetVersion();
  const struct {
    const wchar_t* command_line;
    std::wstring expected;
  } kCases[] = {
      {L"installer.exe --local-pref-default-overrides-server=http://127.0.0.1:9/p?x=1",
       L"http://127.0.0.1:9/p?x=1"},
      {L"installer.exe --local-pref-default-overrides-server", L"http://localhost:3001"},
      {L"installer.exe --local-pref-default-overrides-server=", L"http://localhost:3001"},
      {L"installer.exe", L"https://autoupdate.varnu.example/api/prefs/?product=Varnu&version=" +
                             base::UTF8ToWide(version)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetPrefDefaultOverridesUrl(base::CommandLine::FromString(c.command_line)), c.expected)
        << c.command_line;
  }
}

}  // namespace
