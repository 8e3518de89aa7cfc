#include "desktop/windows/installer/package_fetcher/wininet.h"

#include <bcrypt.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "desktop/windows/installer/package_fetcher/fake_package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/network_settings.h"
#include "desktop/windows/installer/package_fetcher/wininet_functions.h"
#include "desktop/windows/installer/package_fetcher/wininet_handle_closer.h"
#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"

namespace {

constexpr base::TimeDelta kRetryDelay = base::TimeDelta::FromMilliseconds(300);
// Long enough for every download of these tests; a download that has not ended by then hangs.
constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(20);

constexpr uint32_t kForceRetry = 12032;  // kForceRetry

std::string Sha256Hex(const std::string& data) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  const bool ok =
      ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
      ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
      ::BCryptHashData(hash, reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())),
                       static_cast<ULONG>(data.size()), 0) == 0 &&
      ::BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0;
  EXPECT_TRUE(ok);
  if (hash) ::BCryptDestroyHash(hash);
  if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return base::HexEncode(digest, sizeof(digest));
}

template <typename... Replies>
base::Value::List ReplyList(Replies... replies) {
  base::Value::List list;
  (list.Append(std::move(replies)), ...);
  return list;
}

// Bytes that no slicing mistake reproduces by chance.
std::string MakeContent(size_t size) {
  std::string content(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : content) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return content;
}

// Every event, in order, from whatever thread.
class RecordingObserver : public DownloadObserver {
 public:
  explicit RecordingObserver(std::vector<std::string>* events, base::Lock* lock)
      : events_(events), lock_(lock) {}

  void OnRequestStarted(uint32_t start) override { Add("started " + std::to_string(start)); }
  void OnServerAddress(const std::string& address) override { Add("address " + address); }
  void OnRedirected(const std::wstring& address) override {
    Add("redirected " + base::WideToUTF8(address));
  }
  void OnHeader(const std::wstring&, const std::wstring&) override {}
  void OnWininetError(uint32_t error) override { Add("error " + std::to_string(error)); }
  void OnHttpStatus(uint32_t status) override { Add("status " + std::to_string(status)); }
  void OnRetry(int count) override { Add("retry " + std::to_string(count)); }
  void OnRequestFinished(uint32_t received) override {
    Add("finished " + std::to_string(received));
  }

 private:
  void Add(const std::string& event) {
    base::AutoLock lock(*lock_);
    events_->push_back(event);
  }
  std::vector<std::string>* const events_;
  base::Lock* const lock_;
};

class WininetDownloaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available()) << "run through tests/http_test_server.py --run";
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    file_ = temp_.GetPath().Append(L"download.bin");
  }

  std::unique_ptr<WininetDownloader> MakeDownloader() {
    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    downloader->set_retry_delay_for_testing(kRetryDelay);
    return downloader;
  }

  std::unique_ptr<ResponseWriter> FileWriter() {
    auto writer = std::make_unique<FileResponseWriter>();
    EXPECT_TRUE(writer->Open(file_));
    return writer;
  }

  std::unique_ptr<DownloadObserver> Recorder() {
    return std::make_unique<RecordingObserver>(&events_, &events_lock_);
  }

  std::vector<std::string> events() {
    base::AutoLock lock(events_lock_);
    return events_;
  }

  std::string FileContents() {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(file_, &contents));
    return contents;
  }

  // Starts a download and runs the loop until its completion; false when Start refused.
  bool Download(WininetDownloader& downloader, const std::wstring& url,
                const std::string& body = std::string(), base::TimeDelta timeout = kTimeout) {
    base::RunLoop loop;
    completions_ = 0;
    if (!downloader.Start(url, body,
                          base::BindOnce(
                              [](int* completions, DWORD* thread, base::RunLoop* loop) {
                                ++*completions;
                                *thread = ::GetCurrentThreadId();
                                loop->Quit();
                              },
                              &completions_, &completion_thread_, &loop),
                          FileWriter(), Recorder())) {
      return false;
    }
    RunFor(loop, timeout);
    EXPECT_EQ(completions_, 1) << "the download never ended";
    return true;
  }

  // Runs |loop| until it quits or |time| has passed.
  void RunFor(base::RunLoop& loop, base::TimeDelta time) {
    executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(), time);
    loop.Run();
  }

  void RunFor(base::TimeDelta time) {
    base::RunLoop loop;
    RunFor(loop, time);
  }

  std::vector<std::string> RequestField(const char* field) {
    std::vector<std::string> values;
    for (const base::Value& request : server_.Requests()) {
      const std::string* value = request.GetDict().FindStringByDottedPath(field);
      values.push_back(value ? *value : "-");
    }
    return values;
  }

  base::SingleThreadTaskExecutor executor_;
  TestHttpServer server_;
  base::ScopedTempDir temp_;
  base::FilePath file_;
  FakeUIDelegate ui_delegate_;
  FakeProgressObserver progress_;
  base::Lock events_lock_;
  std::vector<std::string> events_;
  int completions_ = 0;
  DWORD completion_thread_ = 0;
};

