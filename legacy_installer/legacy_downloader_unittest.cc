#include "legacy_installer/legacy_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/values.h"
#include "desktop/windows/installer/package_fetcher/network_settings.h"
#include "legacy_installer/authenticode_digest.h"
#include "legacy_installer/fake_internet_closes.h"
#include "legacy_installer/internet_functions.h"
#include "legacy_installer/internet_handle_closer.h"
#include "legacy_installer/progress_dialog.h"
#include "legacy_installer/test_paths.h"
#include "tests/http_test_server.h"

namespace brenlo {
namespace {

constexpr char kPath[] = "/varnu/winxpvista/windows";

class RecordingObserver : public ProgressObserver {
 public:
  void OnTotalSize(uint64_t total) override { totals.push_back(total); }
  void OnProgress(uint64_t downloaded) override {
    if (downloaded <= last_progress) progress_went_back = true;
    last_progress = downloaded;
  }
  void OnRetry() override { ++retries; }

  std::vector<uint64_t> totals;
  uint64_t last_progress = 0;
  bool progress_went_back = false;
  int retries = 0;
};

std::string Body(size_t size) {
  std::string body(size, '\0');
  uint32_t x = 12345;
  for (char& c : body) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return body;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) bytes.append(buffer, read);
  ::CloseHandle(file);
  return bytes;
}

std::string Sha256(const std::string& bytes) {
  std::string digest;
  EXPECT_TRUE(ComputeDigest(CALG_SHA_256, bytes.data(), bytes.size(), &digest));
  return digest;
}

// Counts InternetCloseHandle per handle while alive, passing the calls on. A request whose handle
// was closed while HttpSendRequestW ran fails with ERROR_INTERNET_OPERATION_CANCELLED, as on
// Windows (Wine goes on with the request and reports success). Handles may be closed on other
// threads: counts() waits until every handle opened meanwhile has been closed.
class CloseCounter {
 public:
  CloseCounter()
      : functions_(GetInternetFunctions()),
        original_close_(functions_->internet_close_handle),
        original_send_(functions_->http_send_request),
        original_open_(functions_->http_open_request) {
    ::InitializeCriticalSection(&lock_);
    counts_ = {};
    opened_ = 0;
    real_close_ = original_close_;
    real_send_ = original_send_;
    real_open_ = original_open_;
    functions_->internet_close_handle = &Close;
    functions_->http_send_request = &Send;
    functions_->http_open_request = &Open;
  }
  ~CloseCounter() {
    WaitForCloses();
    functions_->internet_close_handle = original_close_;
    functions_->http_send_request = original_send_;
    functions_->http_open_request = original_open_;
    ::DeleteCriticalSection(&lock_);
  }
  // Every handle closed so far; the requests opened meanwhile among them.
  static std::map<HINTERNET, int> counts() {
    WaitForCloses();
    Lock lock;
    return counts_;
  }

 private:
  struct Lock {
    Lock() { ::EnterCriticalSection(&lock_); }
    ~Lock() { ::LeaveCriticalSection(&lock_); }
  };
  // Until each request opened has been closed, with its connection and session after it (a
  // minute at most).
  static void WaitForCloses() {
    for (int i = 0; i < 6000; ++i) {
      {
        Lock lock;
        if (counts_.size() >= opened_ + 2) return;
      }
      ::Sleep(10);
    }
  }
  static HINTERNET WINAPI Open(HINTERNET connection, const wchar_t* verb, const wchar_t* path,
                               const wchar_t* version, const wchar_t* referrer,
                               const wchar_t** accept, DWORD flags, DWORD_PTR context) {
    HINTERNET request = real_open_(connection, verb, path, version, referrer, accept, flags, context);
    Lock lock;
    if (request) ++opened_;
    return request;
  }
  static BOOL WINAPI Close(HINTERNET handle) {
    {
      Lock lock;
      ++counts_[handle];
    }
    return real_close_(handle);
  }
  static BOOL WINAPI Send(HINTERNET request, const wchar_t* headers, DWORD length, void* body,
                          DWORD body_length) {
    const BOOL sent = real_send_(request, headers, length, body, body_length);
    Lock lock;
    if (counts_.count(request)) {
      ::SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
      return FALSE;
    }
    return sent;
  }

  InternetFunctions* functions_;
  decltype(&::InternetCloseHandle) original_close_;
  decltype(&::HttpSendRequestW) original_send_;
  decltype(&::HttpOpenRequestW) original_open_;
  static inline CRITICAL_SECTION lock_;
  static inline std::map<HINTERNET, int> counts_;
  static inline size_t opened_ = 0;
  static inline decltype(&::InternetCloseHandle) real_close_ = nullptr;
  static inline decltype(&::HttpSendRequestW) real_send_ = nullptr;
  static inline decltype(&::HttpOpenRequestW) real_open_ = nullptr;
};

class LegacyDownloaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.available()) << "run beside tests/http_test_server.py";
    ASSERT_TRUE(server_.Reset());
    ASSERT_NE(nullptr, GetInternetFunctions());
    folder_ = test::NewTempFolder(L"legacy_download");
    file_ = folder_ + L"download.exe";
  }
  void TearDown() override {
    ::DeleteFileW(file_.c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }

  void Script(base::Value::List replies, const char* path = kPath) {
    base::Value::Dict script;
    script.Set(path, std::move(replies));
    ASSERT_TRUE(server_.Script(script));
  }

  // Runs one download of |path| to the end; the loop's result.
  bool Download(const char* path = kPath, std::vector<std::wstring> suffixes = {},
                const LegacyDownloadLimits& limits = LegacyDownloadLimits()) {
    LegacyDownloader downloader(&loop_, nullptr, &observer_, /*retry_delay_ms=*/5, prompt_);
    downloader.set_allowed_host_suffixes(std::move(suffixes));
    downloader.set_limits(limits);
    if (!downloader.Start(server_.Url(path), file_)) return false;
    return loop_.Run();
  }

  std::vector<std::string> RequestedPaths() {
    std::vector<std::string> paths;
    for (const base::Value& request : server_.Requests())
      paths.push_back(*request.GetDict().FindString("path"));
    return paths;
  }
  std::vector<std::string> Ranges() {
    std::vector<std::string> ranges;
    for (const base::Value& request : server_.Requests()) {
      const std::string* range = request.GetDict().FindStringByDottedPath("headers.range");
      ranges.push_back(range ? *range : "");
    }
    return ranges;
  }

  TestHttpServer server_;
  TaskMessageLoop loop_;
  RecordingObserver observer_;
  LegacyDownloader::ProxyCredentialsPrompt prompt_ = [](HWND, HINTERNET) -> DWORD {
    return ERROR_CANCELLED;
  };
  std::wstring folder_;
  std::wstring file_;
};

