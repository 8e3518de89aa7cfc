/*
 * Tests StatsTree and its Stats handles from the outside. It covers how dotted key paths create,
 * replace, increment and remove values, and the text form of times. It also checks that handles
 * keep working as lists grow and after their target is replaced, that a null handle ignores
 * writes, and that non-UTF-8 text is repaired. A final test runs concurrent writers and a
 * serialising reader and expects a complete tree. Each table case starts from a fresh tree, writes
 * through its root handle and compares the serialised JSON.
 */
#include "desktop/windows/installer/stats.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "gtest/gtest.h"

namespace {

// Fails the calling test when the tree cannot be serialised and returns the JSON text for
// comparison.
std::string ToJson(const StatsTree& tree) {
  std::string json;
  EXPECT_TRUE(tree.ToJson(&json));
  return json;
}

TEST(StatsTest, OperationsOnKeyPaths) {
  const struct {
    const char* name;
    std::function<void(const Stats&)> write;
    const char* json;
  } kCases[] = {
      {"nested path created", [](const Stats& s) { s.SetInteger("a.b.c", 1); },
       R"({"a":{"b":{"c":1}}})"},
      {"text replaced by value",
       [](const Stats& s) {
         s.SetString("k", "x");
         s.SetInteger("k", 2);
       },
       R"({"k":2})"},
      {"text in the way becomes a dictionary",
       [](const Stats& s) {
         s.SetString("a", "x");
         // A path that runs through a text replaces that text with a dictionary, losing "x".
         s.SetString("a.b", "y");
       },
       R"({"a":{"b":"y"}})"},
      {"list in the way becomes a dictionary",
       [](const Stats& s) {
         // AppendListEntry("a") makes "a" a list; the dotted write then turns it into a
         // dictionary, dropping the entry.
         s.AppendListEntry("a");
         s.SetInteger("a.b", 3);
       },
       R"({"a":{"b":3}})"},
      {"increment missing", [](const Stats& s) { s.Increment("n.count"); }, R"({"n":{"count":1}})"},
      {"increment twice",
       [](const Stats& s) {
         s.Increment("n");
         s.Increment("n");
       },
       R"({"n":2})"},
      {"increment text",
       [](const Stats& s) {
         s.SetString("n", "7");
         // Increment on a non-integer, whether text or dictionary, starts over at 1 rather than
         // parsing it.
         s.Increment("n");
       },
       R"({"n":1})"},
      {"increment dictionary",
       [](const Stats& s) {
         s.SetInteger("n.x", 5);
         s.Increment("n");
       },
       R"({"n":1})"},
      {"increment stays at the largest integer",
       [](const Stats& s) {
         s.SetInteger("n", INT_MAX);
         // Saturates: INT_MAX stays 2147483647 rather than wrapping to a negative.
         s.Increment("n");
       },
       R"({"n":2147483647})"},
      {"list entry on text",
       [](const Stats& s) {
         s.SetString("l", "x");
         // A text at a list key is replaced by a new list holding the one empty entry.
         s.AppendListEntry("l");
       },
       R"({"l":[{}]})"},
      {"list entries appended in order",
       [](const Stats& s) {
         s.AppendListEntry("x.l").SetInteger("i", 0);
         s.AppendListEntry("x.l").SetInteger("i", 1);
       },
       R"({"x":{"l":[{"i":0},{"i":1}]}})"},
      {"entry handle writes nested paths",
       [](const Stats& s) { s.AppendListEntry("l").AppendListEntry("m.n").SetString("a.b", "c"); },
       R"({"l":[{"m":{"n":[{"a":{"b":"c"}}]}}]})"},
      {"remove keeps the emptied parent",
       [](const Stats& s) {
         s.SetInteger("a.b", 1);
         // Only the last component goes; "a" stays as an empty dictionary.
         s.Remove("a.b");
       },
       R"({"a":{}})"},
      {"remove a list",
       [](const Stats& s) {
         s.AppendListEntry("l");
         s.Remove("l");
       },
       R"({})"},
      {"remove on a missing path creates nothing", [](const Stats& s) { s.Remove("a.b.c"); },
       R"({})"},
      {"remove through a text creates nothing",
       [](const Stats& s) {
         s.SetString("a", "x");
         // Remove neither creates nor converts along its path, so "a" keeps its text.
         s.Remove("a.b");
       },
       R"({"a":"x"})"},
      {"empty components name the key \"\"", [](const Stats& s) { s.SetInteger("a..b", 1); },
       R"({"a":{"":{"b":1}}})"},
      {"empty key", [](const Stats& s) { s.SetString("", "v"); }, R"({"":"v"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StatsTree tree;
    c.write(tree.root());
    EXPECT_EQ(c.json, ToJson(tree));
  }
}

TEST(StatsTest, TimeText) {
  const struct {
    base::Time::Exploded exploded;
    // Each text is UTC "YYYY-MM-DD hh:mm:ss.mmm" with zero-padded fields; the third exploded
    // field, the weekday, does not appear in it.
    const char* text;
  } kCases[] = {
      {{2024, 2, 4, 29, 13, 5, 9, 7}, "2024-02-29 13:05:09.007"},
      {{1601, 1, 1, 1, 0, 0, 0, 0}, "1601-01-01 00:00:00.000"},
      {{2100, 12, 5, 31, 23, 59, 59, 999}, "2100-12-31 23:59:59.999"},
  };
  for (const auto& c : kCases) {
    base::Time time;
    ASSERT_TRUE(base::Time::FromUTCExploded(c.exploded, &time)) << c.text;
    EXPECT_EQ(c.text, FormatStatsTime(time));
  }
}

TEST(StatsTest, RecordTimeWritesTimeAndElapsed) {
  StatsTree tree;
  // A 30 ms sleep before the write makes "elapsed" at least 25, leaving slack for timer
  // granularity.
  const std::regex time_text(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  const base::Time before = base::Time::Now();
  ::Sleep(30);
  tree.root().RecordTime("step");
  tree.root().SetTime("at");

  const base::Value::Dict dict = tree.ToDict();
  const std::string* text = dict.FindStringByDottedPath("step.time");
  ASSERT_TRUE(text);
  EXPECT_TRUE(std::regex_match(*text, time_text)) << *text;
  // Comparing the texts compares the times, because the format is fixed-width with the largest
  // unit first.
  EXPECT_LE(FormatStatsTime(before), *text);
  const std::optional<int> elapsed = dict.FindIntByDottedPath("step.elapsed");
  ASSERT_TRUE(elapsed);
  EXPECT_GE(*elapsed, 25);
  EXPECT_LT(*elapsed, 60 * 1000);
  ASSERT_TRUE(dict.FindString("at"));
  EXPECT_TRUE(std::regex_match(*dict.FindString("at"), time_text));
}

TEST(StatsTest, HandlesOutliveGrowthAndReplacement) {
  StatsTree tree;
  // Handles taken before 1999 further appends to the same list must still reach their own entries,
  // and the nested handle must still reach its nested list.
  const Stats first = tree.root().AppendListEntry("fetches");
  const Stats nested = first.AppendListEntry("chunks");
  // Enough appends to move every element of a plain vector several times.
  for (int i = 1; i < 2000; ++i)
    tree.root().AppendListEntry("fetches").SetInteger("i", i);
  first.SetInteger("i", 0);
  nested.SetString("ip", "127.0.0.1");

  const base::Value::Dict dict = tree.ToDict();
  const base::Value::List* fetches = dict.FindList("fetches");
  ASSERT_TRUE(fetches);
  ASSERT_EQ(2000u, fetches->size());
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(i, (*fetches)[i].GetDict().FindInt("i")) << i;
  const base::Value::List* chunks = (*fetches)[0].GetDict().FindList("chunks");
  ASSERT_TRUE(chunks && chunks->size() == 1);
  EXPECT_EQ("127.0.0.1", *chunks->front().GetDict().FindString("ip"));

  // Replacing and removing what handles point at detaches it: the handles keep working, the tree no
  // longer shows their writes.
  tree.root().SetString("fetches", "gone");
  first.SetInteger("late", 1);
  nested.AppendListEntry("deeper").SetString("x", "y");
  const Stats kept = tree.root().AppendListEntry("other");
  tree.root().Remove("other");
  kept.Increment("n");
  EXPECT_EQ(R"({"fetches":"gone"})", ToJson(tree));
}

TEST(StatsTest, NullHandleIgnoresEverything) {
  const Stats null;
  EXPECT_TRUE(null.is_null());
  null.SetString("a", "b");
  null.SetInteger("a", 1);
  null.Increment("a");
  null.Remove("a");
  null.SetTime("a");
  null.RecordTime("a");
  // Every write is a no-op, and AppendListEntry on a null handle yields another null handle, so
  // chained calls stay no-ops.
  EXPECT_TRUE(null.AppendListEntry("a").is_null());
}

// One text that is not UTF-8 (a path in the system code page, a server's bytes) must not cost the
// whole statistics post: it is kept with its broken sequences replaced by U+FFFD.
TEST(StatsTest, TextThatIsNotUtf8IsRepaired) {
  const std::string f = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* name;
    std::function<void(const Stats&)> write;
    // In the second case each byte of a broken sequence becomes its own U+FFFD: the two-byte
    // truncation gives two, the overlong pair two, and the encoded surrogate three.
    std::string json;
  } kCases[] = {
      {"code-page text", [](const Stats& s) { s.SetString("path", "C:\\Caf\xE9"); },
       R"({"path":"C:\\Caf)" + f + R"("})"},
      {"truncated, overlong and surrogate sequences",
       [](const Stats& s) { s.SetString("t", "a\xE2\x82|\xC0\xAF|\xED\xA0\x80"); },
       R"({"t":"a)" + f + f + "|" + f + f + "|" + f + f + f + R"("})"},
      {"valid text and a literal U+FFFD stay as they are",
       [&](const Stats& s) { s.SetString("t", "\xC3\xA9\xF0\x9F\x98\x80" + f); },
       "{\"t\":\"\xC3\xA9\xF0\x9F\x98\x80" + f + "\"}"},
      {"keys on the way and at the end",
       [](const Stats& s) {
         // Bad bytes in keys are repaired per path component: "a\xFF" on the way and "c\xFE" at
         // the end each become their letter followed by U+FFFD.
         s.SetInteger("a\xFF.b", 1);
         s.Increment("a\xFF.c\xFE");
         s.AppendListEntry("l\x80").SetString("k\x81", "v");
       },
       R"({"a)" + f + R"(":{"b":1,"c)" + f + R"(":1},"l)" + f + R"(":[{"k)" + f + R"(":"v"}]})"},
      {"the same bad key reaches the stored entry",
       [](const Stats& s) {
         s.SetString("k\xFF", "x");
         s.SetString("keep", "y");
         // Remove repairs its key the same way, so it finds the entry stored as "k" plus U+FFFD
         // and deletes it.
         s.Remove("k\xFF");
       },
       R"({"keep":"y"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StatsTree tree;
    c.write(tree.root());
    EXPECT_EQ(c.json, ToJson(tree));
    // Also requires the tree's dictionary to equal the parsed expectation, so the repaired text is
    // UTF-8 that JSONReader accepts.
    EXPECT_EQ(base::JSONReader::Read(c.json).value(), base::Value(tree.ToDict()));
  }
}

// Writers append fetch entries and keep using their handles while other threads replace a shared
// key back and forth, bump a shared counter and serialise the whole tree.
TEST(StatsTest, ConcurrentWritersKeepHandles) {
  // 6 writers of 1000 entries each give 6000 fetch entries and 6000 counter increments, and each
  // entry ends with 4 chunks.
  constexpr int kWriters = 6;
  constexpr int kEntriesPerWriter = 1000;
  constexpr int kChunksPerEntry = 4;
  StatsTree tree;
  const Stats root = tree.root();
  std::atomic<bool> go{false};
  std::atomic<bool> writers_done{false};
  std::atomic<int> snapshots{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer spins until |go| is set, so all start together and their appends interleave.
    threads.emplace_back([root, w, &go] {
      while (!go.load())
        std::this_thread::yield();
      std::vector<Stats> held;
      for (int e = 0; e < kEntriesPerWriter; ++e) {
        held.push_back(root.AppendListEntry("fetches"));
        held.back().SetInteger("writer", w);
        held.back().RecordTime("started");
        root.Increment("counters.entries");
        // Entries written earlier, through handles held across everyone's appends.
        const Stats& older = held[held.size() / 2];
        older.Increment("touches");
        if (e % 50 == 0) {
          // On every 50th entry the churn list is replaced by text while its entry handle is still
          // written to; the tree must keep the text.
          const Stats churn = root.AppendListEntry("churn");
          root.SetString("churn", "replaced");
          churn.SetInteger("after_replacement", e);
        }
      }
      // After all appends, each held handle must still reach its entry: the final check expects 4
      // chunks and "done" on every entry.
      for (const Stats& entry : held) {
        for (int c = 0; c < kChunksPerEntry; ++c)
          entry.AppendListEntry("download_chunks").SetString("ip", "10.0.0." + std::to_string(c));
        entry.SetString("result", "done");
      }
    });
  }
  // Serialises repeatedly while the writers run, and every snapshot must parse as JSON.
  std::thread reader([&tree, &writers_done, &snapshots] {
    while (!writers_done.load()) {
      std::string json;
      ASSERT_TRUE(tree.ToJson(&json));
      ASSERT_TRUE(base::JSONReader::Read(json)) << json.substr(0, 200);
      ++snapshots;
    }
  });
  go = true;
  for (auto& thread : threads)
    thread.join();
  // Set only after all writers have joined, so the reader keeps taking snapshots through the whole
  // write phase.
  writers_done = true;
  reader.join();
  // Fails if the reader never completed a snapshot.
  EXPECT_GT(snapshots.load(), 0);

  std::string json;
  ASSERT_TRUE(tree.ToJson(&json));
  const std::optional<base::Value> parsed = base::JSONReader::Read(json);
  ASSERT_TRUE(parsed && parsed->is_dict());
  const base::Value::Dict& dict = parsed->GetDict();
  // Increment under contention must lose no update, giving exactly 6000.
  EXPECT_EQ(kWriters * kEntriesPerWriter, dict.FindIntByDottedPath("counters.entries"));
  const base::Value::List* fetches = dict.FindList("fetches");
  ASSERT_TRUE(fetches);
  ASSERT_EQ(static_cast<size_t>(kWriters * kEntriesPerWriter), fetches->size());
  int touches = 0;
  std::vector<int> per_writer(kWriters, 0);
  for (const base::Value& entry : *fetches) {
    const base::Value::Dict& fetch = entry.GetDict();
    const std::optional<int> writer = fetch.FindInt("writer");
    // Each entry belongs to one writer and each writer's count must come to 1000, so no append was
    // lost or doubled.
    ASSERT_TRUE(writer && *writer >= 0 && *writer < kWriters);
    ++per_writer[*writer];
    EXPECT_EQ("done", *fetch.FindString("result"));
    ASSERT_TRUE(fetch.FindIntByDottedPath("started.elapsed"));
    ASSERT_TRUE(fetch.FindStringByDottedPath("started.time"));
    const base::Value::List* chunks = fetch.FindList("download_chunks");
    ASSERT_TRUE(chunks);
    ASSERT_EQ(static_cast<size_t>(kChunksPerEntry), chunks->size());
    for (int c = 0; c < kChunksPerEntry; ++c)
      EXPECT_EQ("10.0.0." + std::to_string(c), *(*chunks)[c].GetDict().FindString("ip"));
    touches += fetch.FindInt("touches").value_or(0);
  }
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(kEntriesPerWriter, per_writer[w]) << w;
  EXPECT_EQ(kWriters * kEntriesPerWriter, touches);
  EXPECT_EQ("replaced", *dict.FindString("churn"));
}

}  // namespace