// One download per case against scripted replies: how it ends, what the file holds and what the
// server was asked.
TEST_F(WininetDownloaderTest, RepliesAndHowTheDownloadEnds) {
  const std::string content = MakeContent(200 * 1024);
  const std::string size = std::to_string(content.size());
  // With a strong ETag, so that a break is resumed where it stopped.
  auto reply = [&](std::string_view key = {}, base::Value value = base::Value()) {
    base::Value::Dict r = TestHttpServer::BinaryReply(200, content);
    r.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
    if (!key.empty()) r.Set(key, std::move(value));
    return r;
  };
  // The same reply from a server that sends the whole file whatever Range asks for.
  auto ignoring_range = [](base::Value::Dict r) {
    r.Set("range", "ignore");
    return r;
  };
  const struct {
    const char* name;
    base::Value::List replies;
    int max_retries;
    DownloaderState state;
    // The file when COMPLETED; a line of the error text when FAILED.
    std::string expected;
    std::vector<std::string> ranges;  // "-" for a request without Range
  } kCases[] = {
      {"whole file", ReplyList(reply()), 600, DownloaderState::COMPLETED, content, {"-"}},
      {"connection closed mid-body resumes where it stopped",
       ReplyList(reply("close_after", base::Value(70000)), reply()),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=70000-"}},
      {"two interruptions",
       ReplyList(reply("close_after", base::Value(1000)), reply("close_after", base::Value(5000)),
                 reply()),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=1000-", "bytes=6000-"}},
      {"a 200 to a Range request starts the file over",
       ReplyList(reply("close_after", base::Value(70000)), reply("range", base::Value("ignore"))),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=70000-"}},
      {"body without Content-Length ends with the connection",
       ReplyList(reply("no_content_length", base::Value(true))),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-"}},
      {"503 then 200",
       ReplyList(TestHttpServer::Reply(503), reply()),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=0-"}},
      {"502 and 504 are retried too",
       ReplyList(TestHttpServer::Reply(502), TestHttpServer::Reply(504), reply()),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=0-", "bytes=0-"}},
      {"404 fails at once",
       ReplyList(TestHttpServer::Reply(404)),
       600,
       DownloaderState::FAILED,
       "Request completed with an unexpected HTTP status 404",
       {"-"}},
      {"a partial answer that breaks off after a 503 is resumed, not taken as the whole file",
       ReplyList(TestHttpServer::Reply(503), reply("close_after", base::Value(70000)), reply()),
       600,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=0-", "bytes=70000-"}},
      {"maximum 0: a retry before data arrived does not count against a later one",
       ReplyList(TestHttpServer::Reply(503), reply("close_after", base::Value(70000)),
                 TestHttpServer::Reply(503), reply()),
       0,
       DownloaderState::COMPLETED,
       content,
       {"-", "bytes=0-", "bytes=70000-", "bytes=70000-"}},
      {"maximum 0: retried once, failed at the second 503",
       ReplyList(TestHttpServer::Reply(503)),
       0,
       DownloaderState::FAILED,
       "Number of retries exceeded, last error: 503",
       {"-", "bytes=0-"}},
      {"a Content-Length longer than the body ends as failed",
       ReplyList(reply("content_length", base::Value(static_cast<int>(content.size()) + 10)),
                 reply()),
       600,
       DownloaderState::FAILED,
       "Request completed with an unexpected HTTP status 416",
       {"-", "bytes=" + size + "-"}},
      {"a server that ignores Range and stops at the same byte every time is given up",
       ReplyList(reply("close_after", base::Value(70000)),
                 ignoring_range(reply("close_after", base::Value(70000)))),
       1,
       DownloaderState::FAILED,
       "Number of retries exceeded, last error: 12030",
       {"-", "bytes=70000-", "bytes=70000-", "bytes=70000-"}},
      {"a server that ignores Range and stops at the same byte short of the furthest point every "
       "time is given up",
       ReplyList(reply("close_after", base::Value(70000)),
                 ignoring_range(reply("close_after", base::Value(50000)))),
       1,
       DownloaderState::FAILED,
       "Number of retries exceeded, last error: 12030",
       {"-", "bytes=70000-", "bytes=50000-", "bytes=50000-"}},
      {"a server that drops before any byte is retried with the delay, then given up",
       ReplyList(reply("close_after", base::Value(0))),
       1,
       DownloaderState::FAILED,
       "Number of retries exceeded, last error: 12030",
       {"-", "bytes=0-", "bytes=0-"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    downloader->set_max_retries(c.max_retries);
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), c.state);
    if (c.state == DownloaderState::COMPLETED) {
      const std::string file = FileContents();
      EXPECT_EQ(file.size(), content.size());
      EXPECT_EQ(Sha256Hex(file), Sha256Hex(c.expected));
      EXPECT_EQ(downloader->GetErrorText(), "");
    } else {
      EXPECT_NE(downloader->GetErrorText().find(c.expected + "\n"), std::string::npos)
          << downloader->GetErrorText();
    }
    EXPECT_EQ(RequestField("headers.range"), c.ranges);
    downloader.reset();
  }
}

// A reset connection loses what the client had not read yet, so only the shape of the resume is
// certain: a Range request from what was written, and the whole file in the end.
TEST_F(WininetDownloaderTest, ResetConnectionIsResumed) {
  const std::string content = MakeContent(300 * 1024);
  base::Value::Dict whole = TestHttpServer::BinaryReply(200, content);
  whole.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
  base::Value::Dict dropped = whole.Clone();
  dropped.Set("drop_after", 100000);
  base::Value::List replies;
  replies.Append(std::move(dropped));
  replies.Append(std::move(whole));
  base::Value::Dict script;
  script.Set("/file", std::move(replies));
  ASSERT_TRUE(server_.Script(script));

  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
  EXPECT_EQ(Sha256Hex(FileContents()), Sha256Hex(content));
  const std::vector<std::string> ranges = RequestField("headers.range");
  ASSERT_GE(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "-");
  EXPECT_EQ(ranges.back().rfind("bytes=", 0), 0u);
}

TEST_F(WininetDownloaderTest, RetriesWaitAndReportStalls) {
  base::Value::Dict script;
  script.Set("/busy", TestHttpServer::Reply(503));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  downloader->set_max_retries(2);
  const base::TimeTicks start = base::TimeTicks::Now();
  ASSERT_TRUE(Download(*downloader, server_.Url("/busy")));
  EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
  // Four requests: the first and three retries, each after the delay.
  EXPECT_EQ(server_.Requests().size(), 4u);
  EXPECT_GE(base::TimeTicks::Now() - start, kRetryDelay * 3);
  // After more than one retry in a row, each further failure reports a stall.
  EXPECT_EQ(progress_.CountOf(FakeProgressObserver::Call::STALLED), 2);
  EXPECT_EQ(downloader->GetErrorText(), "Number of retries exceeded, last error: 503\n");
}

// A resume continues the file it began or starts over: never a splice of two files, a part from the
// wrong place or more than the file has.
TEST_F(WininetDownloaderTest, AResumeContinuesTheSameFileOrStartsOver) {
  const std::string content = MakeContent(200 * 1024);
  std::string other = content;
  for (char& c : other) c = static_cast<char>(c ^ 0x5a);
  const std::string size = std::to_string(content.size());
  const std::string last = std::to_string(content.size() - 1);
  auto whole = [](const std::string& body, const char* header = nullptr, const char* value = "") {
    base::Value::Dict r = TestHttpServer::BinaryReply(200, body);
    if (header) r.SetByDottedPath(std::string("headers.") + header, base::Value(value));
    return r;
  };
  auto broken = [&](const char* header = nullptr, const char* value = "") {
    base::Value::Dict r = whole(content, header, value);
    r.Set("close_after", 70000);
    return r;
  };
  auto partial = [](const std::string& body, const std::string& range) {
    base::Value::Dict r = TestHttpServer::BinaryReply(206, body);
    if (!range.empty()) r.SetByDottedPath("headers.Content-Range", base::Value(range));
    return r;
  };
  // A part that carries the ETag sent: only its own fault makes it start over.
  auto tagged = [&](const std::string& body, const std::string& range) {
    base::Value::Dict r = partial(body, range);
    r.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
    return r;
  };
  // Long before the server's Date: strong validators.
  const char kOldDate[] = "Mon, 14 Dec 2020 10:00:00 GMT";
  const char kNewDate[] = "Tue, 15 Dec 2020 06:00:00 GMT";
  // After it: two versions of that second could share it.
  const char kFutureDate[] = "Fri, 01 Jan 2100 00:00:00 GMT";
  // A part of |body| from byte 70000, with |header| when given, whatever the request's If-Range.
  auto rest_of = [&](const std::string& body, const char* header = nullptr, const char* value = "") {
    base::Value::Dict r = partial(body.substr(70000), "bytes 70000-" + last + "/" + size);
    if (header) r.SetByDottedPath(std::string("headers.") + header, base::Value(value));
    return r;
  };
  const struct {
    const char* name;
    base::Value::List replies;
    std::string expected;
    std::vector<std::string> ranges;
    std::vector<std::string> if_ranges;  // "-" for a request without If-Range
  } kCases[] = {
      {"the file changed on the server (ETag): the whole new file",
       ReplyList(broken("ETag", "\"v1\""), whole(other, "ETag", "\"v2\"")),
       other,
       {"-", "bytes=70000-"},
       {"-", "\"v1\""}},
      {"the file changed on the server (Last-Modified): the whole new file",
       ReplyList(broken("Last-Modified", kOldDate), whole(other, "Last-Modified", kNewDate)),
       other,
       {"-", "bytes=70000-"},
       {"-", kOldDate}},
      {"busy first, then the file in parts (206 from byte 0) that changes: the whole new file",
       ReplyList(TestHttpServer::Reply(503), broken("ETag", "\"v1\""),
                 whole(other, "ETag", "\"v2\"")),
       other,
       {"-", "bytes=0-", "bytes=70000-"},
       {"-", "-", "\"v1\""}},
      {"the file changed before a byte of it came: the new file from the start",
       ReplyList(
           [&] {
             base::Value::Dict r = whole(content, "ETag", "\"v1\"");
             r.Set("close_after", 0);
             return r;
           }(),
           whole(other, "ETag", "\"v2\"")),
       other,
       {"-", "bytes=0-"},
       {"-", "-"}},
      {"the same file continues",
       ReplyList(broken("ETag", "\"v1\""), whole(content, "ETag", "\"v1\"")),
       content,
       {"-", "bytes=70000-"},
       {"-", "\"v1\""}},
      {"a part of another file, If-Range ignored, starts over",
       ReplyList(broken("ETag", "\"v1\""),
                 [&] {
                   base::Value::Dict r =
                       partial(other.substr(70000), "bytes 70000-" + last + "/" + size);
                   r.SetByDottedPath("headers.ETag", base::Value("\"v2\""));
                   return r;
                 }(),
                 whole(content, "ETag", "\"v1\"")),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"a part that carries another date than the one sent starts over",
       ReplyList(broken("Last-Modified", kOldDate), rest_of(other, "Last-Modified", kNewDate),
                 whole(content, "Last-Modified", kOldDate)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", kOldDate, "-"}},
      {"a part without the date that was sent starts over",
       ReplyList(broken("Last-Modified", kOldDate), rest_of(other),
                 whole(content, "Last-Modified", kOldDate)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", kOldDate, "-"}},
      {"a part with the date that was sent continues the file",
       ReplyList(broken("Last-Modified", kOldDate), rest_of(content, "Last-Modified", kOldDate)),
       content,
       {"-", "bytes=70000-"},
       {"-", kOldDate}},
      {"a part without the ETag that was sent starts over",
       ReplyList(broken("ETag", "\"v1\""), rest_of(other), whole(content, "ETag", "\"v1\"")),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"no validator: the resume starts over",
       ReplyList(broken(), whole(other)),
       other,
       {"-", "bytes=0-"},
       {"-", "-"}},
      {"only a weak ETag: the resume starts over",
       ReplyList(broken("ETag", "W/\"v1\""), whole(other, "ETag", "W/\"v2\"")),
       other,
       {"-", "bytes=0-"},
       {"-", "-"}},
      {"a weak ETag with a date: the date is no validator either, the resume starts over",
       ReplyList(
           [&] {
             base::Value::Dict r = broken("ETag", "W/\"v1\"");
             r.SetByDottedPath("headers.Last-Modified", base::Value(kOldDate));
             return r;
           }(),
           whole(other, "Last-Modified", kOldDate)),
       other,
       {"-", "bytes=0-"},
       {"-", "-"}},
      {"a date not older than the answer is no validator: the resume starts over",
       ReplyList(broken("Last-Modified", kFutureDate), whole(other, "Last-Modified", kFutureDate)),
       other,
       {"-", "bytes=0-"},
       {"-", "-"}},
      {"a 206 from past the asked byte starts over",
       ReplyList(broken("ETag", "\"v1\""),
                 tagged(content.substr(80000), "bytes 80000-" + last + "/" + size),
                 whole(content)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"a 206 from byte 0 to a request from byte 70000 starts over",
       ReplyList(broken("ETag", "\"v1\""), tagged(content, "bytes 0-" + last + "/" + size),
                 whole(content)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"a 206 of another total starts over",
       ReplyList(broken("ETag", "\"v1\""),
                 tagged(other.substr(70000), "bytes 70000-" + last + "/999999"), whole(content)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"a 206 longer than its range starts over",
       ReplyList(broken("ETag", "\"v1\""),
                 tagged(content.substr(70000) + other.substr(0, 5000),
                        "bytes 70000-" + last + "/" + size),
                 whole(content)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"a 206 without length that runs past the end of the file starts over",
       ReplyList(broken("ETag", "\"v1\""),
                 [&] {
                   base::Value::Dict r = tagged(content.substr(70000) + other.substr(0, 5000),
                                                "bytes 70000-" + last + "/" + size);
                   r.Set("no_content_length", true);
                   return r;
                 }(),
                 whole(content)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
      {"a 206 without Content-Range starts over",
       ReplyList(broken("ETag", "\"v1\""), tagged(content.substr(70000), ""), whole(content)),
       content,
       {"-", "bytes=70000-", "bytes=0-"},
       {"-", "\"v1\"", "-"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
    const std::string file = FileContents();
    EXPECT_EQ(file.size(), c.expected.size());
    EXPECT_EQ(Sha256Hex(file), Sha256Hex(c.expected));
    EXPECT_EQ(RequestField("headers.range"), c.ranges);
    EXPECT_EQ(RequestField("headers.if-range"), c.if_ranges);
    downloader.reset();
  }
}

// Servers that stall or never stop: each download ends as the retries of a failing server end, in
// about the budget of its retries, or resumes when the server comes back.
TEST_F(WininetDownloaderTest, StallingAndEndlessServers) {
  NetworkSettings settings;
  settings.receive_timeout = base::TimeDelta::FromMilliseconds(1000);
  settings.max_retries = 2;
  settings.retry_delay = base::TimeDelta::FromMilliseconds(100);
  const ScopedNetworkSettingsForTesting scoped(settings);
  const std::string content = MakeContent(200 * 1024);
  auto forever = [](base::Value::Dict r, const char* key, base::Value value) {
    r.Set(key, std::move(value));
    r.Set("forever", true);
    return r;
  };
  base::Value::Dict endless = TestHttpServer::Reply(200, std::string(4096, 'x'));
  endless.Set("endless", true);
  endless.Set("no_content_length", true);
  const struct {
    const char* name;
    base::Value::List replies;
    DownloaderState state;
    // A line of the error text when FAILED.
    std::string expected_error;
  } kCases[] = {
      {"never answers",
       ReplyList(forever(TestHttpServer::NoAnswerReply(), "no_answer", base::Value(true))),
       DownloaderState::FAILED, "Number of retries exceeded, last error: 12002"},
      {"headers, then silence",
       ReplyList(forever(TestHttpServer::BinaryReply(200, content), "stall_after", base::Value(0))),
       DownloaderState::FAILED, "Number of retries exceeded, last error: 12002"},
      {"the body stalls half-way for good",
       ReplyList(forever(TestHttpServer::BinaryReply(200, content), "stall_at", base::Value(70000))),
       DownloaderState::FAILED, "Number of retries exceeded, last error: 12002"},
      {"the body stalls once, the resume brings the rest",
       ReplyList(forever(TestHttpServer::BinaryReply(200, content), "stall_at", base::Value(70000)),
                 TestHttpServer::BinaryReply(200, content)),
       DownloaderState::COMPLETED, ""},
      {"an endless body", ReplyList(endless.Clone()), DownloaderState::FAILED,
       "Response larger than 1048576 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    downloader->set_max_response_size(1024 * 1024);
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), c.state) << downloader->GetErrorText();
    if (c.state == DownloaderState::COMPLETED) {
      EXPECT_EQ(Sha256Hex(FileContents()), Sha256Hex(content));
    } else {
      EXPECT_NE(downloader->GetErrorText().find(c.expected_error + "\n"), std::string::npos)
          << downloader->GetErrorText();
    }
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// A recorded error is logged as what it is: a text that names its own cause stands alone in its
// line, without the message of whatever system error an earlier call left behind.
TEST_F(WininetDownloaderTest, RecordedErrorsAreLoggedWithoutAnUnrelatedSystemError) {
  base::Value::Dict script;
  script.Set("/busy", TestHttpServer::Reply(503));
  script.Set("/missing", TestHttpServer::Reply(404));
  ASSERT_TRUE(server_.Script(script));
  const struct {
    const char* path;
    std::vector<std::wstring> allowed_hosts;
    std::string line;
  } kCases[] = {
      {"/busy", {}, "Number of retries exceeded, last error: 503"},
      {"/missing", {}, "Request completed with an unexpected HTTP status 404"},
      {"/missing", {L"example.test"}, "Domain disallowed 127.0.0.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const rc_l10n::ScopedLogCapture log;
    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    downloader->set_max_retries(0);
    downloader->set_allowed_hosts(c.allowed_hosts);
    Download(*downloader, server_.Url(c.path));
    EXPECT_EQ(downloader->GetErrorText(), c.line + "\n");
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, c.line)) << log.All();
    EXPECT_NE(log.All().find(c.line + "\n"), std::string::npos)
        << "logged with more than its own text:\n"
        << log.All();
  }
}

// Makes one call of WinINet fail with a given error while it lives.
class FailingWininetCall {
 public:
  enum Call { kConnect, kOpenRequest, kSendRequest, kQueryStatus };

  FailingWininetCall(Call call, DWORD error)
      : functions_(const_cast<WininetFunctions*>(WininetFunctions::Get())), saved_(*functions_) {
    error_ = error;
    real_query_ = saved_.http_query_info;
    switch (call) {
      case kConnect:
        functions_->internet_connect = &Connect;
        break;
      case kOpenRequest:
        functions_->http_open_request = &OpenRequest;
        break;
      case kSendRequest:
        functions_->http_send_request = &SendRequest;
        break;
      case kQueryStatus:
        functions_->http_query_info = &QueryInfo;
        break;
    }
  }
  FailingWininetCall(const FailingWininetCall&) = delete;
  FailingWininetCall& operator=(const FailingWininetCall&) = delete;
  ~FailingWininetCall() { *functions_ = saved_; }

 private:
  static HINTERNET WINAPI Connect(HINTERNET, LPCWSTR, INTERNET_PORT, LPCWSTR, LPCWSTR, DWORD, DWORD,
                                  DWORD_PTR) {
    ::SetLastError(error_);
    return nullptr;
  }
  static HINTERNET WINAPI OpenRequest(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*,
                                      DWORD, DWORD_PTR) {
    ::SetLastError(error_);
    return nullptr;
  }
  static BOOL WINAPI SendRequest(HINTERNET, LPCWSTR, DWORD, LPVOID, DWORD) {
    ::SetLastError(error_);
    return FALSE;
  }
  static BOOL WINAPI QueryInfo(HINTERNET request, DWORD info, LPVOID buffer, LPDWORD size,
                               LPDWORD index) {
    if (info == (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER)) {
      ::SetLastError(error_);
      return FALSE;
    }
    return real_query_(request, info, buffer, size, index);
  }

  WininetFunctions* const functions_;
  const WininetFunctions saved_;
  static inline DWORD error_ = 0;
  static inline decltype(&::HttpQueryInfoW) real_query_ = nullptr;
};

// A recorded error of a failed call is logged with the error that call left, not with none or
// with whatever a later call left behind.
TEST_F(WininetDownloaderTest, AFailedCallIsLoggedWithItsOwnError) {
  base::Value::Dict script;
  script.Set("/file", TestHttpServer::BinaryReply(200, MakeContent(1024)));
  ASSERT_TRUE(server_.Script(script));
  const struct {
    FailingWininetCall::Call call;
    DWORD error;
    const char* text;
    bool started;
  } kCases[] = {
      {FailingWininetCall::kConnect, ERROR_INTERNET_INVALID_URL, "InternetConnect failed for ",
       false},
      {FailingWininetCall::kOpenRequest, ERROR_INTERNET_UNRECOGNIZED_SCHEME,
       "HttpOpenRequest failed for ", false},
      {FailingWininetCall::kSendRequest, ERROR_INTERNET_INVALID_OPERATION,
       "HttpSendRequest failed for ", false},
      {FailingWininetCall::kQueryStatus, ERROR_HTTP_HEADER_NOT_FOUND,
       "Could not obtain HTTP response code", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const rc_l10n::ScopedLogCapture log;
    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    {
      const FailingWininetCall failing(c.call, c.error);
      EXPECT_EQ(Download(*downloader, server_.Url("/file")), c.started);
    }
    const std::string text = downloader->GetErrorText();
    ASSERT_EQ(text.rfind(c.text, 0), 0u) << text;
    const std::string line = text.substr(0, text.find('\n')) + ": " +
                             logging::SystemErrorCodeToString(c.error);
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, line)) << line << "\n" << log.All();
    downloader.reset();
  }
}

// The retries belong to one download: a download that follows one that used them all up has them
// all again.
TEST_F(WininetDownloaderTest, EveryDownloadGetsItsFullRetries) {
  base::Value::Dict script;
  script.Set("/busy", TestHttpServer::Reply(503));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  downloader->set_max_retries(1);
  for (int download = 0; download < 2; ++download) {
    SCOPED_TRACE(download);
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(server_.Script(script));
    ASSERT_TRUE(Download(*downloader, server_.Url("/busy")));
    EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
    // The first request and two retries.
    EXPECT_EQ(server_.Requests().size(), 3u);
    EXPECT_EQ(downloader->GetErrorText(), "Number of retries exceeded, last error: 503\n");
  }
}

// The time spent waiting on a silent server counts against the retries' budget (the retry delay
// times the retries): a server that stalls every request ends the download in about that time,
// long before its retries would run out.
TEST_F(WininetDownloaderTest, StallsSpendTheBudgetOfTheRetries) {
  NetworkSettings settings;
  settings.receive_timeout = base::TimeDelta::FromMilliseconds(500);
  settings.max_retries = 100;
  settings.retry_delay = base::TimeDelta::FromMilliseconds(10);
  const ScopedNetworkSettingsForTesting scoped(settings);
  base::Value::Dict stall = TestHttpServer::NoAnswerReply();
  stall.Set("forever", true);
  base::Value::Dict script;
  script.Set("/file", std::move(stall));
  ASSERT_TRUE(server_.Script(script));

  auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
  ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
  EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
  EXPECT_EQ(downloader->GetErrorText(), "Number of retries exceeded, last error: 12002\n");
  // About 1.5 s of budget at 0.5 s a request; far from the 101 requests of the retries.
  EXPECT_LT(server_.Requests().size(), 10u);
  downloader.reset();
  ASSERT_TRUE(server_.Reset());
}

// A server that sends a little just before each receive time-out is never idle: below the lowest
// transfer rate a request counts as timed out all the same, and what it brought does not give back
// the retries' budget. A slow line above the rate keeps going.
TEST_F(WininetDownloaderTest, TheLowestTransferRate) {
  NetworkSettings settings;
  settings.receive_timeout = base::TimeDelta::FromMilliseconds(1000);
  settings.min_transfer_bytes = 4096;
  settings.min_transfer_window = base::TimeDelta::FromMilliseconds(1000);
  settings.max_retries = 2;
  settings.retry_delay = base::TimeDelta::FromMilliseconds(100);
  const ScopedNetworkSettingsForTesting scoped(settings);
  auto drip = [](const std::string& body, int bytes, int ms) {
    base::Value::Dict r = TestHttpServer::BinaryReply(200, body);
    r.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
    r.Set("drip_bytes", bytes);
    r.Set("drip_ms", ms);
    return r;
  };
  const struct {
    const char* name;
    std::string content;
    // A read buffer's worth (1 KiB: WinINet may hand over nothing less) at a time.
    int drip_bytes;
    int drip_ms;
    DownloaderState state;
  } kCases[] = {
      {"1 KiB every 0.7 s, inside the receive time-out, below 4 KiB in 1 s: given up",
       MakeContent(16 * 1024), 1024, 700, DownloaderState::FAILED},
      {"8 KiB every 0.25 s: slow, but above the rate", MakeContent(48 * 1024), 8192, 250,
       DownloaderState::COMPLETED},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", drip(c.content, c.drip_bytes, c.drip_ms));
    ASSERT_TRUE(server_.Script(script));

    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), c.state) << downloader->GetErrorText();
    if (c.state == DownloaderState::COMPLETED) {
      EXPECT_EQ(Sha256Hex(FileContents()), Sha256Hex(c.content));
      EXPECT_EQ(server_.Requests().size(), 1u);
    } else {
      EXPECT_EQ(downloader->GetErrorText(), "Number of retries exceeded, last error: 12002\n");
      // Each request after the first continued the file where the last one stopped.
      const std::vector<std::string> ranges = RequestField("headers.range");
      ASSERT_GE(ranges.size(), 2u);
      EXPECT_NE(ranges.back(), "bytes=0-");
    }
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// Short figures for the tests of progress: 4 KiB a second is the lowest rate, and a download may
// go 3.1 s without progress (20 retries of 0.1 s, plus one receive time-out): a resume after a
// stall has 2 s to bring its new bytes on a loaded machine.
NetworkSettings ProgressSettings() {
  NetworkSettings settings;
  settings.receive_timeout = base::TimeDelta::FromMilliseconds(1000);
  settings.min_transfer_bytes = 4096;
  settings.min_transfer_window = base::TimeDelta::FromMilliseconds(1000);
  settings.max_retries = 20;
  settings.retry_delay = base::TimeDelta::FromMilliseconds(100);
  return settings;
}

// Servers whose every request brings 4 KiB past the furthest point, but below the lowest rate
// counted from the last progress: the download ends as one without progress does, once its budget
// is spent, long before the servers' replies stop growing. (A server that starts each answer over
// with the old bytes before the new ones: StartsOverShareOneCreditForTheBytesSentAgain.)
TEST_F(WininetDownloaderTest, NewBytesBelowTheLowestRateSinceTheLastProgressAreNoProgress) {
  constexpr int kGrowingReplies = 12;
  constexpr int kGain = 4096;
  const ScopedNetworkSettingsForTesting scoped(ProgressSettings());
  const std::string content = MakeContent(kGrowingReplies * kGain + 4096);
  auto growing = [&](const std::function<void(base::Value::Dict&)>& shape) {
    base::Value::List replies;
    for (int i = 1; i <= kGrowingReplies; ++i) {
      base::Value::Dict reply = TestHttpServer::BinaryReply(200, content);
      reply.Set("stall_at", i * kGain);
      reply.Set("forever", true);
      shape(reply);
      replies.Append(std::move(reply));
    }
    return replies;
  };
  const struct {
    const char* name;
    base::Value::List replies;
  } kCases[] = {
      // 4 KiB, then a receive time-out of silence: less than 4 KiB a second.
      {"each answer continues the file (a 206) with 4 KiB at once, then waits",
       growing([](base::Value::Dict& reply) {
         reply.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
       })},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
    EXPECT_EQ(downloader->GetErrorText(), "Number of retries exceeded, last error: 12002\n");
    EXPECT_LT(server_.Requests().size(), static_cast<size_t>(kGrowingReplies))
        << "the download went on while each request brought 4 KiB more";
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// A server that answers a resume from byte 0 at a normal rate, after one stall or more, brings
// its new bytes at once: the download completes. A strong validator answered with a 206 still
// resumes where the file stopped.
TEST_F(WininetDownloaderTest, AResumeAnsweredFromTheStartAtANormalRateCompletes) {
  const ScopedNetworkSettingsForTesting scoped(ProgressSettings());
  const std::string content = MakeContent(200 * 1024);
  // At a read buffer's end (1 KiB): WinINet hands over a read only once its buffer is full.
  constexpr int kStall = 68 * 1024;
  auto reply = [&](const char* etag, int stall_at, bool whole) {
    base::Value::Dict r = TestHttpServer::BinaryReply(200, content);
    if (etag) r.SetByDottedPath("headers.ETag", base::Value(etag));
    if (stall_at) {
      r.Set("stall_at", stall_at);
      r.Set("forever", true);
    }
    if (whole) r.Set("range", "ignore");
    return r;
  };
  const struct {
    const char* name;
    base::Value::List replies;
    std::vector<std::string> ranges;
  } kCases[] = {
      {"no validator: the whole file again after a stall",
       ReplyList(reply(nullptr, kStall, false), reply(nullptr, 0, true)),
       {"-", "bytes=0-"}},
      {"a strong ETag, but the range is answered with the whole file",
       ReplyList(reply("\"v1\"", kStall, false), reply("\"v1\"", 0, true)),
       {"-", "bytes=" + std::to_string(kStall) + "-"}},
      {"two stalls, each resume from the start",
       ReplyList(reply(nullptr, kStall, false), reply(nullptr, 2 * kStall, true),
                 reply(nullptr, 0, true)),
       {"-", "bytes=0-", "bytes=0-"}},
      {"a strong ETag answered with a 206: the resume continues the file",
       ReplyList(reply("\"v1\"", kStall, false), reply("\"v1\"", 0, false)),
       {"-", "bytes=" + std::to_string(kStall) + "-"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
    EXPECT_EQ(Sha256Hex(FileContents()), Sha256Hex(content));
    EXPECT_EQ(RequestField("headers.range"), c.ranges);
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// A request abandoned while WinINet holds a read of it (a stall, or less than the lowest transfer
// rate) still receives after the resume was sent: the server here sends a byte now and then during
// the stall, so that the read never fills, and a read buffer's worth once the next request has
// arrived, which it answers only after the abandoned connection is closed. What that late read
// brings is not the download's: each resume continues the file, and the server sends the body once,
// plus only what the download had not kept of each abandoned request.
TEST_F(WininetDownloaderTest, WhatAnAbandonedRequestStillReceivesIsDropped) {
  constexpr int kReadBuffer = 1024;
  NetworkSettings stalls;
  stalls.receive_timeout = base::TimeDelta::FromMilliseconds(1000);
  stalls.min_transfer_bytes = 0;
  stalls.max_retries = 2;
  stalls.retry_delay = base::TimeDelta::FromMilliseconds(100);
  NetworkSettings slow = stalls;
  slow.receive_timeout = base::TimeDelta::FromMilliseconds(10000);
  slow.min_transfer_bytes = 4096;
  slow.min_transfer_window = base::TimeDelta::FromMilliseconds(1000);
  const std::string content = MakeContent(100000);
  const std::string small = MakeContent(20000);
  const std::string etag = "\"v1\"";
  const std::string modified = "Mon, 01 Jan 2024 00:00:00 GMT";
  auto reply = [](const std::string& body, const char* validator, const std::string& value) {
    base::Value::Dict r = TestHttpServer::BinaryReply(200, body);
    r.SetByDottedPath(std::string("headers.") + validator, base::Value(value));
    return r;
  };
  auto abandoned_at = [](base::Value::Dict r, int byte) {
    r.Set("stall_at", byte);
    r.Set("stall_trickle_ms", 100);
    r.Set("late_bytes", kReadBuffer);
    return r;
  };
  // All of it long before the first window ends: the request is abandoned below the rate, not
  // while the server still drips.
  auto dripping_until = [](base::Value::Dict r, int byte) {
    r.Set("drip_bytes", kReadBuffer);
    r.Set("drip_ms", 50);
    r.Set("stall_at", byte);
    r.Set("late_bytes", kReadBuffer);
    return r;
  };
  const struct {
    const char* name;
    NetworkSettings settings;
    const std::string& content;
    base::Value::List replies;
    // Where each abandoned request stopped sending before the next request came.
    std::vector<int> stops;
    std::string if_range;
  } kCases[] = {
      {"a stall, strong ETag", stalls, content,
       ReplyList(abandoned_at(reply(content, "ETag", etag), 40000), reply(content, "ETag", etag)),
       {40000}, etag},
      {"a stall, strong Last-Modified", stalls, content,
       ReplyList(abandoned_at(reply(content, "Last-Modified", modified), 40000),
                 reply(content, "Last-Modified", modified)),
       {40000}, modified},
      {"two stalls", stalls, content,
       ReplyList(abandoned_at(reply(content, "ETag", etag), 30000),
                 abandoned_at(reply(content, "ETag", etag), 61440), reply(content, "ETag", etag)),
       {30000, 61440}, etag},
      {"below the lowest transfer rate", slow, small,
       ReplyList(dripping_until(reply(small, "ETag", etag), 3072), reply(small, "ETag", etag)),
       {3072}, etag},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ScopedNetworkSettingsForTesting scoped(c.settings);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
    const std::string file = FileContents();
    EXPECT_EQ(file.size(), c.content.size());
    EXPECT_EQ(Sha256Hex(file), Sha256Hex(c.content));

    // Each request: where it began, and how much of the body the server sent in its answer.
    std::vector<int64_t> starts, sent;
    std::string requests;
    for (const base::Value& request : server_.Requests()) {
      const std::string* range = request.GetDict().FindStringByDottedPath("headers.range");
      int64_t start = 0;
      if (range && !base::StartsWith(*range, "bytes=")) ADD_FAILURE() << *range;
      if (range) base::StringToInt64(range->substr(6, range->size() - 7), &start);
      starts.push_back(start);
      sent.push_back(request.GetDict().FindInt("body_sent").value_or(-1));
      requests += " [from " + std::to_string(start) + ", sent " + std::to_string(sent.back()) + "]";
    }
    if (starts.size() != c.stops.size() + 1) {
      ADD_FAILURE() << "expected " << c.stops.size() + 1 << " requests:" << requests;
      continue;
    }
    const std::vector<std::string> if_ranges = RequestField("headers.if-range");
    int64_t total = 0;
    int64_t sent_again = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
      total += sent[i];
      if (i == 0) continue;
      // The next request asks for what the file holds: all that came before the stop, but for
      // what the read WinINet still held had received.
      // Else the read that WinINet held was never given anything, and nothing was checked.
      EXPECT_GE(sent[i - 1], c.stops[i - 1] - starts[i - 1] + kReadBuffer)
          << "the abandoned request's connection was let go before the next request came: its "
             "late bytes were never sent; requests:"
          << requests;
      EXPECT_LE(starts[i], starts[i - 1] + sent[i - 1]) << "requests:" << requests;
      EXPECT_GT(starts[i], c.stops[i - 1] - kReadBuffer) << "requests:" << requests;
      EXPECT_EQ(if_ranges[i], c.if_range);
      sent_again += starts[i - 1] + sent[i - 1] - starts[i];
    }
    EXPECT_EQ(starts.back() + sent.back(), static_cast<int64_t>(c.content.size()))
        << "requests:" << requests;
    EXPECT_EQ(total, static_cast<int64_t>(c.content.size()) + sent_again)
        << "the body was sent more than once; requests:" << requests;
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// A file writer that counts, on the thread that writes, the bytes it was given.
class CountingFileWriter : public FileResponseWriter {
 public:
  explicit CountingFileWriter(std::atomic<uint32_t>* written) : written_(written) {}
  bool Write(const char* data, int size) override {
    if (!FileResponseWriter::Write(data, size)) return false;
    *written_ += static_cast<uint32_t>(size);
    return true;
  }

 private:
  std::atomic<uint32_t>* const written_;
};

// Runs |reached| once WinINet holds a read (the read returned ERROR_IO_PENDING) that the downloader
// asked for after its writer had been given |bytes|: the read that then waits for the server. A
// read asked for later than the write is known to be pending only when WinINet says so; the
// progress that the write reports reaches the owner before that read is asked for.
class PendingReadAfter {
 public:
  PendingReadAfter(const std::atomic<uint32_t>* written, uint32_t bytes,
                   base::RepeatingClosure reached)
      : functions_(const_cast<WininetFunctions*>(WininetFunctions::Get())),
        original_(functions_->internet_read_file) {
    real_read_ = original_;
    written_ = written;
    bytes_ = bytes;
    reached_ = std::move(reached);
    seen_ = false;
    functions_->internet_read_file = &Read;
  }
  PendingReadAfter(const PendingReadAfter&) = delete;
  PendingReadAfter& operator=(const PendingReadAfter&) = delete;
  ~PendingReadAfter() { functions_->internet_read_file = original_; }

  bool seen() const { return seen_.load(); }

 private:
  static BOOL WINAPI Read(HINTERNET request, void* buffer, DWORD size, DWORD* read) {
    // Read before the call: a read asked for after the write.
    const bool after = written_->load() >= bytes_;
    const BOOL done = real_read_(request, buffer, size, read);
    const DWORD error = ::GetLastError();
    if (!done && error == ERROR_IO_PENDING && after && !seen_.exchange(true)) reached_.Run();
    ::SetLastError(error);
    return done;
  }

  WininetFunctions* functions_;
  decltype(&::InternetReadFile) original_;
  static inline decltype(&::InternetReadFile) real_read_ = nullptr;
  static inline const std::atomic<uint32_t>* written_ = nullptr;
  static inline uint32_t bytes_ = 0;
  static inline base::RepeatingClosure reached_;
  static inline std::atomic<bool> seen_{false};
};

// A downloader destroyed while WinINet holds a read of its request: the read completes later, and
// writes nothing into what was the downloader.
TEST_F(WininetDownloaderTest, AReadThatOutlivesTheDownloaderWritesNothingIntoIt) {
  constexpr uint32_t kStall = 40960;
  constexpr int kLateBytes = 1024;
  NetworkSettings settings;
  // The server's trickle is the only sign of life here; nothing may time out.
  settings.receive_timeout = base::TimeDelta::FromSeconds(30);
  settings.min_transfer_bytes = 0;
  const ScopedNetworkSettingsForTesting scoped(settings);
  const std::string content = MakeContent(100000);
  base::Value::Dict held = TestHttpServer::BinaryReply(200, content);
  held.Set("stall_at", static_cast<int>(kStall));
  held.Set("stall_trickle_ms", 100);
  // The server waits for the next request from the moment the held request arrives: it cannot
  // come too early.
  held.Set("late_bytes", kLateBytes);
  base::Value::Dict script;
  script.Set("/held", std::move(held));
  script.Set("/next", TestHttpServer::Reply(200, "next"));
  ASSERT_TRUE(server_.Script(script));

  base::RunLoop stalled;
  std::atomic<uint32_t> written{0};
  PendingReadAfter pending_read(&written, kStall, stalled.QuitClosure());
  // The downloader lives in memory of the test's, which the test reads after its end.
  alignas(WininetDownloader) static unsigned char storage[sizeof(WininetDownloader)];
  auto* downloader = new (storage) WininetDownloader(&ui_delegate_, &progress_);
  int completions = 0;
  auto writer = std::make_unique<CountingFileWriter>(&written);
  ASSERT_TRUE(writer->Open(file_));
  ASSERT_TRUE(downloader->Start(server_.Url("/held"), "",
                                base::BindOnce([](int* n) { ++*n; }, &completions),
                                std::move(writer), Recorder()));
  RunFor(stalled, kTimeout);
  ASSERT_TRUE(pending_read.seen())
      << "WinINet never held a read of the request after the stall (" << written.load()
      << " bytes written): the downloader would have ended without one";
  ASSERT_EQ(downloader->state(), DownloaderState::RECEIVING);
  {
    // The server's last Reset closed every connection that an earlier request had used.
    const base::Value::List requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].GetDict().FindInt("connection_request").value_or(-1), 1)
        << "the held request went out on a connection that had served an earlier request";
  }
  downloader->~WininetDownloader();
  constexpr unsigned char kPattern = 0xA5;
  std::fill(std::begin(storage), std::end(storage), kPattern);

  // The next request makes the server send the held read's bytes, and is answered once that
  // connection has been let go.
  std::unique_ptr<WininetDownloader> next = MakeDownloader();
  ASSERT_TRUE(Download(*next, server_.Url("/next")));
  EXPECT_EQ(next->state(), DownloaderState::COMPLETED) << next->GetErrorText();
  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // With the bytes trickled meanwhile.
  EXPECT_GE(requests[0].GetDict().FindInt("body_sent").value_or(-1),
            static_cast<int>(kStall) + kLateBytes)
      << "the held read was never given its bytes: the held request's connection was let go "
         "before the next request came";
  const size_t changed = static_cast<size_t>(
      std::count_if(std::begin(storage), std::end(storage),
                    [&](unsigned char byte) { return byte != kPattern; }));
  EXPECT_EQ(changed, 0u) << "the held read wrote into the destroyed downloader";
  EXPECT_EQ(completions, 0);
}

TEST_F(WininetDownloaderTest, VerbAndBody) {
  base::Value::Dict script;
  script.Set("/request", TestHttpServer::Reply(200, "answer"));
  ASSERT_TRUE(server_.Script(script));
  const std::string body("{\"tracking\":\"\xc3\xa9\"}\0tail", 22);
  const struct {
    const char* name;
    std::string body;
    const char* method;
  } kCases[] = {{"no body", "", "GET"}, {"body", body, "POST"}};
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(server_.Script(script));
    ASSERT_TRUE(Download(*downloader, server_.Url("/request"), c.body));
    EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
    EXPECT_EQ(FileContents(), "answer");
    base::Value::List requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const base::Value::Dict& request = requests[0].GetDict();
    EXPECT_EQ(*request.FindString("method"), c.method);
    std::string received;
    ASSERT_TRUE(base::Base64Decode(*request.FindString("body_b64"), &received));
    EXPECT_EQ(received, c.body);
    EXPECT_FALSE(request.FindStringByDottedPath("headers.content-type"))
        << "the body goes as it is, without a type";
    EXPECT_EQ(*request.FindStringByDottedPath("headers.user-agent"),
              base::WideToUTF8(WininetDownloader::GetUserAgent()));
  }
}

TEST_F(WininetDownloaderTest, EscapesInTheAddressReachTheServerAsGiven) {
  const std::string path = "/a%2Fb%20c/d?q=%26x&r=%2e";
  base::Value::Dict script;
  script.Set(path, TestHttpServer::Reply(200, "ok"));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  ASSERT_TRUE(Download(*downloader, server_.Url(path)));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(RequestField("path"), std::vector<std::string>{path});
}

TEST_F(WininetDownloaderTest, AllowList) {
  const std::string port = std::to_string(server_.port());
  base::Value::Dict to_localhost;
  to_localhost.Set("status", 302);
  to_localhost.SetByDottedPath("headers.Location",
                               base::Value("http://localhost:" + port + "/target"));
  base::Value::Dict to_same_host;
  to_same_host.Set("status", 302);
  to_same_host.SetByDottedPath("headers.Location", base::Value("/target"));
  base::Value::Dict script;
  script.Set("/to_localhost", std::move(to_localhost));
  script.Set("/to_same_host", std::move(to_same_host));
  script.Set("/target", TestHttpServer::Reply(200, "target"));

  const struct {
    const char* name;
    std::vector<std::wstring> allowed;
    const char* path;
    bool starts;
    DownloaderState state;
    const char* error;  // a line of the error text
    std::vector<std::string> paths;
  } kCases[] = {
      {"empty list allows any host and redirect",
       {},
       "/to_localhost",
       true,
       DownloaderState::COMPLETED,
       "",
       {"/to_localhost", "/target"}},
      {"suffix of the host",
       {L".example", L"0.0.1"},
       "/to_same_host",
       true,
       DownloaderState::COMPLETED,
       "",
       {"/to_same_host", "/target"}},
      {"host not on the list",
       {L".example", L"localhost"},
       "/to_same_host",
       false,
       DownloaderState::IDLE,
       "Domain disallowed 127.0.0.1",
       {}},
      {"the whole host as its own suffix",
       {L"127.0.0.1"},
       "/to_same_host",
       true,
       DownloaderState::COMPLETED,
       "",
       {"/to_same_host", "/target"}},
      // Nothing of the redirected answer is kept. (Whether the redirected request is made at all
      // is WinINet's: Wine follows the redirect although the handle is closed in the callback.)
      {"redirect to a host not on the list",
       {L"127.0.0.1"},
       "/to_localhost",
       true,
       DownloaderState::FAILED,
       "Redirect URL is disallowed http://localhost:",
       {"/to_localhost"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(server_.Script(script));
    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    downloader->set_allowed_hosts(c.allowed);
    EXPECT_EQ(Download(*downloader, server_.Url(c.path)), c.starts);
    EXPECT_EQ(downloader->state(), c.state);
    EXPECT_NE(downloader->GetErrorText().find(c.error), std::string::npos)
        << downloader->GetErrorText();
    std::vector<std::string> paths = RequestField("path");
    if (c.state == DownloaderState::FAILED && paths.size() == 2 && paths[1] == "/target")
      paths.pop_back();
    EXPECT_EQ(paths, c.paths);
    if (c.state != DownloaderState::COMPLETED) {
      std::string file;
      EXPECT_TRUE(!base::ReadFileToString(file_, &file) || file.empty()) << file;
    }
  }
}

TEST_F(WininetDownloaderTest, IsHostAllowed) {
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  EXPECT_TRUE(downloader->IsHostAllowed(L"anything"));
  downloader->set_allowed_hosts({L".varnu.example", L"localhost", L"127.0.0.1", L""});
  const struct {
    const wchar_t* host;
    bool allowed;
  } kCases[] = {
      {L"www.varnu.example", true}, {L"varnu.example", false}, {L"x.VARNU.example", false},
      {L"localhost", true},         {L"host", false},          {L"evilvarnu.example", false},
      {L"evil-localhost", false},   {L"a.localhost", true},    {L"1127.0.0.1", false},
      {L"127.0.0.1", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(downloader->IsHostAllowed(c.host), c.allowed) << c.host;
}

TEST_F(WininetDownloaderTest, RefusedStarts) {
  const struct {
    const char* name;
    std::wstring url;
    const char* error;
  } kCases[] = {
      {"not an address", L"no address", "Could not parse URL no address\n"},
      {"path too long", server_.Url("/" + std::string(5000, 'a')), "Could not parse URL http://"},
  };
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Download(*downloader, c.url));
    EXPECT_EQ(downloader->GetErrorText().rfind(c.error, 0), 0u) << downloader->GetErrorText();
  }
  EXPECT_EQ(completions_, 0);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(WininetDownloaderTest, UnreachableServerIsRetriedThenFails) {
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  downloader->set_max_retries(0);
  // Port 1 of the loopback address: nothing listens there, the connection is refused.
  ASSERT_TRUE(Download(*downloader, L"http://127.0.0.1:1/file"));
  EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
  EXPECT_NE(downloader->GetErrorText().find("Number of retries exceeded, last error: 12029"),
            std::string::npos)
      << downloader->GetErrorText();
}

TEST_F(WininetDownloaderTest, ProxyCredentials) {
  base::Value::Dict auth = TestHttpServer::Reply(407);
  auth.SetByDottedPath("headers.Proxy-Authenticate", base::Value("Basic realm=\"test\""));
  base::Value::List replies;
  replies.Append(std::move(auth));
  replies.Append(TestHttpServer::Reply(200, "through the proxy"));
  base::Value::Dict script;
  script.Set("/file", std::move(replies));

  const struct {
    const char* name;
    uint32_t answer;
    DownloaderState state;
    size_t requests;
  } kCases[] = {
      {"credentials entered", kForceRetry, DownloaderState::COMPLETED, 2},
      {"prompt cancelled", ERROR_CANCELLED, DownloaderState::FAILED, 1},
      {"prompt closed", ERROR_SUCCESS, DownloaderState::FAILED, 1},
      {"prompt failed", ERROR_NOT_ENOUGH_MEMORY, DownloaderState::FAILED, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(server_.Script(script));
    ui_delegate_.set_answer(c.answer);
    const int asked_before = ui_delegate_.requests();
    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
    EXPECT_EQ(downloader->state(), c.state);
    EXPECT_EQ(ui_delegate_.requests(), asked_before + 1);
    EXPECT_EQ(server_.Requests().size(), c.requests);
    if (c.state == DownloaderState::COMPLETED) {
      EXPECT_EQ(FileContents(), "through the proxy");
    }
  }
}

// A server that answers the resume with the whole file (a 200: no validator, or one that ignores
// the range) at a steady rate far above the lowest one completes, also when sending the bytes
// already received again takes longer than the budget without progress (real figures: a 100 MB
// package on a 200 kbit/s line, stalled near its end).
TEST_F(WininetDownloaderTest, AWholeFileSentAgainAtASteadyRateLongerThanTheBudgetCompletes) {
  const ScopedNetworkSettingsForTesting scoped(ProgressSettings());
  const std::string content = MakeContent(320 * 1024);
  constexpr int kStall = 256 * 1024;
  base::Value::Dict first = TestHttpServer::BinaryReply(200, content);
  first.Set("stall_at", kStall);
  first.Set("forever", true);
  // 16 KiB every 0.25 s: sixteen times the lowest rate; the old 256 KiB take 4 s.
  base::Value::Dict again = TestHttpServer::BinaryReply(200, content);
  again.Set("range", "ignore");
  again.Set("drip_bytes", 16 * 1024);
  again.Set("drip_ms", 250);
  base::Value::Dict script;
  script.Set("/file", ReplyList(std::move(first), std::move(again)));
  ASSERT_TRUE(server_.Script(script));

  auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
  ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
  EXPECT_EQ(Sha256Hex(FileContents()), Sha256Hex(content));
  downloader.reset();
  ASSERT_TRUE(server_.Reset());
}

// Every start over of a download gets credit for the bytes it sends again, from one pool as large as
// the download's size limit. A steady line completes however often it has to send the file again,
// also when each time takes longer than the budget without progress (3.1 s here). A server that
// starts each answer over with a little more is given up once the pool is spent: whatever it does,
// the download counts at most twice its size limit as progress, so it ends within that read at the
// lowest rate plus one budget. A line that drops again while it sends the old bytes again keeps its
// credit. (One that stops at the same byte each time, at or short of the furthest point, makes
// failures in a row that the bytes it sends again do not undo: RepliesAndHowTheDownloadEnds,
// StallingAndEndlessServers.)
TEST_F(WininetDownloaderTest, StartsOverShareOneCreditForTheBytesSentAgain) {
  const NetworkSettings settings = ProgressSettings();
  const ScopedNetworkSettingsForTesting scoped(settings);
  const std::string file = MakeContent(320 * 1024);
  // The first answer brings |stall_at| bytes at once, then stalls for good.
  auto first = [&](int stall_at) {
    base::Value::Dict reply = TestHttpServer::BinaryReply(200, file);
    reply.Set("stall_at", stall_at);
    reply.Set("forever", true);
    return reply;
  };
  // A 200 from the first byte (no validator, the range ignored), 16 KiB every 0.25 s (sixteen times
  // the lowest rate), stalled for good at |stall_at| (0: the whole file).
  auto steady = [&](int stall_at) {
    base::Value::Dict reply = TestHttpServer::BinaryReply(200, file);
    reply.Set("range", "ignore");
    reply.Set("drip_bytes", 16 * 1024);
    reply.Set("drip_ms", 250);
    if (stall_at) {
      reply.Set("stall_at", stall_at);
      reply.Set("forever", true);
    }
    return reply;
  };
  // Each answer starts over, sends the old bytes again at 10 KiB a second, then 4 KiB more, then
  // stalls; up to 48 KiB.
  const std::string growing_file = MakeContent(13 * 4096);
  base::Value::List growing;
  for (int i = 1; i <= 12; ++i) {
    base::Value::Dict reply = TestHttpServer::BinaryReply(200, growing_file);
    reply.Set("range", "ignore");
    reply.Set("drip_bytes", 1024);
    reply.Set("drip_ms", 100);
    reply.Set("stall_at", i * 4096);
    reply.Set("forever", true);
    growing.Append(std::move(reply));
  }
  // Each answer starts over, sends at once the old bytes and a little more (16 KiB, then 2 KiB more
  // each time), then 1 KiB every 0.7 s, below the lowest rate.
  const std::string dripping_file = MakeContent(64 * 1024);
  base::Value::List credit_then_drip;
  for (int i = 0; i < 20; ++i) {
    base::Value::Dict reply = TestHttpServer::BinaryReply(200, dripping_file);
    reply.Set("range", "ignore");
    reply.Set("drip_from", (16 + 2 * i) * 1024);
    reply.Set("drip_bytes", 1024);
    reply.Set("drip_ms", 700);
    credit_then_drip.Append(std::move(reply));
  }
  const struct {
    const char* name;
    base::Value::List replies;
    std::string content;
    uint32_t size_limit;
    DownloaderState state;
    // The requests of a completed download; for one given up, fewer than this many.
    size_t requests;
  } kCases[] = {
      {"two start overs, the second sending 256 KiB again (4 s)",
       ReplyList(first(64 * 1024), steady(256 * 1024), steady(0)), file, 1024 * 1024,
       DownloaderState::COMPLETED, 3},
      {"three start overs, the second and third sending 224 KiB (3.5 s) and 256 KiB (4 s) again",
       ReplyList(first(64 * 1024), steady(224 * 1024), steady(256 * 1024), steady(0)), file,
       1024 * 1024, DownloaderState::COMPLETED, 4},
      // A line that drops again before the old bytes are all sent again: each start over still
      // gets its credit.
      {"a start over that drops inside the bytes sent again, then one sending 256 KiB again (4 s)",
       ReplyList(first(256 * 1024), steady(128 * 1024), steady(0)), file, 1024 * 1024,
       DownloaderState::COMPLETED, 3},
      {"two start overs that drop inside the bytes sent again, then one sending 256 KiB again",
       ReplyList(first(256 * 1024), steady(192 * 1024), steady(64 * 1024), steady(0)), file,
       1024 * 1024, DownloaderState::COMPLETED, 4},
      {"five start overs, two of them dropping inside the bytes sent again",
       ReplyList(first(64 * 1024), steady(128 * 1024), steady(96 * 1024), steady(192 * 1024),
                 steady(160 * 1024), steady(0)),
       file, 1024 * 1024, DownloaderState::COMPLETED, 6},
      {"each answer starts over with 4 KiB more than the last", growing.Clone(), growing_file,
       static_cast<uint32_t>(growing_file.size()), DownloaderState::FAILED, 12},
      {"each answer starts over, brings the old bytes and a little more at once, then drips",
       credit_then_drip.Clone(), dripping_file, 64 * 1024, DownloaderState::FAILED,
       // The starts over that 64 KiB of credit pays for (17, 19, 21 KiB...), and a budget's worth.
       14},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/file", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));

    // The most a download can take: its size limit, new and then sent again, at the lowest rate,
    // then one budget without progress (and the watch's look at it).
    const base::TimeDelta bound =
        settings.min_transfer_window * (2 * static_cast<int64_t>(c.size_limit)) /
            settings.min_transfer_bytes +
        settings.retry_delay * (settings.max_retries + 1) + 2 * settings.receive_timeout;
    auto downloader = std::make_unique<WininetDownloader>(&ui_delegate_, &progress_);
    downloader->set_max_response_size(c.size_limit);
    const base::TimeTicks began = base::TimeTicks::Now();
    ASSERT_TRUE(Download(*downloader, server_.Url("/file"), std::string(),
                         std::max(bound, base::TimeDelta::FromSeconds(60))));
    const base::TimeDelta took = base::TimeTicks::Now() - began;
    EXPECT_EQ(downloader->state(), c.state) << downloader->GetErrorText();
    if (c.state == DownloaderState::COMPLETED) {
      EXPECT_EQ(Sha256Hex(FileContents()), Sha256Hex(c.content));
      EXPECT_EQ(server_.Requests().size(), c.requests);
      EXPECT_EQ(RequestField("headers.range").back(), "bytes=0-");
    } else {
      EXPECT_EQ(downloader->GetErrorText(), "Number of retries exceeded, last error: 12002\n");
      EXPECT_LT(server_.Requests().size(), c.requests);
      EXPECT_LT(took, bound) << "past the most that a download may take";
    }
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// The completion and the progress reports run on the thread that started the download; the
// progress ends at the size of the file.
TEST_F(WininetDownloaderTest, CompletionAndProgressOnTheOwnerThread) {
  const std::string content = MakeContent(50 * 1024);
  base::Value::Dict script;
  script.Set("/file", TestHttpServer::BinaryReply(200, content));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(completion_thread_, ::GetCurrentThreadId());
  // Progress tasks posted before the completion have all run by now.
  base::RunLoop().RunUntilIdle();
  const std::vector<FakeProgressObserver::Call> calls = progress_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().kind, FakeProgressObserver::Call::TOTAL);
  EXPECT_EQ(calls.front().value, static_cast<int>(content.size()));
  EXPECT_EQ(calls.back().kind, FakeProgressObserver::Call::CURRENT);
  EXPECT_EQ(calls.back().value, static_cast<int>(content.size()));
  for (const auto& call : calls) EXPECT_EQ(call.thread_id, ::GetCurrentThreadId());
}

// The events a plain download sends its observer, in order. Each read that WinINet finishes later
// reports its completion too ("error 0" after the request's status): how many there are depends on
// how the body arrives, so they are counted apart. The resumed body pauses half-way, so at least one
// of its reads finishes later.
TEST_F(WininetDownloaderTest, ObserverEventsOfADownloadWithAResume) {
  const std::string content = MakeContent(4000);
  base::Value::Dict first = TestHttpServer::BinaryReply(200, content);
  first.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
  base::Value::Dict second = first.Clone();
  first.Set("close_after", 1500);
  second.Set("pause_after", 1000);
  second.Set("pause_ms", 300);
  base::Value::List replies;
  replies.Append(std::move(first));
  replies.Append(std::move(second));
  base::Value::Dict script;
  script.Set("/file", std::move(replies));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
  ASSERT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(FileContents(), content);
  std::vector<std::string> seen;
  bool status_seen = false;
  int later_reads_of_the_resume = 0;
  for (const std::string& event : events()) {
    // Connection addresses come with each new connection; only their text is checked here.
    if (event.rfind("address ", 0) == 0) {
      EXPECT_EQ(event, "address 127.0.0.1");
      continue;
    }
    if (event.rfind("status ", 0) == 0) status_seen = true;
    if (event.rfind("finished ", 0) == 0) status_seen = false;
    if (status_seen && event == "error 0") {
      if (std::find(seen.begin(), seen.end(), "status 206") != seen.end())
        ++later_reads_of_the_resume;
      continue;
    }
    seen.push_back(event);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"started 0", "error 0", "status 200", "finished 1500",
                                            "finished 1500", "retry 0", "error 0", "status 206",
                                            "finished 4000"}));
  EXPECT_GE(later_reads_of_the_resume, 1);
}

// The reply may be handled on WinINet's thread before the send returns on the owner thread.
TEST_F(WininetDownloaderTest, ReplyBeforeTheSendReturns) {
  base::Value::Dict script;
  script.Set("/file", TestHttpServer::Reply(200, "quick"));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  // Long enough for the reply to arrive and be handled meanwhile.
  downloader->set_after_send_for_testing(base::BindRepeating([] { ::Sleep(300); }));
  ASSERT_TRUE(Download(*downloader, server_.Url("/file")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(FileContents(), "quick");
}

TEST_F(WininetDownloaderTest, TwoDownloadsInARow) {
  base::Value::Dict script;
  script.Set("/one", TestHttpServer::Reply(200, "first"));
  script.Set("/two", TestHttpServer::Reply(200, "second"));
  script.Set("/missing", TestHttpServer::Reply(404));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();

  ASSERT_TRUE(Download(*downloader, server_.Url("/missing")));
  EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
  ASSERT_TRUE(Download(*downloader, server_.Url("/one")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(FileContents(), "first");
  EXPECT_EQ(downloader->GetErrorText(), "") << "each download starts with no errors";

  // The next download started from the completion of the one before.
  std::string second;
  base::RunLoop loop;
  ASSERT_TRUE(
      downloader->Start(server_.Url("/one"), "",
                        base::BindOnce(
                            [](WininetDownloader* d, TestHttpServer* server, std::string* second,
                               base::RunLoop* loop) {
                              EXPECT_EQ(d->state(), DownloaderState::COMPLETED);
                              EXPECT_TRUE(d->Start(server->Url("/two"), "", loop->QuitClosure(),
                                                   std::make_unique<StringResponseWriter>(second),
                                                   std::make_unique<DownloadObserver>()));
                            },
                            downloader.get(), &server_, &second, &loop),
                        std::make_unique<ResponseWriter>(), std::make_unique<DownloadObserver>()));
  RunFor(loop, kTimeout);
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(second, "second");
  EXPECT_EQ(RequestField("path"), (std::vector<std::string>{"/missing", "/one", "/one", "/two"}));
}

// Stop in the middle of a body: the completion never runs, the file is closed, and the same
// downloader serves the next download as if the stopped one had never been.
TEST_F(WininetDownloaderTest, StopMidBody) {
  const std::string content = MakeContent(100 * 1024);
  base::Value::Dict stalled = TestHttpServer::BinaryReply(200, content);
  stalled.Set("stall_after", 30000);
  base::Value::Dict script;
  script.Set("/stalled", std::move(stalled));
  script.Set("/next", TestHttpServer::Reply(200, "next"));
  ASSERT_TRUE(server_.Script(script));

  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  int stopped_completions = 0;
  ASSERT_TRUE(downloader->Start(server_.Url("/stalled"), "",
                                base::BindOnce([](int* n) { ++*n; }, &stopped_completions),
                                FileWriter(), Recorder()));
  // Until the body has begun to arrive.
  for (int i = 0; i < 200 && progress_.CountOf(FakeProgressObserver::Call::CURRENT) == 0; ++i)
    RunFor(base::TimeDelta::FromMilliseconds(20));
  ASSERT_GT(progress_.CountOf(FakeProgressObserver::Call::CURRENT), 0);
  EXPECT_EQ(downloader->state(), DownloaderState::RECEIVING);
  downloader->Stop();
  EXPECT_EQ(downloader->state(), DownloaderState::STOPPED);
  std::string partial;
  EXPECT_TRUE(base::ReadFileToString(file_, &partial)) << "the writer has let the file go";
  EXPECT_LE(partial.size(), 30000u);
  EXPECT_EQ(partial, content.substr(0, partial.size()));
  ASSERT_TRUE(server_.Release());
  RunFor(base::TimeDelta::FromMilliseconds(300));
  EXPECT_EQ(stopped_completions, 0);
  EXPECT_EQ(downloader->state(), DownloaderState::STOPPED);

  ASSERT_TRUE(Download(*downloader, server_.Url("/next")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(FileContents(), "next");
  EXPECT_EQ(stopped_completions, 0);
}

// A body that keeps coming as fast as it is read does not hold Stop until it ends (here: until
// the cap).
TEST_F(WininetDownloaderTest, StopDuringAnEndlessBody) {
  constexpr uint32_t kCap = 256 * 1024 * 1024;
  base::Value::Dict endless = TestHttpServer::Reply(200, std::string(64 * 1024, 'e'));
  endless.Set("endless", true);
  endless.Set("no_content_length", true);
  base::Value::Dict script;
  script.Set("/endless", std::move(endless));
  script.Set("/next", TestHttpServer::Reply(200, "next"));
  ASSERT_TRUE(server_.Script(script));

  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  downloader->set_max_response_size(kCap);
  int stopped_completions = 0;
  ASSERT_TRUE(downloader->Start(server_.Url("/endless"), "",
                                base::BindOnce([](int* n) { ++*n; }, &stopped_completions),
                                FileWriter(), Recorder()));
  for (int i = 0; i < 500 && progress_.CountOf(FakeProgressObserver::Call::CURRENT) == 0; ++i)
    RunFor(base::TimeDelta::FromMilliseconds(20));
  ASSERT_GT(progress_.CountOf(FakeProgressObserver::Call::CURRENT), 0);
  downloader->Stop();
  EXPECT_EQ(downloader->state(), DownloaderState::STOPPED);
  int64_t size = 0;
  EXPECT_TRUE(base::GetFileSize(file_, &size));
  EXPECT_LT(size, kCap) << "Stop waited for the body to reach the cap";
  EXPECT_EQ(downloader->GetErrorText(), "");
  ASSERT_TRUE(server_.Reset());
  ASSERT_TRUE(server_.Script(script));

  ASSERT_TRUE(Download(*downloader, server_.Url("/next")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(FileContents(), "next");
  EXPECT_EQ(stopped_completions, 0);
  ASSERT_TRUE(server_.Reset());
}

// Holds every InternetCloseHandle until released (at the latest after a minute), as a close that
// first reads the rest of a body that the server keeps sending does (Wine's WinINet, for a body of
// known length).
class HeldCloses {
 public:
  HeldCloses()
      : functions_(const_cast<WininetFunctions*>(WininetFunctions::Get())),
        original_(functions_->internet_close_handle),
        original_open_(functions_->internet_open) {
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    close_begun_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    real_close_ = original_;
    real_open_ = original_open_;
    pending_ = 0;
    max_pending_ = 0;
    {
      base::AutoLock lock(*handles_lock_);
      sessions_.clear();
      closes_before_open_.clear();
      closing_.clear();
    }
    functions_->internet_close_handle = &Close;
    functions_->internet_open = &Open;
    ::CreateTimerQueueTimer(&timer_, nullptr, &Timeout, this, 60000, 0, WT_EXECUTEONLYONCE);
  }
  ~HeldCloses() {
    ::SetEvent(release_);
    while (pending_ > 0) ::Sleep(10);
    ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    functions_->internet_close_handle = original_;
    functions_->internet_open = original_open_;
    ::CloseHandle(release_);
    ::CloseHandle(close_begun_);
  }
  void Release() { ::SetEvent(release_); }
  bool timed_out() const { return timed_out_; }
  // The most closes held at once.
  LONG max_pending() const { return max_pending_; }
  // The sessions opened, in order, and the handles whose close has begun.
  std::vector<HINTERNET> sessions() const {
    base::AutoLock lock(*handles_lock_);
    return sessions_;
  }
  bool CloseBegun(HINTERNET handle) const {
    base::AutoLock lock(*handles_lock_);
    return std::find(closing_.begin(), closing_.end(), handle) != closing_.end();
  }
  // Waits for the close of the |index|th session opened to begin; false after a minute. By order,
  // not by value alone: a closed handle's value is soon given to the next one opened.
  bool WaitSessionCloseBegun(size_t index) const {
    auto begun = [&] {
      base::AutoLock lock(*handles_lock_);
      const HINTERNET session = sessions_.at(index);
      return std::find(closing_.begin() + closes_before_open_.at(index), closing_.end(), session) !=
             closing_.end();
    };
    const DWORD start = ::GetTickCount();
    while (!begun()) {
      const DWORD waited = ::GetTickCount() - start;
      if (waited >= 60000 || ::WaitForSingleObject(close_begun_, 60000 - waited) != WAIT_OBJECT_0)
        return false;
    }
    return true;
  }

 private:
  static BOOL WINAPI Close(HINTERNET handle) {
    {
      base::AutoLock lock(*handles_lock_);
      closing_.push_back(handle);
    }
    ::SetEvent(close_begun_);
    const LONG pending = ::InterlockedIncrement(&pending_);
    for (LONG most = max_pending_; pending > most; most = max_pending_)
      ::InterlockedCompareExchange(&max_pending_, pending, most);
    ::WaitForSingleObject(release_, INFINITE);
    const BOOL closed = real_close_(handle);
    ::InterlockedDecrement(&pending_);
    return closed;
  }
  static HINTERNET WINAPI Open(LPCWSTR agent, DWORD type, LPCWSTR proxy, LPCWSTR bypass,
                               DWORD flags) {
    HINTERNET session = real_open_(agent, type, proxy, bypass, flags);
    base::AutoLock lock(*handles_lock_);
    sessions_.push_back(session);
    closes_before_open_.push_back(closing_.size());
    return session;
  }
  static void CALLBACK Timeout(void* parameter, BOOLEAN) {
    static_cast<HeldCloses*>(parameter)->timed_out_ = true;
    ::SetEvent(release_);
  }

  WininetFunctions* functions_;
  decltype(&::InternetCloseHandle) original_;
  decltype(&::InternetOpenW) original_open_;
  HANDLE timer_ = nullptr;
  volatile bool timed_out_ = false;
  static inline HANDLE release_ = nullptr;
  static inline HANDLE close_begun_ = nullptr;
  static inline volatile LONG pending_ = 0;
  static inline volatile LONG max_pending_ = 0;
  static inline decltype(&::InternetCloseHandle) real_close_ = nullptr;
  static inline decltype(&::InternetOpenW) real_open_ = nullptr;
  static inline base::Lock* const handles_lock_ = new base::Lock;
  static inline std::vector<HINTERNET> sessions_;
  static inline std::vector<size_t> closes_before_open_;
  static inline std::vector<HINTERNET> closing_;
};

// Replies that announce 300 MB and send it as fast as they can, refused at once: the download goes
// on (or ends) at once, whatever closing their requests takes.
TEST_F(WininetDownloaderTest, RefusedReplyEndsWhileItsRequestIsStillClosing) {
  auto endless = [](int status) {
    base::Value::Dict reply = TestHttpServer::Reply(status, std::string(64 * 1024, 'e'));
    reply.Set("endless", true);
    reply.Set("content_length", 300000000);
    return reply;
  };
  const struct {
    const char* name;
    base::Value::List replies;
    DownloaderState state;
    const char* error;
    std::string contents;
  } kCases[] = {
      // A package server's reply, refused at the 1 MiB cap: the download fails.
      {"over the cap", ReplyList(endless(200)), DownloaderState::FAILED,
       "Response larger than 1048576 bytes\n", ""},
      // A 503 with a body is retried: the next request is made and answered.
      {"a busy server's reply", ReplyList(endless(503), TestHttpServer::Reply(200, "ok")),
       DownloaderState::COMPLETED, "", "ok"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Value::Dict script;
    script.Set("/reply", c.replies.Clone());
    ASSERT_TRUE(server_.Script(script));
    {
      HeldCloses closes;
      std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
      downloader->set_max_response_size(1024 * 1024);
      ASSERT_TRUE(Download(*downloader, server_.Url("/reply")));
      EXPECT_EQ(downloader->state(), c.state) << downloader->GetErrorText();
      if (*c.error) {
        EXPECT_NE(downloader->GetErrorText().find(c.error), std::string::npos)
            << downloader->GetErrorText();
      } else {
        EXPECT_EQ(FileContents(), c.contents);
      }
      EXPECT_FALSE(closes.timed_out()) << "the download waited for its request to be closed";
      closes.Release();
      ASSERT_TRUE(server_.Reset());
      downloader.reset();
    }
    ASSERT_TRUE(server_.Reset());
  }
}

// A busy server that answers every retry with a body that never ends: the retries go on, and the
// requests they replace are closed one after the other, not each on a thread of its own (a thread
// and a reading connection per retry).
TEST_F(WininetDownloaderTest, RequestsOfOneDownloadAreClosedOneAfterTheOther) {
  base::Value::Dict busy = TestHttpServer::Reply(503, std::string(64 * 1024, 'e'));
  busy.Set("endless", true);
  busy.Set("content_length", 300000000);
  busy.Set("repeat", 6);
  base::Value::Dict script;
  script.Set("/reply", ReplyList(std::move(busy), TestHttpServer::Reply(200, "ok")));
  ASSERT_TRUE(server_.Script(script));
  {
    HeldCloses closes;
    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    ASSERT_TRUE(Download(*downloader, server_.Url("/reply")));
    EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
    EXPECT_EQ(FileContents(), "ok");
    EXPECT_FALSE(closes.timed_out()) << "the download waited for its requests to be closed";
    EXPECT_EQ(closes.max_pending(), 1) << "closes of one download ran at once";
    closes.Release();
    ASSERT_TRUE(server_.Reset());
    const std::vector<HINTERNET> sessions = closes.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(closes.WaitSessionCloseBegun(0)) << "the session was not closed after its requests";
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// A refused reply whose request is still closing when the next download of the downloader begins:
// its session handle is closed only after its request and connection, never while they are still
// closing (a handle closed meanwhile gives its value to the next download's handles, which a late
// close of the old value would then close).
TEST_F(WininetDownloaderTest, ASessionIsClosedOnlyAfterItsRequests) {
  base::Value::Dict endless = TestHttpServer::Reply(200, std::string(64 * 1024, 'e'));
  endless.Set("endless", true);
  endless.Set("content_length", 300000000);
  base::Value::Dict script;
  script.Set("/refused", std::move(endless));
  script.Set("/next", TestHttpServer::Reply(200, "next"));
  ASSERT_TRUE(server_.Script(script));
  {
    HeldCloses closes;
    std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
    downloader->set_max_response_size(1024 * 1024);
    ASSERT_TRUE(Download(*downloader, server_.Url("/refused")));
    EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
    // The next download begins once the first session's end has been waited for.
    ASSERT_TRUE(Download(*downloader, server_.Url("/next")));
    EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
    EXPECT_EQ(FileContents(), "next");
    const std::vector<HINTERNET> sessions = closes.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_FALSE(closes.CloseBegun(sessions[0]))
        << "the first session was closed while its request was still closing";
    closes.Release();
    ASSERT_TRUE(server_.Reset());
    EXPECT_TRUE(closes.WaitSessionCloseBegun(0))
        << "the first session was not closed after its request";
    downloader.reset();
  }
  ASSERT_TRUE(server_.Reset());
}

// More downloads, one after the other, than there are closing threads: each one's handles are still
// closed (a closing thread that left without leaving the count would leave them in the queue).
TEST_F(WininetDownloaderTest, EveryDownloadsSessionIsClosed) {
  base::Value::Dict script;
  script.Set("/ok", TestHttpServer::Reply(200, "ok"));
  ASSERT_TRUE(server_.Script(script));
  HeldCloses closes;
  closes.Release();
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  for (int i = 0; i <= kMaxWininetClosingThreads; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Download(*downloader, server_.Url("/ok")));
    ASSERT_EQ(downloader->state(), DownloaderState::COMPLETED) << downloader->GetErrorText();
    ASSERT_EQ(closes.sessions().size(), static_cast<size_t>(i) + 1);
    ASSERT_TRUE(closes.WaitSessionCloseBegun(i)) << "the download's session was never closed";
  }
  downloader.reset();
  ASSERT_TRUE(server_.Reset());
}

// A redirect to a host not on the list after busy replies whose bodies never end: the download
// fails at once, and the next one goes on. (Closing the connection in the redirect's callback
// closed the replaced request still waiting for a closing thread too: WinINet read its body there,
// holding the session, and the closing thread later closed that request's value once more.)
TEST_F(WininetDownloaderTest, RefusedRedirectAfterBusyRepliesEndsAtOnce) {
  base::Value::Dict busy = TestHttpServer::Reply(503, std::string(64 * 1024, 'e'));
  busy.Set("endless", true);
  busy.Set("content_length", 300000000);
  busy.Set("repeat", 2);
  base::Value::Dict to_localhost;
  to_localhost.Set("status", 302);
  to_localhost.SetByDottedPath(
      "headers.Location",
      base::Value("http://localhost:" + std::to_string(server_.port()) + "/next"));
  base::Value::Dict script;
  script.Set("/reply", ReplyList(std::move(busy), std::move(to_localhost)));
  script.Set("/next", TestHttpServer::Reply(200, "next"));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  downloader->set_allowed_hosts({L"127.0.0.1"});
  ASSERT_TRUE(Download(*downloader, server_.Url("/reply")));
  EXPECT_EQ(downloader->state(), DownloaderState::FAILED);
  EXPECT_NE(downloader->GetErrorText().find("Redirect URL is disallowed"), std::string::npos)
      << downloader->GetErrorText();
  std::unique_ptr<WininetDownloader> next = MakeDownloader();
  ASSERT_TRUE(Download(*next, server_.Url("/next")));
  EXPECT_EQ(next->state(), DownloaderState::COMPLETED) << next->GetErrorText();
  EXPECT_EQ(FileContents(), "next");
  ASSERT_TRUE(server_.Reset());
  next.reset();
  downloader.reset();
}

// A retry that a stopped download had scheduled must not run in the download that followed it.
TEST_F(WininetDownloaderTest, LateTaskOfAnOldSessionLeavesTheNextDownloadAlone) {
  base::Value::Dict slow = TestHttpServer::Reply(200, "next");
  slow.Set("delay_ms", static_cast<int>(kRetryDelay.InMilliseconds() * 3));
  base::Value::Dict script;
  script.Set("/busy", TestHttpServer::Reply(503));
  script.Set("/next", std::move(slow));
  ASSERT_TRUE(server_.Script(script));

  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  ASSERT_TRUE(downloader->Start(server_.Url("/busy"), "", base::DoNothing(),
                                std::make_unique<ResponseWriter>(), Recorder()));
  // Until the 503 has been answered and its retry scheduled.
  for (int i = 0; i < 200 && downloader->retry_count() == 0; ++i)
    RunFor(base::TimeDelta::FromMilliseconds(10));
  ASSERT_EQ(downloader->retry_count(), 1);
  downloader->Stop();

  ASSERT_TRUE(Download(*downloader, server_.Url("/next")));
  EXPECT_EQ(downloader->state(), DownloaderState::COMPLETED);
  EXPECT_EQ(FileContents(), "next");
  EXPECT_EQ(RequestField("path"), (std::vector<std::string>{"/busy", "/next"}));
  EXPECT_EQ(RequestField("headers.range"), (std::vector<std::string>{"-", "-"}));
}

TEST_F(WininetDownloaderTest, DestroyedDuringADownload) {
  base::Value::Dict stalled = TestHttpServer::BinaryReply(200, MakeContent(50000));
  stalled.Set("stall_after", 10000);
  base::Value::Dict script;
  script.Set("/stalled", std::move(stalled));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<WininetDownloader> downloader = MakeDownloader();
  int completions = 0;
  ASSERT_TRUE(downloader->Start(server_.Url("/stalled"), "",
                                base::BindOnce([](int* n) { ++*n; }, &completions), FileWriter(),
                                Recorder()));
  for (int i = 0; i < 200 && progress_.CountOf(FakeProgressObserver::Call::CURRENT) == 0; ++i)
    RunFor(base::TimeDelta::FromMilliseconds(20));
  ASSERT_GT(progress_.CountOf(FakeProgressObserver::Call::CURRENT), 0);
  // Windows cancels a pending read when its handle is closed; Wine ends it only with the
  // connection, and the destructor waits for that. The server lets the connection go soon.
  std::thread releaser([this] {
    ::Sleep(300);
    server_.Release();
  });
  downloader.reset();
  releaser.join();
  RunFor(base::TimeDelta::FromMilliseconds(200));
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(base::DeleteFile(file_)) << "the file is no longer held";
}

TEST(CrackedUrlTest, Parts) {
  const struct {
    const wchar_t* address;
    int scheme;
    const wchar_t* host;
    int port;
    const wchar_t* path;
  } kCases[] = {
      {L"http://127.0.0.1:8080/a/b?c=d", 3, L"127.0.0.1", 8080, L"/a/b?c=d"},
      {L"https://www.varnu.example/x%20y", 4, L"www.varnu.example", 443, L"/x%20y"},
      {L"http://localhost", 3, L"localhost", 80, L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    CrackedUrl url;
    ASSERT_TRUE(url.Parse(c.address));
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
  }
}

}  // namespace