base::Value::Dict With(base::Value::Dict reply, const char* key, int value) {
  reply.Set(key, value);
  return reply;
}
base::Value::Dict With(base::Value::Dict reply, const char* key, const char* value) {
  reply.Set(key, value);
  return reply;
}
template <typename... Replies>
base::Value::List List(Replies... replies) {
  base::Value::List list;
  (list.Append(std::move(replies)), ...);
  return list;
}

constexpr size_t kFiveMb = 5 * 1024 * 1024;
constexpr int kThreeMb = 3 * 1024 * 1024;

TEST_F(LegacyDownloaderTest, ResumesAfterAConnectionResetWithARangeRequest) {
  const std::string body = Body(kFiveMb);
  // The first reply ends cleanly after 1000 bytes; the connection of the second (a 206 from there)
  // is reset at 3 MB.
  base::Value::Dict short_body = TestHttpServer::BinaryReply(200, body);
  short_body.Set("content_length", static_cast<int>(body.size()));
  short_body.Set("close_after", 1000);
  Script(List(std::move(short_body),
              With(TestHttpServer::BinaryReply(200, body), "drop_after", kThreeMb - 1000),
              TestHttpServer::BinaryReply(200, body)));
  ASSERT_TRUE(Download());
  const std::vector<std::string> ranges = Ranges();
  ASSERT_EQ(3u, ranges.size());
  EXPECT_EQ("", ranges[0]);
  EXPECT_EQ("bytes=1000-", ranges[1]);
  // What was on its way when the connection broke may be lost (the reply's head too, when the
  // reset overtakes it): the range starts at most at 3 MB.
  ASSERT_EQ(0u, ranges[2].rfind("bytes=", 0)) << ranges[2];
  const long long start = std::stoll(ranges[2].substr(6));
  EXPECT_GE(start, 1000);
  EXPECT_LE(start, kThreeMb);
  EXPECT_EQ('-', ranges[2].back());
  const std::string downloaded = ReadWholeFile(file_);
  EXPECT_EQ(body.size(), downloaded.size());
  EXPECT_EQ(Sha256(body), Sha256(downloaded));
  EXPECT_EQ(std::vector<uint64_t>{kFiveMb}, observer_.totals);
  EXPECT_EQ(kFiveMb, observer_.last_progress);
}

struct DownloadCase {
  const char* name;
  std::function<base::Value::List(const std::string& body)> replies;
  bool succeeds;
  size_t requests;
  // The Range header of the second request, when there is one to check.
  const char* second_range;
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class LegacyDownloaderCases : public LegacyDownloaderTest,
                              public testing::WithParamInterface<DownloadCase> {};

TEST_P(LegacyDownloaderCases, Download) {
  const DownloadCase& c = GetParam();
  const std::string body = Body(kFiveMb);
  Script(c.replies(body));
  EXPECT_EQ(c.succeeds, Download());
  EXPECT_EQ(c.requests, server_.Requests().size());
  if (c.second_range) {
    ASSERT_GE(Ranges().size(), 2u);
    EXPECT_EQ(c.second_range, Ranges()[1]);
  }
  if (c.succeeds) {
    EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_)));
  }
}

