#include "desktop/windows/installer/package_fetcher/download_recorders.h"

#include <optional>
#include <string>

#include "base/json/json_reader.h"
#include "desktop/windows/installer/stats.h"
#include "gtest/gtest.h"

namespace {

base::Value::Dict Parse(const char* json) {
  std::optional<base::Value::Dict> dict = base::JSONReader::ReadDict(json);
  EXPECT_TRUE(dict) << json;
  return dict ? std::move(*dict) : base::Value::Dict();
}

// Every event a downloader sends, for a recorder that must keep only some of them.
void SendEveryEvent(DownloadObserver& observer, uint32_t error, uint32_t status) {
  observer.OnRequestStarted(0);
  observer.OnServerAddress("127.0.0.1");
  observer.OnRedirected(L"http://elsewhere/");
  observer.OnHeader(L"Server", L"test");
  observer.OnWininetError(error);
  observer.OnHttpStatus(status);
  observer.OnRetry(1);
  observer.OnRequestFinished(10);
}

TEST(DownloadErrorRecorderTest, KeepsTheLastErrorAndStatusUnderItsPrefix) {
  const struct {
    const char* prefix;
    const char* expected;
  } kCases[] = {
      {"fetch_download_url_", R"({"x":1,"fetch_download_url_wininet_error":0,
                                  "fetch_download_url_http_status":200})"},
      {"", R"({"x":1,"wininet_error":0,"http_status":200})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prefix);
    StatsTree tree;
    tree.root().SetInteger("x", 1);
    DownloadErrorRecorder recorder(tree.root(), c.prefix);
    SendEveryEvent(recorder, 12029, 503);
    SendEveryEvent(recorder, 0, 200);
    EXPECT_EQ(tree.ToDict(), Parse(c.expected));
  }
}

// What a download through the downloader leaves: one entry per request that Start opens, filled by
// its reply and finished once per finishing event.
TEST(DownloadChunkRecorderTest, EntriesOfADownloadWithAResume) {
  StatsTree tree;
  Stats fetch = tree.root().AppendListEntry("fetches");
  DownloadChunkRecorder recorder(fetch, "download_chunks");
  recorder.OnRequestStarted(0);
  recorder.OnServerAddress("127.0.0.1");
  recorder.OnRedirected(L"http://127.0.0.1:8/p\u00e9");
  for (const wchar_t* name : {L"Date", L"Server", L"X-Served-By", L"Content-Length"})
    recorder.OnHeader(name, name == std::wstring(L"Server") ? L"S\u00e9rver" : L"");
  recorder.OnWininetError(0);
  recorder.OnHttpStatus(200);
  // A resume with retry count 1 finishes the chunk twice, then the resumed request's reply
  // overwrites the same entry.
  recorder.OnRequestFinished(1000);
  recorder.OnRequestFinished(1000);
  recorder.OnRetry(1);
  recorder.OnHttpStatus(206);
  recorder.OnRequestFinished(3000);

  // A second download on the same recorder opens the next entry with the counter where it was.
  recorder.OnRequestStarted(0);
  recorder.OnRequestFinished(5);

  const base::Value::Dict stats = tree.ToDict();
  const base::Value::List* chunks =
      stats.FindList("fetches") && !stats.FindList("fetches")->empty()
          ? (*stats.FindList("fetches"))[0].GetDict().FindList("download_chunks")
          : nullptr;
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->size(), 2u);
  const base::Value::Dict& first = (*chunks)[0].GetDict();
  EXPECT_EQ(first.FindInt("chunk_start"), 0);
  EXPECT_EQ(first.FindInt("chunk_number"), 0);
  EXPECT_EQ(first.FindInt("chunk_end"), 3000);
  EXPECT_EQ(first.FindInt("http_status"), 206);
  EXPECT_EQ(first.FindInt("wininet_error"), 0);
  EXPECT_EQ(first.FindInt("retry_count"), 1);
  ASSERT_TRUE(first.FindString("ip"));
  EXPECT_EQ(*first.FindString("ip"), "127.0.0.1");
  ASSERT_TRUE(first.FindString("redirected_url"));
  EXPECT_EQ(*first.FindString("redirected_url"), "http://127.0.0.1:8/p\xc3\xa9");
  const base::Value::Dict* headers = first.FindDict("headers");
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->size(), 4u);
  EXPECT_EQ(*headers->FindString("Server"), "S\xc3\xa9rver");
  EXPECT_EQ(*headers->FindString("X-Served-By"), "");
  for (const char* time : {"chunk_start_time", "chunk_end_time"}) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(first.FindDict(time));
    EXPECT_TRUE(first.FindDict(time)->FindString("time"));
    EXPECT_TRUE(first.FindDict(time)->FindInt("elapsed"));
  }

  const base::Value::Dict& second = (*chunks)[1].GetDict();
  EXPECT_EQ(second.FindInt("chunk_number"), 3) << "the counter counts finishing events";
  EXPECT_EQ(second.FindInt("chunk_end"), 5);
  EXPECT_FALSE(second.FindString("ip"));
}

TEST(DownloadChunkRecorderTest, EventsBeforeAnyRequestAreDropped) {
  StatsTree tree;
  DownloadChunkRecorder recorder(tree.root(), "download_chunks");
  // A failed connect closes the session before a request was started.
  recorder.OnRequestFinished(0);
  EXPECT_EQ(tree.ToDict(), base::Value::Dict());
}

}  // namespace
