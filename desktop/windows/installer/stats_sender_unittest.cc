/*
 * Tests the sender in three layers. The first covers what the constructor records and how
 * SummarizeDownloads folds fetch entries. The second runs the real upload against a local scripted
 * HTTP test server. The third covers the two free functions that pick the address and decide
 * whether to send. The upload tests need a task executor on this thread because Send's completion
 * arrives as a task. SendAndWait runs a loop that either the completion or a 20-second timeout
 * quits.
 */
#include "desktop/windows/installer/stats_sender.h"

#include <bcrypt.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/package_fetcher/fake_package_fetcher_observer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"

namespace {

// Independent of the sender's own: CNG imported directly.
std::string Sha256Hex(const std::wstring& text) {
  // Hashes the UTF-16 bytes of |text| as the sender does and returns 64 lower-case hex characters;
  // each CNG call returns 0 on success, which the EXPECTs check.
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  EXPECT_EQ(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
  EXPECT_EQ(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(
      ::BCryptHashData(hash, reinterpret_cast<unsigned char*>(const_cast<wchar_t*>(text.data())),
                       static_cast<ULONG>(text.size() * sizeof(wchar_t)), 0),
      0);
  EXPECT_EQ(::BCryptFinishHash(hash, digest, sizeof(digest), 0), 0);
  ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return base::ToLowerASCII(base::HexEncode(digest, sizeof(digest)));
}

enum class Kind { kText, kInteger };

// Checks that every key RecordSystemInfo writes exists with the expected type, checks the product
// fields against ProductInfo, and checks the endpoint hash against one computed independently
// here.
TEST(StatsSenderTest, RecordsTheSystemAtCreation) {
  FakeUIDelegate delegate;
  StatsSender sender(&delegate);
  const base::Value::Dict stats = sender.tree().ToDict();
  // RecordTime keys appear as two dotted entries, a ".time" text and an ".elapsed" integer.
  const struct {
    const char* key;
    Kind kind;
  } kKeys[] = {
      {"installer_start_time.time", Kind::kText},
      {"installer_start_time.elapsed", Kind::kInteger},
      {"installation_start_time", Kind::kText},
      {"version", Kind::kText},
      {"stream", Kind::kText},
      {"product", Kind::kText},
      {"os.name", Kind::kText},
      {"os.version.major", Kind::kInteger},
      {"os.version.minor", Kind::kInteger},
      {"os.version.build", Kind::kInteger},
      {"os.service_pack.major", Kind::kInteger},
      {"os.service_pack.minor", Kind::kInteger},
      {"command_line_args", Kind::kText},
      {"parent_process_name", Kind::kText},
      {"parent_process_id", Kind::kInteger},
      {"endpoint_name_hash", Kind::kText},
  };
  for (const auto& k : kKeys) {
    const base::Value* value = stats.FindByDottedPath(k.key);
    ASSERT_TRUE(value) << k.key;
    // Checked both ways: a kText key must be a string and not an int, a kInteger key the reverse.
    EXPECT_EQ(value->is_string(), k.kind == Kind::kText) << k.key;
    EXPECT_EQ(value->is_int(), k.kind == Kind::kInteger) << k.key;
  }
  EXPECT_EQ(*stats.FindString("version"), ProductInfo::GetVersion());
  EXPECT_EQ(*stats.FindString("stream"), ProductInfo::GetStreamName());
  EXPECT_EQ(*stats.FindString("product"), ProductInfo::GetProductName());
  EXPECT_EQ(*stats.FindStringByDottedPath("os.name"), "windows");
  // A zeroed version, as when RtlGetVersion is not found, fails here.
  EXPECT_GE(*stats.FindIntByDottedPath("os.version.major"), 5);

  // Rebuilds the hashed text from system calls, login name then computer name, with the same
  // 16-character computer buffer as the sender.
  wchar_t user[256];
  DWORD user_size = 256;
  ASSERT_TRUE(::GetUserNameW(user, &user_size));
  wchar_t computer[16];
  DWORD computer_size = 16;
  ASSERT_TRUE(::GetComputerNameW(computer, &computer_size));
  // GetUserNameW counts the terminating NUL.
  EXPECT_EQ(*stats.FindString("endpoint_name_hash"),
            Sha256Hex(std::wstring(user) + std::wstring(computer, computer_size)));
}

TEST(StatsSenderTest, SummarizeDownloads) {
  // A null |ips| means "download_ips" must be absent, which happens only when the root never got a
  // "fetches" key.
  const struct {
    const char* name;
    const char* fetches;  // the root's "fetches", or "" for none
    std::optional<int> retries;
    const char* ips;
  } kCases[] = {
      {"two fetches with two and three chunks",
       R"([{"download_chunks":[{"ip":"10.0.0.1"},{"ip":"10.0.0.2"}]},
           {"download_chunks":[{"ip":"10.0.0.1"},{},{"ip":"10.0.0.3"}]}])",
       5, "10.0.0.1; 10.0.0.2; 10.0.0.1; 10.0.0.3"},
      {"fetches without chunks", R"([{"try_number":0},{"download_chunks":[]}])", 0, ""},
      {"chunks without a text ip add no address",
       R"([1,{"download_chunks":"x"},{"download_chunks":[2,{"ip":3},{"ip":"a"}]}])", 3, "a"},
      {"no fetches", "", std::nullopt, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeUIDelegate delegate;
    StatsSender sender(&delegate);
    if (*c.fetches) {
      // Written through the handles, as the fetcher writes them.
      std::optional<base::Value> fetches = base::JSONReader::Read(c.fetches);
      ASSERT_TRUE(fetches && fetches->is_list());
      for (const base::Value& fetch : fetches->GetList()) {
        Stats entry = sender.root().AppendListEntry("fetches");
        // A non-dictionary fetch still leaves an empty entry. So the third case becomes three
        // entries, and only the last has a chunk list: its three chunks (one empty, one with an
        // integer ip, one with "a") give retries 3 and ips "a".
        if (!fetch.is_dict()) continue;
        if (const base::Value::List* chunks = fetch.GetDict().FindList("download_chunks")) {
          for (const base::Value& chunk : *chunks) {
            Stats written = entry.AppendListEntry("download_chunks");
            if (chunk.is_dict() && chunk.GetDict().FindString("ip"))
              written.SetString("ip", *chunk.GetDict().FindString("ip"));
            else if (chunk.is_dict() && chunk.GetDict().FindInt("ip"))
              written.SetInteger("ip", *chunk.GetDict().FindInt("ip"));
          }
          // An empty chunk list appends nothing, so no "download_chunks" key exists; the case
          // still expects 0 retries and "" because "fetches" itself exists.
          if (chunks->empty()) entry.SetInteger("empty", 1);
        } else if (fetch.GetDict().FindString("download_chunks")) {
          entry.SetString("download_chunks", "x");
        }
      }
    }
    sender.SummarizeDownloads();
    const base::Value::Dict stats = sender.tree().ToDict();
    // FindInt returns nullopt for an absent key, which is what the "no fetches" case expects.
    EXPECT_EQ(stats.FindInt("wininet_retries"), c.retries);
    if (c.ips) {
      ASSERT_TRUE(stats.FindString("download_ips"));
      EXPECT_EQ(*stats.FindString("download_ips"), c.ips);
    } else {
      EXPECT_FALSE(stats.FindString("download_ips"));
    }
  }
}

class StatsSenderUploadTest : public testing::Test {
 protected:
  // Each upload test needs the scripted HTTP test server; without it the test stops here with a
  // hint on how to start it.
  void SetUp() override {
    ASSERT_TRUE(server_.available()) << "run through tests/http_test_server.py --run";
    ASSERT_TRUE(server_.Reset());
  }

  // "localhost" is an allowed host of the upload; 127.0.0.1 is not.
  std::wstring LocalhostUrl(const char* path) {
    return L"http://localhost:" + std::to_wstring(server_.port()) + base::UTF8ToWide(path);
  }

  // Counts runs of |done| into |done_count| and quits the loop from it. The loop runs only when
  // Send returned true, since on false |done| has either run already or never will.
  bool SendAndWait(StatsSender& sender, bool wait_for_network, int* done_count) {
    base::RunLoop loop;
    const bool sent = sender.Send(base::BindOnce(
                                      [](int* n, base::RunLoop* loop) {
                                        ++*n;
                                        loop->Quit();
                                      },
                                      done_count, &loop),
                                  wait_for_network);
    // If |done| never comes, the loop still quits after 20 seconds and the count check fails
    // instead of the test hanging.
    executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                             base::TimeDelta::FromSeconds(20));
    if (sent) loop.Run();
    return sent;
  }

  // RunLoop and PostDelayedTask need a task runner on this thread, which this executor provides.
  base::SingleThreadTaskExecutor executor_;
  TestHttpServer server_;
  FakeUIDelegate delegate_;
};

// The posted body must equal the tree after Send returns. That shows the summary keys and the
// sending time were written before serialising and nothing was added afterwards.
TEST_F(StatsSenderUploadTest, PostsTheTreeAsJson) {
  base::Value::Dict script;
  script.Set("/feedback", TestHttpServer::Reply(200, "thanks"));
  ASSERT_TRUE(server_.Script(script));
  StatsSender sender(&delegate_);
  sender.set_address_for_testing(LocalhostUrl("/feedback"));
  Stats chunk = sender.root().AppendListEntry("fetches").AppendListEntry("download_chunks");
  chunk.SetString("ip", "127.0.0.1");
  // Non-ASCII UTF-8 text must reach the server unchanged.
  sender.root().SetString("payload_type", "tracking data \xc3\xa9");
  int done = 0;
  ASSERT_TRUE(SendAndWait(sender, true, &done));
  EXPECT_EQ(done, 1);

  base::Value::List requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const base::Value::Dict& request = requests[0].GetDict();
  EXPECT_EQ(*request.FindString("method"), "POST");
  std::string body;
  // The test server reports each request's body in base64.
  ASSERT_TRUE(base::Base64Decode(*request.FindString("body_b64"), &body));
  std::optional<base::Value::Dict> posted = base::JSONReader::ReadDict(body);
  ASSERT_TRUE(posted) << body;
  EXPECT_EQ(*posted, sender.tree().ToDict()) << "the tree as it was when sent";
  EXPECT_EQ(posted->FindInt("wininet_retries"), 1);
  EXPECT_EQ(*posted->FindString("download_ips"), "127.0.0.1");
  EXPECT_TRUE(posted->FindStringByDottedPath("stats_sending_time.time"));
  EXPECT_TRUE(posted->FindIntByDottedPath("stats_sending_time.elapsed"));
  EXPECT_EQ(*posted->FindString("payload_type"), "tracking data \xc3\xa9");
}

// A 503 on every request with a short retry delay: the upload must still end and run |done|
// exactly once.
TEST_F(StatsSenderUploadTest, FailingServerWithoutWaitingForTheNetwork) {
  base::Value::Dict script;
  script.Set("/feedback", TestHttpServer::Reply(503));
  ASSERT_TRUE(server_.Script(script));
  StatsSender sender(&delegate_);
  sender.set_address_for_testing(LocalhostUrl("/feedback"));
  // 50 ms between attempts keeps all retries well inside the 20-second guard.
  sender.downloader_for_testing()->set_retry_delay_for_testing(
      base::TimeDelta::FromMilliseconds(50));
  int done = 0;
  ASSERT_TRUE(SendAndWait(sender, false, &done));
  EXPECT_EQ(done, 1);
  // The first request and three retries.
  EXPECT_EQ(server_.Requests().size(), 4u);
}

TEST_F(StatsSenderUploadTest, RefusedUploadRunsDoneAtOnce) {
  StatsSender sender(&delegate_);
  // Not on the upload's allow-list.
  sender.set_address_for_testing(server_.Url("/feedback"));
  int done = 0;
  // Start refuses the address, so Send runs |done| itself and returns false; SendAndWait then
  // skips the loop with the count already at 1.
  EXPECT_FALSE(SendAndWait(sender, true, &done));
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST(StatsSenderAddressTest, LocalServerOrFeedbackAddress) {
  // A bare switch and an empty value both give port 3000, a value is used whole, and without the
  // switch the branding's address is used.
  EXPECT_EQ(GetStatsAddress(base::CommandLine::FromString(L"installer.exe --local-stats-server")),
            L"http://localhost:3000/");
  EXPECT_EQ(GetStatsAddress(base::CommandLine::FromString(L"installer.exe --local-stats-server=")),
            L"http://localhost:3000/");
  EXPECT_EQ(GetStatsAddress(base::CommandLine::FromString(
                L"installer.exe --local-stats-server=http://localhost:4711/stats")),
            L"http://localhost:4711/stats");
  EXPECT_EQ(GetStatsAddress(base::CommandLine::FromString(L"installer.exe --silent")),
            L"https://autoupdate.varnu.example/netinstaller/feedback");
}

TEST(StatsSenderPolicyTest, WhichRunsSend) {
  const struct {
    bool enabled;
    bool autoupdate;
    bool succeeded;
    bool send;
  } kCases[] = {
      {true, false, true, true},   {true, false, false, true}, {false, false, true, false},
      {false, true, false, false}, {true, true, true, false},  {true, true, false, true},
  };
  // Only an enabled run sends, and an enabled autoupdate sends only when it failed: {true, true,
  // true} is the single enabled case that gives false.
  for (const auto& c : kCases) {
    EXPECT_EQ(ShouldSendInstallerStats(c.enabled, c.autoupdate, c.succeeded), c.send)
        << c.enabled << c.autoupdate << c.succeeded;
  }
}

}  // namespace