base::Value::Dict Whole(const std::string& body) { return TestHttpServer::BinaryReply(200, body); }
base::Value::Dict Status(int status) { return TestHttpServer::Reply(status); }
// A 200 that announces the whole body but ends cleanly after |bytes|.
base::Value::Dict ShortBody(const std::string& body, int bytes) {
  return With(With(Whole(body), "content_length", static_cast<int>(body.size())), "close_after",
              bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LegacyDownloaderCases,
    testing::Values(
        DownloadCase{"short_body_resumed_at_its_end",
                     [](const std::string& b) { return List(ShortBody(b, kThreeMb), Whole(b)); },
                     true, 2, "bytes=3145728-"},
        DownloadCase{"range_ignored_rewrites_from_the_start",
                     [](const std::string& b) {
                       return List(ShortBody(b, kThreeMb), With(Whole(b), "range", "ignore"));
                     },
                     true, 2, "bytes=3145728-"},
        DownloadCase{"twelve_503_fail_after_eleven_retries",
                     [](const std::string& b) {
                       return List(With(Status(503), "repeat", 12), Whole(b));
                     },
                     false, 12, ""},
        DownloadCase{"eleven_503_then_the_file",
                     [](const std::string& b) {
                       return List(With(Status(503), "repeat", 11), Whole(b));
                     },
                     true, 12, ""},
        DownloadCase{"503_503_200",
                     [](const std::string& b) { return List(Status(503), Status(504), Whole(b)); },
                     true, 3, ""},
        DownloadCase{"not_found_fails_at_once",
                     [](const std::string&) { return List(Status(404)); }, false, 1, nullptr},
        DownloadCase{"no_content_length_ends_with_the_body",
                     [](const std::string& b) {
                       return List(With(Whole(b), "no_content_length", 1));
                     },
                     true, 1, nullptr},
        // Resends that bring nothing new count against the retry limit.
        DownloadCase{"short_body_at_the_same_byte_every_time",
                     [](const std::string& b) {
                       return List(With(With(ShortBody(b, 1000), "range", "ignore"), "repeat", 30),
                                   Status(404));
                     },
                     false, 13, "bytes=1000-"},
        DownloadCase{"empty_206_every_time",
                     [](const std::string& b) {
                       base::Value::Dict empty = Status(206);
                       base::Value::Dict headers;
                       headers.Set("Content-Range", "bytes 1000-5242879/5242880");
                       empty.Set("headers", std::move(headers));
                       return List(ShortBody(b, 1000), With(std::move(empty), "repeat", 30),
                                   Status(404));
                     },
                     false, 13, "bytes=1000-"},
        // New bytes start the count again.
        DownloadCase{"progress_between_503_runs_restarts_the_count",
                     [](const std::string& b) {
                       return List(With(Status(503), "repeat", 10), ShortBody(b, 1000),
                                   With(Status(503), "repeat", 10), Whole(b));
                     },
                     true, 22, ""}),
    [](const testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

// A request that fails on its way with a transient error (a reset before the reply, which the
// loopback server cannot make happen at will) is sent again after the delay, within the limit.
class FailingSends {
 public:
  // Sends from the |first|-th on (counted from 1) fail with |error|, |count| of them.
  FailingSends(int first, int count, DWORD error)
      : functions_(GetInternetFunctions()), original_(functions_->http_send_request) {
    real_ = original_;
    calls_ = 0;
    first_ = first;
    last_ = first + count - 1;
    error_ = error;
    functions_->http_send_request = &Send;
  }
  ~FailingSends() { functions_->http_send_request = original_; }
  static int calls() { return calls_; }

 private:
  static BOOL WINAPI Send(HINTERNET request, const wchar_t* headers, DWORD length, void* body,
                          DWORD body_length) {
    ++calls_;
    if (calls_ >= first_ && calls_ <= last_) {
      ::SetLastError(error_);
      return FALSE;
    }
    return real_(request, headers, length, body, body_length);
  }

  InternetFunctions* functions_;
  decltype(&::HttpSendRequestW) original_;
  static inline decltype(&::HttpSendRequestW) real_ = nullptr;
  static inline int calls_ = 0;
  static inline int first_ = 0;
  static inline int last_ = 0;
  static inline DWORD error_ = 0;
};

TEST_F(LegacyDownloaderTest, ResumedRequestThatFailsOnItsWayIsSentAgain) {
  const std::string body = Body(100000);
  const struct {
    int failing;
    DWORD error;
    bool succeeds;
    int sends;
  } cases[] = {
      {1, ERROR_INTERNET_CONNECTION_RESET, true, 3},
      {11, ERROR_INTERNET_CONNECTION_ABORTED, true, 13},
      {12, ERROR_HTTP_INVALID_SERVER_RESPONSE, false, 13},  // the limit: eleven retries
      {1, ERROR_INTERNET_SEC_CERT_REVOKED, false, 2},       // not transient
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_.Reset());
    Script(List(ShortBody(body, 1000), TestHttpServer::BinaryReply(200, body)));
    FailingSends failing(2, c.failing, c.error);
    EXPECT_EQ(c.succeeds, Download()) << c.failing << " " << c.error;
    EXPECT_EQ(c.sends, FailingSends::calls()) << c.failing << " " << c.error;
    if (c.succeeds) {
      EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_)));
    }
  }
}

// An announced length that the server never delivers fails the download instead of asking for
// the rest again for ever.
TEST_F(LegacyDownloaderTest, AnnouncedLengthThatNeverComesFails) {
  const std::string body = Body(5000);
  // One beyond the size limit is refused at its head.
  const struct {
    int announced;
    size_t requests;
  } cases[] = {{10000, 2}, {200000000, 2}, {2000000000, 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(server_.Reset());
    Script(List(With(Whole(body), "content_length", c.announced)));
    EXPECT_FALSE(Download()) << c.announced;
    EXPECT_EQ(c.requests, server_.Requests().size()) << c.announced;
  }
}

// A read of the body that fails (Wine reports a reset connection as the end of the body, so the
// failure is made here) resumes from the bytes written when the error is transient.
class FailingRead {
 public:
  // The |nth| read (counted from 1) fails with |error|.
  FailingRead(int nth, DWORD error)
      : functions_(GetInternetFunctions()), original_(functions_->internet_read_file) {
    real_ = original_;
    calls_ = 0;
    nth_ = nth;
    error_ = error;
    functions_->internet_read_file = &Read;
  }
  ~FailingRead() { functions_->internet_read_file = original_; }

 private:
  static BOOL WINAPI Read(HINTERNET request, void* buffer, DWORD size, DWORD* read) {
    if (++calls_ == nth_) {
      *read = 0;
      ::SetLastError(error_);
      return FALSE;
    }
    return real_(request, buffer, size, read);
  }

  InternetFunctions* functions_;
  decltype(&::InternetReadFile) original_;
  static inline decltype(&::InternetReadFile) real_ = nullptr;
  static inline int calls_ = 0;
  static inline int nth_ = 0;
  static inline DWORD error_ = 0;
};

TEST_F(LegacyDownloaderTest, BrokenReadResumesOnlyAfterATransientError) {
  const std::string body = Body(100000);
  const struct {
    DWORD error;
    bool succeeds;
  } cases[] = {
      {ERROR_INTERNET_CONNECTION_RESET, true},
      {ERROR_INTERNET_CONNECTION_ABORTED, true},
      {ERROR_INTERNET_NAME_NOT_RESOLVED, true},
      {ERROR_INTERNET_INTERNAL_ERROR, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_.Reset());
    Script(List(Whole(body), Whole(body)));
    FailingRead failing(6, c.error);
    EXPECT_EQ(c.succeeds, Download()) << c.error;
    if (c.succeeds) {
      // Five reads of 1024 bytes came before the broken one.
      EXPECT_EQ((std::vector<std::string>{"", "bytes=5120-"}), Ranges()) << c.error;
      EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_))) << c.error;
    } else {
      EXPECT_EQ(1u, server_.Requests().size()) << c.error;
    }
  }
}

// Resets the server once |ms| have passed, unless destroyed first: a download that waits on a
// silent server for good ends, and the test says so instead of hanging.
class HangGuard {
 public:
  HangGuard(TestHttpServer* server, DWORD ms) : server_(server) {
    ::CreateTimerQueueTimer(&timer_, nullptr, &Fire, this, ms, 0, WT_EXECUTEONLYONCE);
  }
  ~HangGuard() {
    if (timer_) ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
  }
  bool fired() const { return fired_; }

 private:
  static void CALLBACK Fire(void* parameter, BOOLEAN) {
    auto* guard = static_cast<HangGuard*>(parameter);
    guard->fired_ = true;
    guard->server_->Reset();
  }

  TestHttpServer* server_;
  HANDLE timer_ = nullptr;
  volatile bool fired_ = false;
};

// Header lines without end, never the blank line that ends a head.
base::Value::Dict EndlessHead() {
  base::Value::Dict reply;
  reply.Set("endless_head", true);
  return reply;
}

struct StallCase {
  const char* name;
  base::Value::List (*replies)(const std::string& body);
  size_t requests;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class LegacyDownloaderStalls : public LegacyDownloaderTest,
                               public testing::WithParamInterface<StallCase> {};

// Servers that go silent, and one that never stops sending: the download fails within its
// time-outs and size limit (small ones here), and its file is gone.
TEST_P(LegacyDownloaderStalls, FailWithinTheLimitsAndLeaveNoFile) {
  const std::string body = Body(100000);
  Script(GetParam().replies(body));
  // Connecting and sending on the loopback take no time: their time-outs, far longer, show that a
  // head is awaited only for the receive time-out once the request went out.
  LegacyDownloadLimits limits;
  limits.connect_timeout_ms = 40000;
  limits.send_timeout_ms = 40000;
  limits.receive_timeout_ms = 500;
  limits.max_size = 50000;
  bool succeeded;
  {
    HangGuard guard(&server_, 60000);
    succeeded = Download(kPath, {}, limits);
    EXPECT_FALSE(guard.fired()) << "the download waited until the test reset the server";
  }
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(GetParam().requests, server_.Requests().size());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LegacyDownloaderStalls,
    testing::Values(
        // No head ever comes: the first request fails as Start sends it.
        StallCase{"never_answers",
                  [](const std::string&) {
                    return List(With(TestHttpServer::NoAnswerReply(), "forever", 1));
                  },
                  1},
        // The request that resumes a short body gets no head: a transient failure, sent again
        // up to the retry limit.
        StallCase{"stops_answering",
                  [](const std::string& b) {
                    return List(ShortBody(b.substr(0, 40000), 1000),
                                With(TestHttpServer::NoAnswerReply(), "forever", 1));
                  },
                  13},
        // The head, then nothing of the body, or a part of it and then nothing: the read fails.
        StallCase{"head_then_nothing",
                  [](const std::string& b) {
                    return List(With(With(Whole(b), "stall_after", 0), "forever", 1));
                  },
                  1},
        StallCase{"part_then_nothing",
                  [](const std::string& b) {
                    return List(With(With(Whole(b), "stall_after", 3000), "forever", 1));
                  },
                  1},
        // Bytes of a head keep coming, the blank line that ends it never does: the request is
        // given up as one that timed out, on the first request as on a resumed one.
        StallCase{"head_never_ends",
                  [](const std::string&) { return List(EndlessHead()); }, 1},
        StallCase{"head_never_ends_on_resume",
                  [](const std::string& b) {
                    return List(ShortBody(b.substr(0, 40000), 1000), EndlessHead());
                  },
                  13},
        // More than the limit, announced or not.
        StallCase{"endless_body",
                  [](const std::string& b) {
                    return List(With(With(Whole(b), "endless", 1), "no_content_length", 1));
                  },
                  1},
        StallCase{"announced_beyond_the_limit",
                  [](const std::string& b) { return List(Whole(b)); }, 1}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// An honest server that is slow to finish its heads: each head comes within the receive time-out
// of its request, a redirect's and its target's, though both together take longer; the download
// completes.
TEST_F(LegacyDownloaderTest, SlowHeadsThatEachComeInTimeAreTaken) {
  const std::string body = Body(40000);
  auto slow_head = [](base::Value::Dict reply) {
    return With(With(std::move(reply), "head_drip_lines", 30), "head_drip_ms", 200);
  };
  base::Value::Dict redirect = slow_head(Status(302));
  base::Value::Dict headers;
  headers.Set("Location", "http://127.0.0.1:" + std::to_string(server_.port()) + "/target");
  redirect.Set("headers", std::move(headers));
  Script(List(std::move(redirect)));
  Script(List(slow_head(Whole(body))), "/target");
  LegacyDownloadLimits limits;
  limits.receive_timeout_ms = 10000;
  ASSERT_TRUE(Download(kPath, {}, limits));
  EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_)));
  EXPECT_EQ((std::vector<std::string>{kPath, "/target"}), RequestedPaths());
}

TEST_F(LegacyDownloaderTest, DownloadOfExactlyTheSizeLimitSucceeds) {
  const std::string body = Body(50000);
  Script(List(With(Whole(body), "no_content_length", 1)));
  LegacyDownloadLimits limits;
  limits.max_size = body.size();
  ASSERT_TRUE(Download(kPath, {}, limits));
  EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_)));
}

// The figures are the engine's (network_settings.h), which brenlo cannot link: mirrored by hand.
TEST(LegacyDownloadLimits, TimeOutsAreTheEngines) {
  const NetworkSettings engine;
  const LegacyDownloadLimits legacy;
  EXPECT_EQ(engine.connect_timeout.InMilliseconds(), int64_t{legacy.connect_timeout_ms});
  EXPECT_EQ(engine.send_timeout.InMilliseconds(), int64_t{legacy.send_timeout_ms});
  EXPECT_EQ(engine.receive_timeout.InMilliseconds(), int64_t{legacy.receive_timeout_ms});
  EXPECT_EQ(engine.retry_delay.InMilliseconds(), int64_t{LegacyDownloader::kRetryDelayMs});
  EXPECT_LT(legacy.max_size, engine.max_download_size);
}

// The user closed the dialog (a quit posted during the download): the unfinished download,
// abandoned or destroyed, deletes its file; a finished one is kept.
TEST_F(LegacyDownloaderTest, CancelledDownloadDeletesItsFile) {
  class QuittingObserver : public RecordingObserver {
   public:
    void OnProgress(uint64_t downloaded) override {
      if (downloaded >= 10000 && !quit) ::PostQuitMessage(1);
      quit = quit || downloaded >= 10000;
    }
    bool quit = false;
  };
  for (bool abandon : {true, false}) {
    ASSERT_TRUE(server_.Reset());
    Script(List(With(With(Whole(Body(100000)), "endless", 1), "no_content_length", 1)));
    QuittingObserver observer;
    HangGuard guard(&server_, 60000);
    {
      LegacyDownloader downloader(&loop_, nullptr, &observer, 5, prompt_);
      ASSERT_TRUE(downloader.Start(server_.Url(kPath), file_));
      EXPECT_FALSE(loop_.Run()) << abandon;
      EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str())) << abandon;
      if (abandon) {
        downloader.Abandon();
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str()));
      }
    }
    EXPECT_FALSE(guard.fired()) << "the cancelled download went on";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str())) << abandon;
    // The task still queued must not reach the next case's downloader.
    MSG left;
    while (::PeekMessageW(&left, nullptr, LegacyDownloader::kTaskMessage,
                          LegacyDownloader::kTaskMessage, PM_REMOVE)) {
    }
  }
}

// Holds every InternetCloseHandle of the downloads until released, as a close that first reads the
// rest of a body that the server keeps sending does.
class HeldCloses : public FakeInternetCloses {
 public:
  HeldCloses() : FakeInternetCloses(GetInternetFunctions()) { HoldAll(); }
};

struct SlowCloseCase {
  const char* name;
  const char* content_length;  // announced; nothing for none
  bool cancel;                 // the user closes the dialog during the body (no size limit hit)
};

void PrintTo(const SlowCloseCase& c, std::ostream* os) { *os << c.name; }

class LegacyDownloaderSlowCloses : public LegacyDownloaderTest,
                                   public testing::WithParamInterface<SlowCloseCase> {};

// A reply refused at its head, one that goes past the size limit and a download the user cancels,
// each with a body that the server sends without end: the download ends at once, its file is gone,
// and the loop's thread is free, however long closing the request takes.
TEST_P(LegacyDownloaderSlowCloses, EndAtOnceWhileTheRequestIsStillClosing) {
  const SlowCloseCase& c = GetParam();
  base::Value::Dict endless = With(Whole(Body(65536)), "endless", 1);
  if (c.content_length)
    endless = With(std::move(endless), "content_length", c.content_length);
  else
    endless = With(std::move(endless), "no_content_length", 1);
  Script(List(std::move(endless)));
  class QuittingObserver : public RecordingObserver {
   public:
    explicit QuittingObserver(bool cancel) : cancel_(cancel) {}
    void OnProgress(uint64_t downloaded) override {
      if (cancel_ && downloaded >= 10000 && !quit_) ::PostQuitMessage(1);
      quit_ = quit_ || downloaded >= 10000;
    }

   private:
    const bool cancel_;
    bool quit_ = false;
  } observer(c.cancel);
  LegacyDownloadLimits limits;
  if (!c.cancel) limits.max_size = 100000;
  HeldCloses closes;
  {
    LegacyDownloader downloader(&loop_, nullptr, &observer, 5, prompt_);
    downloader.set_limits(limits);
    ASSERT_TRUE(downloader.Start(server_.Url(kPath), file_));
    EXPECT_FALSE(loop_.Run());
  }
  MSG left;
  while (::PeekMessageW(&left, nullptr, LegacyDownloader::kTaskMessage,
                        LegacyDownloader::kTaskMessage, PM_REMOVE)) {
  }
  EXPECT_FALSE(closes.timed_out()) << "the download waited for its request to be closed";
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str()));
  closes.Release();
  ASSERT_TRUE(server_.Reset());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LegacyDownloaderSlowCloses,
    testing::Values(SlowCloseCase{"announced_beyond_the_limit", "300000000", false},
                    SlowCloseCase{"announced_beyond_32_bits", "1000000000000", false},
                    SlowCloseCase{"beyond_the_limit_unannounced", nullptr, false},
                    SlowCloseCase{"cancelled", "200000000", true}),
    [](const testing::TestParamInfo<SlowCloseCase>& info) { return std::string(info.param.name); });

// A busy server's reply is not taken: the next request is sent and the download completes, however
// long closing the busy reply's request takes (Wine's WinINet first reads the rest of its body for
// as long as the server keeps sending it).
TEST_F(LegacyDownloaderTest, RetryGoesOnWhileTheBusyReplyIsStillClosing) {
  const std::string body = Body(100000);
  Script(List(TestHttpServer::Reply(503, std::string(65536, 'b')), Whole(body)));
  HeldCloses closes;
  EXPECT_TRUE(Download());
  EXPECT_FALSE(closes.timed_out()) << "the retry waited for the busy reply's request to be closed";
  EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_)));
  EXPECT_EQ(2u, server_.Requests().size());
  closes.Release();
  ASSERT_TRUE(server_.Reset());
}

// Passes each HttpSendRequestW on once no closing thread runs any more (a minute at most), so that
// a connection that a close gives back to WinINet's pool is there for the request; counts them.
class SendsAfterCloses {
 public:
  SendsAfterCloses() : functions_(GetInternetFunctions()), original_(functions_->http_send_request) {
    real_ = original_;
    calls_ = 0;
    functions_->http_send_request = &Send;
  }
  ~SendsAfterCloses() { functions_->http_send_request = original_; }
  static int calls() { return calls_; }

 private:
  static BOOL WINAPI Send(HINTERNET request, const wchar_t* headers, DWORD length, void* body,
                          DWORD body_length) {
    ::InterlockedIncrement(&calls_);
    for (int i = 0; i < 6000 && ClosingThreadsForTesting() > 0; ++i) ::Sleep(10);
    return real_(request, headers, length, body, body_length);
  }

  InternetFunctions* functions_;
  decltype(&::HttpSendRequestW) original_;
  static inline decltype(&::HttpSendRequestW) real_ = nullptr;
  static inline volatile LONG calls_ = 0;
};

// Busy replies whose bodies run past their announced length without end: closing such a reply
// reads the announced bytes, and the surplus stays on its connection. Every request asks for its
// connection to be closed after its reply; a WinINet that keeps a connection by the reply's
// headers alone (Wine's does) still hands it to the next request, which reads the surplus as its
// head and is given up within the receive time-out like any head that never ends (a head it
// cannot take as one fails the download at once). The download ends either way, and what it keeps
// is the whole file.
TEST_F(LegacyDownloaderTest, BusyRepliesThatRunPastTheirLengthDoNotReachTheNextRequest) {
  const std::string body = Body(100000);
  LegacyDownloadLimits limits;
  limits.receive_timeout_ms = 500;
  for (int busy : {1, 3}) {
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(HeldCloses::WaitNoClosingThread());
    base::Value::Dict surplus = With(TestHttpServer::Reply(503, std::string(4096, 'b')), "endless", 1);
    surplus = With(With(std::move(surplus), "content_length", 16), "repeat", busy);
    Script(List(std::move(surplus), Whole(body)));
    bool succeeded;
    SendsAfterCloses sends;
    {
      HangGuard guard(&server_, 60000);
      succeeded = Download(kPath, {}, limits);
      EXPECT_FALSE(guard.fired()) << busy << ": the download waited until the test reset the server";
    }
    if (succeeded) {
      EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_))) << busy;
    }
    const base::Value::List requests = server_.Requests();
    EXPECT_LE(1u, requests.size()) << busy;
    for (const base::Value& request : requests) {
      // Where WinINet keeps a connection by the request's own header, it keeps none.
      const std::string* connection = request.GetDict().FindStringByDottedPath("headers.connection");
      EXPECT_EQ("close", connection ? *connection : "<none>") << busy;
    }
  }
  ASSERT_TRUE(server_.Reset());
}

// Plays the user on another thread: once the server has read |requests| requests, it polls the
// window |polls| times and then closes it.
class WindowPoller {
 public:
  WindowPoller(TestHttpServer* server, HWND window, size_t requests, int polls)
      : server_(server), window_(window), requests_(requests), polls_(polls) {
    thread_ = ::CreateThread(nullptr, 0, &Main, this, 0, nullptr);
  }
  ~WindowPoller() {
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
  }
  int answered() const { return answered_; }
  bool closed() const { return closed_; }

 private:
  static DWORD WINAPI Main(void* parameter) {
    auto* self = static_cast<WindowPoller*>(parameter);
    for (int i = 0; i < 3000 && self->server_->Requests().size() < self->requests_; ++i)
      ::Sleep(10);
    // The head is on its way.
    ::Sleep(300);
    for (int i = 0; i < self->polls_; ++i) {
      DWORD_PTR result = 0;
      if (::SendMessageTimeoutW(self->window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result))
        ++self->answered_;
      ::Sleep(50);
    }
    self->closed_ = ::PostMessageW(self->window_, WM_CLOSE, 0, 0) != 0;
    return 0;
  }

  TestHttpServer* const server_;
  const HWND window_;
  const size_t requests_;
  const int polls_;
  HANDLE thread_;
  std::atomic<int> answered_{0};
  std::atomic<bool> closed_{false};
};

// While a head that never ends is awaited (within the real receive time-out), the dialog answers,
// and closing it ends the download at once, with the download's own failure, on the first request
// as on a resumed one.
TEST_F(LegacyDownloaderTest, DialogAnswersAndClosesWhileAHeadNeverEnds) {
  const std::string body = Body(40000);
  for (bool resumed : {false, true}) {
    ASSERT_TRUE(server_.Reset());
    if (resumed)
      Script(List(ShortBody(body, 1000), EndlessHead()));
    else
      Script(List(EndlessHead()));
    ProgressDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.Show(true);
    // Well inside the receive time-out (a minute): only the close can have ended it in time.
    HangGuard guard(&server_, 40000);
    bool started = false;
    bool succeeded = true;
    int answered = 0;
    bool closed = false;
    {
      WindowPoller poller(&server_, dialog.window(), resumed ? 2 : 1, 10);
      LegacyDownloader downloader(&loop_, dialog.window(), &observer_, 5, prompt_);
      started = downloader.Start(server_.Url(kPath), file_);
      if (started) succeeded = loop_.Run();
      answered = poller.answered();
      closed = poller.closed();
    }
    EXPECT_FALSE(guard.fired()) << resumed << ": the download waited until the test reset the server";
    EXPECT_TRUE(started) << resumed;
    EXPECT_FALSE(succeeded) << resumed;
    EXPECT_EQ(10, answered) << resumed;
    EXPECT_TRUE(closed) << resumed;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str())) << resumed;
    EXPECT_EQ(resumed ? 2u : 1u, server_.Requests().size()) << resumed;
    MSG left;
    while (::PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  ASSERT_TRUE(server_.Reset());
}

struct BusyRunCase {
  const char* name;
  // Downloads before it, each still closing its handles when it begins.
  int downloads_before;
  int most_closes_at_once;
};

void PrintTo(const BusyRunCase& c, std::ostream* os) { *os << c.name; }

class LegacyDownloaderBusyRuns : public LegacyDownloaderTest,
                                 public testing::WithParamInterface<BusyRunCase> {};

// A busy server that answers every other request with an endless body, progress in between, so
// that the retries never run out: the replaced requests wait for a few closing threads instead of
// taking one each, and the download completes while they are held, with the loop's thread never
// waiting for them, also when other downloads' closes hold every closing thread. Once released,
// every handle is closed, each session's one after the other, the session last.
TEST_P(LegacyDownloaderBusyRuns, RepliesNotTakenWaitForAFewClosingThreads) {
  const BusyRunCase& c = GetParam();
  ASSERT_TRUE(HeldCloses::WaitNoClosingThread());
  const std::string body = Body(100000);
  base::Value::Dict busy = With(TestHttpServer::Reply(503, std::string(65536, 'b')), "endless", 1);
  busy = With(std::move(busy), "content_length", 300000000);
  base::Value::List replies;
  for (int i = 0; i < 20; ++i) {
    replies.Append(busy.Clone());
    replies.Append(ShortBody(body, 1000));
  }
  replies.Append(Whole(body));
  Script(std::move(replies));
  Script(List(TestHttpServer::Reply(200, "ok")), "/ok");
  HeldCloses closes;
  for (int i = 0; i < c.downloads_before; ++i) ASSERT_TRUE(Download("/ok")) << i;
  ASSERT_TRUE(closes.WaitBegun(std::min(c.downloads_before, kMaxClosingThreads)));

  EXPECT_TRUE(Download());
  EXPECT_FALSE(closes.timed_out()) << "the download waited for the requests it replaced to close";
  EXPECT_EQ(Sha256(body), Sha256(ReadWholeFile(file_)));
  EXPECT_EQ(41u + c.downloads_before, server_.Requests().size());

  closes.Release();
  // The endless bodies end.
  ASSERT_TRUE(server_.Reset());
  const std::vector<HINTERNET> opened = closes.opened();
  ASSERT_TRUE(closes.WaitEnded(opened.size())) << "handles were never closed";
  EXPECT_EQ(c.most_closes_at_once, closes.most_pending());
  EXPECT_FALSE(closes.overlapped()) << "handles of one session were closed at once";
  const std::vector<HeldCloses::Close> closed = closes.closes();
  // By order: each handle closed once, after the handles made from it (a request before its
  // connection, the connection before its session).
  std::map<HINTERNET, size_t> position;
  for (size_t i = 0; i < closed.size(); ++i) {
    EXPECT_NE(::GetCurrentThreadId(), closed[i].thread) << "closed on the loop's thread";
    EXPECT_TRUE(position.emplace(closed[i].handle, i).second)
        << closed[i].handle << " closed again";
  }
  EXPECT_EQ(opened.size(), closed.size());
  for (HINTERNET handle : opened) {
    ASSERT_TRUE(position.count(handle)) << handle << " never closed";
    if (const HINTERNET parent = closes.ParentOf(handle)) {
      ASSERT_TRUE(position.count(parent)) << parent << " never closed";
      EXPECT_LT(position[handle], position[parent]) << handle << " closed after " << parent;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, LegacyDownloaderBusyRuns,
    testing::Values(BusyRunCase{"alone", 0, 1},
                    BusyRunCase{"after_other_downloads_hold_every_closing_thread",
                                kMaxClosingThreads + 1, kMaxClosingThreads}),
    [](const testing::TestParamInfo<BusyRunCase>& info) { return std::string(info.param.name); });

TEST_F(LegacyDownloaderTest, ObserverHearsOfEveryRetryFromTheThirdOn) {
  Script(List(With(Status(503), "repeat", 12)));
  EXPECT_FALSE(Download());
  EXPECT_EQ(10, observer_.retries);
}

TEST_F(LegacyDownloaderTest, TotalIsZeroWithoutAContentLength) {
  Script(List(With(TestHttpServer::Reply(200, "abc"), "no_content_length", 1)));
  ASSERT_TRUE(Download());
  EXPECT_EQ(std::vector<uint64_t>{0}, observer_.totals);
  EXPECT_EQ("abc", ReadWholeFile(file_));
}

struct RedirectCase {
  const char* name;
  const char* location_host;  // the redirect's host, with the server's port
  bool followed;
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class LegacyDownloaderRedirects : public LegacyDownloaderTest,
                                  public testing::WithParamInterface<RedirectCase> {};

TEST_P(LegacyDownloaderRedirects, OnlyToAllowedHosts) {
  const RedirectCase& c = GetParam();
  base::Value::Dict redirect = Status(302);
  base::Value::Dict headers;
  headers.Set("Location", std::string("http://") + c.location_host + ":" +
                              std::to_string(server_.port()) + "/target");
  redirect.Set("headers", std::move(headers));
  Script(List(std::move(redirect)));
  Script(List(TestHttpServer::Reply(200, "target")), "/target");
  {
    CloseCounter counter;
    EXPECT_EQ(c.followed, Download(kPath, {L"127.0.0.1"}));
    // Every handle closed once: a request closed by the redirect notification is not closed again.
    const std::map<HINTERNET, int> counts = CloseCounter::counts();
    EXPECT_FALSE(counts.empty());
    for (const auto& [handle, count] : counts) EXPECT_EQ(1, count) << handle;
  }
  // (Windows abandons the redirect whose request handle the notification closed; Wine still
  // sends it, so the server's log cannot tell, but nothing it answers reaches the file.)
  // The failed download's file is gone.
  EXPECT_EQ(c.followed ? "target" : "<missing>", ReadWholeFile(file_));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LegacyDownloaderRedirects,
    testing::Values(RedirectCase{"same_host", "127.0.0.1", true},
                    RedirectCase{"other_host", "localhost", false},
                    // A user name that looks like an allowed host is no host.
                    RedirectCase{"allowed_name_as_user", "127.0.0.1@localhost", false},
                    RedirectCase{"other_name_as_user", "localhost@127.0.0.1", true}),
    [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

TEST_F(LegacyDownloaderTest, DownloadedFileIsHeldAgainstWritingAndDeletionUntilTheDownloaderGoes) {
  Script(List(TestHttpServer::Reply(200, "installer")));
  {
    LegacyDownloader downloader(&loop_, nullptr, &observer_, 5, prompt_);
    ASSERT_TRUE(downloader.Start(server_.Url(kPath), file_));
    ASSERT_TRUE(loop_.Run());
    HANDLE writer = ::CreateFileW(file_.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    EXPECT_FALSE(::DeleteFileW(file_.c_str()));
    // Readers (the signer check, the version probe, the process start) are welcome.
    EXPECT_EQ("installer", ReadWholeFile(file_));
  }
  EXPECT_TRUE(::DeleteFileW(file_.c_str()));
}

TEST_F(LegacyDownloaderTest, ProxyCredentialsPromptDecidesOnAResend) {
  const struct {
    DWORD answer;
    bool succeeds;
    size_t requests;
  } cases[] = {{ERROR_INTERNET_FORCE_RETRY, true, 2}, {ERROR_CANCELLED, false, 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(server_.Reset());
    Script(List(Status(407), TestHttpServer::Reply(200, "behind a proxy")));
    static DWORD answer;
    static HWND parent_seen;
    answer = c.answer;
    parent_seen = nullptr;
    prompt_ = [](HWND parent, HINTERNET) -> DWORD {
      parent_seen = parent;
      return answer;
    };
    HWND parent = ::GetDesktopWindow();
    LegacyDownloader downloader(&loop_, parent, &observer_, 5, prompt_);
    ASSERT_TRUE(downloader.Start(server_.Url(kPath), file_));
    EXPECT_EQ(c.succeeds, loop_.Run()) << c.answer;
    EXPECT_EQ(c.requests, server_.Requests().size()) << c.answer;
    EXPECT_EQ(parent, parent_seen);
  }
}

TEST_F(LegacyDownloaderTest, StartFails) {
  // A downloader of its own for each case: a file left open by one case must not be what makes
  // the next one fail.
  const struct {
    std::wstring url;
    std::wstring file;
  } cases[] = {
      {L"not an address", file_},
      {server_.Url(kPath), folder_ + L"missing\\download.exe"},
      // The server itself is on no allowed host.
      {L"http://localhost:" + std::to_wstring(server_.port()) + L"/x", file_},
  };
  for (const auto& c : cases) {
    LegacyDownloader downloader(&loop_, nullptr, &observer_, 5, prompt_);
    downloader.set_allowed_host_suffixes({L"127.0.0.1"});
    EXPECT_FALSE(downloader.Start(c.url, c.file)) << c.url;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The resource changed on the server between two requests: a whole reply shorter than what was
// already written replaces it, with nothing of the earlier reply left at the end of the file.
TEST_F(LegacyDownloaderTest, WholeReplyAfterAPartOfALongerOneLeavesOnlyTheNewBody) {
  const std::string old_body = Body(300000);
  const std::string new_body(100000, 'n');
  Script(List(ShortBody(old_body, 200000), With(Whole(new_body), "range", "ignore")));
  ASSERT_TRUE(Download());
  EXPECT_EQ((std::vector<std::string>{"", "bytes=200000-"}), Ranges());
  const std::string downloaded = ReadWholeFile(file_);
  EXPECT_EQ(new_body.size(), downloaded.size());
  EXPECT_EQ(Sha256(new_body), Sha256(downloaded));
}

// Synchronous WinINet never sends REQUEST_COMPLETE, so the notification is given directly.
TEST_F(LegacyDownloaderTest, RequestCompleteWithoutAnErrorIsNoFailure) {
  LegacyDownloader downloader(&loop_, nullptr, &observer_, 5, prompt_);
  auto quit_posted = [] {
    MSG message;
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
  };
  INTERNET_ASYNC_RESULT success = {1, ERROR_SUCCESS};
  LegacyDownloader::OnStatus(nullptr, reinterpret_cast<DWORD_PTR>(&downloader),
                             INTERNET_STATUS_REQUEST_COMPLETE, &success, sizeof(success));
  EXPECT_FALSE(quit_posted());
  INTERNET_ASYNC_RESULT failure = {0, ERROR_INTERNET_SEC_CERT_REVOKED};
  LegacyDownloader::OnStatus(nullptr, reinterpret_cast<DWORD_PTR>(&downloader),
                             INTERNET_STATUS_REQUEST_COMPLETE, &failure, sizeof(failure));
  EXPECT_TRUE(quit_posted());
}

TEST(LegacyDownloaderHosts, AllowList) {
  TaskMessageLoop loop;
  RecordingObserver observer;
  LegacyDownloader downloader(&loop, nullptr, &observer);
  EXPECT_TRUE(downloader.IsHostAllowed(L"anything.example"));  // an empty list allows all
  downloader.set_allowed_host_suffixes({L".varnu.example", L"localhost", L"127.0.0.1"});
  const struct {
    const wchar_t* host;
    bool allowed;
  } cases[] = {
      {L"download.varnu.example", true},
      {L"DOWNLOAD.Varnu.Example", true},
      {L"a.b.varnu.example", true},
      {L"evilvarnu.example", false},
      {L"varnu.example.evil", false},
      {L"localhost", true},
      {L"LocalHost", true},
      {L"sub.localhost", true},
      {L"evil-localhost", false},
      {L"evillocalhost", false},
      {L"127.0.0.1", true},
      {L"1127.0.0.1", false},
      {L"127.0.0.10", false},
      {L"localhost.", false},  // a trailing dot is not read as the same name
      {L"127.0.0.1.evil.example", false},
      {L"2130706433", false},  // 127.0.0.1 written as one number
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.allowed, downloader.IsHostAllowed(c.host)) << c.host;
}

}  // namespace
}  // namespace brenlo
