/*
 * Exercises JsonPrefStore against real files in a fresh temporary directory: each test writes or
 * omits prefs.json, opens stores through the fixture, changes values and then checks the bytes or
 * the parsed object on disk. Stores run on the per-file sequence of a shared worker pool, so
 * writes of one file stay in order while different files can be written in parallel. Releasing a
 * store commits its pending write, and shutting the pool down waits for every posted write, so
 * tests release stores and call FinishWrites before they look at the disk. A test that needs the
 * pool again afterwards replaces pool_ with a new one.
 */
#include "components/prefs/json_pref_store.h"

#include <windows.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/json/json_reader.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace {

class JsonPrefStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(L"prefs.json");
    // Two threads let writes of different files run at once; writes of one file still share one
    // sequence through GetTaskRunnerForFile.
    pool_ = base::MakeRefCounted<base::SequencedWorkerPool>(2, "PrefsTest");
  }
  void TearDown() override { pool_->Shutdown(); }

  // Stores opened here use the default commit interval, so a change waits for release,
  // CommitPendingWrite or that interval before it is written.
  scoped_refptr<JsonPrefStore> OpenStore(const base::FilePath& path) {
    return base::MakeRefCounted<JsonPrefStore>(
        path, JsonPrefStore::GetTaskRunnerForFile(path, pool_.get()));
  }

  // Every write posted so far has reached the disk.
  void FinishWrites() { pool_->Shutdown(); }

  // Failures are EXPECTs because gtest ASSERTs only work in functions returning void; a missing or
  // malformed file yields an empty dict, which then fails the caller's comparison.
  base::Value::Dict ReadBack(const base::FilePath& path) {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path;
    std::optional<base::Value::Dict> dict = base::JSONReader::ReadDict(contents);
    EXPECT_TRUE(dict.has_value()) << contents;
    return dict ? std::move(*dict) : base::Value::Dict();
  }

  // NONE when the file lacks |key|.
  base::Value ValueInFile(std::string_view key) {
    const base::Value::Dict dict = ReadBack(path_);
    // A dotted key such as "a.b" is looked up through nested dicts, as the store names its values;
    // a missing member gives a NONE value that equals no value a test sets.
    const base::Value* value = dict.FindByDottedPath(key);
    return value ? value->Clone() : base::Value();
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  scoped_refptr<base::SequencedWorkerPool> pool_;
};

TEST_F(JsonPrefStoreTest, ReadsAnExistingFileKeepingTypesApart) {
  ASSERT_TRUE(base::WriteFile(
      path_, R"({"a": {"int": 1, "double": 1.5, "string": "1", "bool": true, "list": [1]}})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  EXPECT_FALSE(store->ReadOnly());

  const base::Value* value = nullptr;
  ASSERT_TRUE(store->GetValue("a.int", &value));
  // The int 1, the double 1.5 and the string "1" compare unequal to each other, so a store that
  // turned one kind into another fails here.
  EXPECT_EQ(base::Value(1), *value);
  ASSERT_TRUE(store->GetValue("a.double", &value));
  EXPECT_EQ(base::Value(1.5), *value);
  ASSERT_TRUE(store->GetValue("a.string", &value));
  EXPECT_EQ(base::Value("1"), *value);
  ASSERT_TRUE(store->GetValue("a.bool", &value));
  EXPECT_EQ(base::Value(true), *value);
  ASSERT_TRUE(store->GetValue("a.list", &value));
  EXPECT_TRUE(value->is_list());
  EXPECT_FALSE(store->GetValue("a.missing", &value));
  // The path runs through the int at a.int, so there is simply nothing to find.
  EXPECT_FALSE(store->GetValue("a.int.deeper", &value));
  // GetValues counts top-level members, and the file has only "a".
  EXPECT_EQ(1u, store->GetValues().size());
}

TEST_F(JsonPrefStoreTest, ChangesByDottedPathReachTheDiskThroughAnAtomicReplace) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"a": {"b": 1, "keep": "x"}, "c": 2})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  // Makes the missing objects x and x.y on the way.
  store->SetValue("x.y.z", base::Value(5));
  store->SetValue("a.keep", base::Value("y"));
  // Removing a.b leaves a with only keep; removing a path that does not exist is a silent no-op.
  store->RemoveValue("a.b");
  store->RemoveValue("no.such.value");
  EXPECT_TRUE(store->HasPendingWrite());
  // Releasing the last reference commits the pending write; FinishWrites then waits for it, so the
  // file holds {"a": {"keep": "y"}, "c": 2, "x": {"y": {"z": 5}}}.
  store = nullptr;
  FinishWrites();

  base::Value::Dict expected;
  expected.SetByDottedPath("a.keep", base::Value("y"));
  expected.Set("c", 2);
  expected.SetByDottedPath("x.y.z", base::Value(5));
  EXPECT_EQ(expected, ReadBack(path_));
  // The atomic replace leaves no temporary file beside the target.
  EXPECT_EQ(std::vector<std::wstring>{L"prefs.json"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
}

TEST_F(JsonPrefStoreTest, SettingAnEqualValueSchedulesNothing) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"a": 1})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  // Setting the value already held changes nothing, so no write is scheduled; a different value
  // through SetValueSilently does schedule one.
  store->SetValue("a", base::Value(1));
  EXPECT_FALSE(store->HasPendingWrite());
  store->SetValueSilently("a", base::Value(2));
  EXPECT_TRUE(store->HasPendingWrite());
}

TEST_F(JsonPrefStoreTest, CommitPendingWriteWritesWhileTheStoreLives) {
  // With a one-hour interval only CommitPendingWrite can start the write while the store is alive.
  scoped_refptr<JsonPrefStore> store = base::MakeRefCounted<JsonPrefStore>(
      path_, JsonPrefStore::GetTaskRunnerForFile(path_, pool_.get()), base::TimeDelta::FromHours(1));
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NO_FILE, store->ReadPrefs());
  store->SetValue("k", base::Value("v"));
  store->CommitPendingWrite();
  // The write has been handed to the file's task runner, so nothing is pending even before it
  // lands.
  EXPECT_FALSE(store->HasPendingWrite());
  FinishWrites();
  EXPECT_EQ(base::Value("v"), ValueInFile("k"));
}

TEST_F(JsonPrefStoreTest, AMissingFileIsCreatedOnTheFirstChange) {
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  // A missing file does not block writing: the store stays writable and creates the file on its
  // first change.
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NO_FILE, store->ReadPrefs());
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NO_FILE, store->GetReadError());
  EXPECT_FALSE(store->ReadOnly());
  EXPECT_TRUE(store->GetValues().empty());
  store->SetValue("new.value", base::Value(true));
  store = nullptr;
  FinishWrites();
  EXPECT_EQ(true, ReadBack(path_).FindBoolByDottedPath("new.value"));
}

TEST_F(JsonPrefStoreTest, StoresOnDifferentFilesWriteConcurrently) {
  // Four stores on four files, each committing after every one of 50 changes, so many writes of
  // different sequences overlap in the pool.
  constexpr int kStores = 4;
  constexpr int kValues = 50;
  std::vector<std::thread> threads;
  for (int i = 0; i < kStores; ++i) {
    threads.emplace_back([this, i] {
      const base::FilePath path = temp_dir_.GetPath().Append(L"prefs" + std::to_wstring(i) + L".json");
      scoped_refptr<JsonPrefStore> store = OpenStore(path);
      // The result is ignored: each file is missing, which still leaves the store writable.
      store->ReadPrefs();
      for (int v = 0; v < kValues; ++v) {
        // Value v of store i is v * i, for example 21 at values.v7 of store 3, so a file carrying
        // another store's values fails the check below.
        store->SetValue("values.v" + std::to_string(v), base::Value(v * i));
        store->CommitPendingWrite();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  FinishWrites();
  for (int i = 0; i < kStores; ++i) {
    const base::Value::Dict dict =
        ReadBack(temp_dir_.GetPath().Append(L"prefs" + std::to_wstring(i) + L".json"));
    for (int v = 0; v < kValues; ++v)
      EXPECT_EQ(v * i, dict.FindIntByDottedPath("values.v" + std::to_string(v))) << i << " " << v;
  }
  EXPECT_EQ(static_cast<size_t>(kStores), base::GetFileNamesInFolder(temp_dir_.GetPath()).size());
}

// A file that exists but cannot be read must survive the store, whatever was set in it.
TEST_F(JsonPrefStoreTest, UnreadableFileIsReportedAndNeverWritten) {
  // Each case is a file that exists but is not a preference object, with the error ReadPrefs must
  // report; text of only white space counts as unparsable, and a whole object followed by more
  // text fails too.
  const struct {
    const char* name;
    std::string bytes;
    PersistentPrefStore::PrefReadError error;
  } kCases[] = {
      {"not json", "this is not json {", PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE},
      {"truncated", R"({"a": {"b": 1, "c": "lo)", PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE},
      {"only white space", " \r\n", PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE},
      {"trailing garbage", R"({"a": 1} x)", PersistentPrefStore::PREF_READ_ERROR_JSON_PARSE},
      {"list", "[1, 2, 3]", PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE},
      {"string", R"("text")", PersistentPrefStore::PREF_READ_ERROR_JSON_TYPE},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    // A one-thread pool of its own per case can be shut down at the end of the case to wait for
    // any write the store might have posted.
    auto pool = base::MakeRefCounted<base::SequencedWorkerPool>(1, "BrokenFileTest");
    ASSERT_TRUE(base::WriteFile(path_, test_case.bytes));
    {
      // A one-millisecond interval would make a write due almost at once if the store allowed one.
      auto store = base::MakeRefCounted<JsonPrefStore>(
          path_, JsonPrefStore::GetTaskRunnerForFile(path_, pool.get()),
          base::TimeDelta::FromMilliseconds(1));
      EXPECT_EQ(test_case.error, store->ReadPrefs());
      EXPECT_EQ(test_case.error, store->GetReadError());
      EXPECT_TRUE(store->ReadOnly());
      EXPECT_TRUE(store->GetValues().empty());
      // The change stays in memory, where GetValue finds it, but never reaches the file.
      store->SetValue("set.after.failure", base::Value(1));
      EXPECT_TRUE(store->GetValue("set.after.failure", nullptr));
      // Forcing a commit gives the store every chance to write.
      store->CommitPendingWrite();
    }
    pool->Shutdown();
    std::string after;
    ASSERT_TRUE(base::ReadFileToString(path_, &after));
    // The bytes are exactly those written before the store opened the file, and no temporary file
    // sits beside it.
    EXPECT_EQ(test_case.bytes, after);
    EXPECT_EQ(std::vector<std::wstring>{L"prefs.json"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
  }
}

// Nothing in an empty file can be lost by writing it; refusing would keep the store read-only for
// ever.
TEST_F(JsonPrefStoreTest, AnEmptyFileHoldsNoPreferencesAndIsWritten) {
  // An empty file reads as holding no preferences, with no error, unlike a file of white space.
  ASSERT_TRUE(base::WriteFile(path_, ""));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  EXPECT_FALSE(store->ReadOnly());
  EXPECT_TRUE(store->GetValues().empty());
  EXPECT_TRUE(store->SetValue("a.b", base::Value("set")));
  store = nullptr;
  FinishWrites();
  EXPECT_EQ(base::Value("set"), ValueInFile("a.b"));
}

// A value JSON cannot hold would make every later write of the file fail; it is refused at once and
// the store stays as it was.
TEST_F(JsonPrefStoreTest, UnwritableValuesAreRefusedAndLaterChangesStillReachTheFile) {
  // Wraps the integer 1 in |depth| lists: depth 2 gives [[1]].
  const auto nested_lists = [](int depth) {
    base::Value value(1);
    for (int i = 0; i < depth; ++i) {
      base::Value::List list;
      list.Append(std::move(value));
      value = base::Value(std::move(list));
    }
    return value;
  };
  std::string deep_path = "k";
  // The path has kStackMaxDepth + 1 keys, so setting it would nest that many objects; if
  // kStackMaxDepth were 2 it would be "k.k.k", giving {"k": {"k": {"k": 1}}}.
  for (int i = 0; i < base::JSONReader::kStackMaxDepth; ++i) deep_path += ".k";
  base::Value::Dict bad_member;
  // The bad text sits two dicts down, so the refusal must look inside containers, not only at the
  // value's top.
  bad_member.SetByDottedPath("inner.text", base::Value("\xFF\xFE"));
  const struct {
    const char* name;
    std::string key;
    base::Value value;
  } kCases[] = {
      {"NaN", "k", base::Value(std::numeric_limits<double>::quiet_NaN())},
      {"infinity", "k", base::Value(std::numeric_limits<double>::infinity())},
      {"invalid UTF-8", "k", base::Value("caf\xE9")},
      {"invalid UTF-8 inside a dict", "k", base::Value(std::move(bad_member))},
      {"key not UTF-8", "k\xC3", base::Value(1)},
      {"nested too deep", "k", nested_lists(base::JSONReader::kStackMaxDepth)},
      {"path too deep", deep_path, base::Value(1)},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    // Every case starts from the same file, so a refused value that slipped through would show as
    // a changed k.
    ASSERT_TRUE(base::WriteFile(path_, R"({"k": "before"})"));
    scoped_refptr<JsonPrefStore> store = OpenStore(path_);
    ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
    // kCases is const, so each value is cloned before it is handed over.
    EXPECT_FALSE(store->SetValue(test_case.key, test_case.value.Clone()));
    const base::Value* value = nullptr;
    ASSERT_TRUE(store->GetValue("k", &value));
    EXPECT_EQ(base::Value("before"), *value);
    // A refused change leaves no write scheduled.
    EXPECT_FALSE(store->HasPendingWrite());

    // A refusal does not make the store read-only; the next valid change is accepted and written.
    EXPECT_TRUE(store->SetValue("later", base::Value(2)));
    store = nullptr;
    // Shutting the pool down waits for the write, and a fresh pool replaces it because the next
    // case's store takes its runner from pool_.
    pool_->Shutdown();
    pool_ = base::MakeRefCounted<base::SequencedWorkerPool>(2, "PrefsTest");
    EXPECT_EQ(base::Value(2), ValueInFile("later"));
    // The file still holds the value from before the refused change.
    EXPECT_EQ(base::Value("before"), ValueInFile("k"));
  }
  // The deepest value a reader still accepts is taken.
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  // The file read here is the one the last case wrote.
  store->ReadPrefs();
  // One level less than the "nested too deep" case, and still accepted.
  EXPECT_TRUE(store->SetValue("k", nested_lists(base::JSONReader::kStackMaxDepth - 1)));
}

// A dotted key is a member of nested objects: a value of another kind on its way is a preference
// of its own and stays, in the store and in the file, whether this store or another of the same
// file put it there. Missing objects on the way are made.
TEST_F(JsonPrefStoreTest, ADottedKeyNeverReplacesAValueThatIsNotAnObject) {
  // Each case puts a value of another kind where a dotted key needs an object: text, a number, a
  // list and null.
  const struct {
    const char* file;
    const char* key;
    const char* kept;  // the dotted path of the value in the way
  } kCases[] = {
      {R"({"profile": "C:\\Profiles\\me"})", "profile.path", "profile"},
      {R"({"profile": 7})", "profile.path.inner", "profile"},
      {R"({"profile": {"path": ["x"]}})", "profile.path.inner", "profile.path"},
      {R"({"profile": {"path": null}})", "profile.path.inner", "profile.path"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.key + std::string(" over ") + test_case.file);
    ASSERT_TRUE(base::WriteFile(path_, test_case.file));
    // Read from the file before the store opens, to compare with what the store and the rewritten
    // file hold afterwards.
    const base::Value before = ValueInFile(test_case.kept);
    scoped_refptr<JsonPrefStore> store = OpenStore(path_);
    ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
    EXPECT_FALSE(store->SetValue(test_case.key, base::Value("new")));
    EXPECT_FALSE(store->HasPendingWrite());
    const base::Value* value = nullptr;
    ASSERT_TRUE(store->GetValue(test_case.kept, &value));
    EXPECT_EQ(before, *value);
    EXPECT_FALSE(store->GetValue(test_case.key, nullptr));

    // An unrelated change is still accepted, and its write must carry the value in the way
    // unchanged.
    EXPECT_TRUE(store->SetValue("other.member", base::Value(1)));
    store = nullptr;
    FinishWrites();
    // FinishWrites shut the pool down, so the next case and the stores below need a new one.
    pool_ = base::MakeRefCounted<base::SequencedWorkerPool>(2, "PrefsTest");
    EXPECT_EQ(before, ValueInFile(test_case.kept));
    EXPECT_EQ(base::Value(1), ValueInFile("other.member"));
  }

  // Another store of the file put the text there after this one read it.
  ASSERT_TRUE(base::WriteFile(path_, "{}"));
  // Both stores read {}, so the second never sees the text through its own read.
  scoped_refptr<JsonPrefStore> first = OpenStore(path_);
  scoped_refptr<JsonPrefStore> second = OpenStore(path_);
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, first->ReadPrefs());
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, second->ReadPrefs());
  EXPECT_TRUE(first->SetValue("profile", base::Value("mine")));
  // Refused although the second store read no profile: the check is made against the in-process
  // copy that the first store already changed.
  EXPECT_FALSE(second->SetValue("profile.path", base::Value("new")));
  // Objects that are missing on the way are made.
  EXPECT_TRUE(second->SetValue("update.server.url", base::Value("u")));
  first = nullptr;
  second = nullptr;
  FinishWrites();
  pool_ = base::MakeRefCounted<base::SequencedWorkerPool>(2, "PrefsTest");
  // The first store's text survives the second store's write.
  EXPECT_EQ(base::Value("mine"), ValueInFile("profile"));
  EXPECT_EQ(base::Value("u"), ValueInFile("update.server.url"));
}

// Numbers a double cannot hold, and doubles written in other ways, stay as they were in the file
// when other preferences change.
TEST_F(JsonPrefStoreTest, NumbersTheStoreDidNotChangeAreWrittenBackAsRead) {
  // The integers lie beyond a 32-bit int, and ratio and big are doubles spelled with a trailing
  // zero and an exponent, so each must come back with exactly the text it had.
  ASSERT_TRUE(base::WriteFile(
      path_, R"({"time": 1700000000123, "id": 9007199254740993, "min": -9223372036854775808,)"
             R"( "ratio": 1.10, "big": 1E5, "small": 7})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  // Only this unrelated member changes; everything else must be written back as read.
  EXPECT_TRUE(store->SetValue("other", base::Value("changed")));
  store = nullptr;
  FinishWrites();
  std::string written;
  ASSERT_TRUE(base::ReadFileToString(path_, &written));
  for (const std::string member : {"\"time\": 1700000000123", "\"id\": 9007199254740993",
                                   "\"min\": -9223372036854775808", "\"ratio\": 1.10",
                                   "\"big\": 1E5", "\"small\": 7"}) {
    const size_t at = written.find(member);
    ASSERT_NE(std::string::npos, at) << member << " in\n" << written;
    // The character after each member must be a comma or a newline, so "1.100" or 70 would not
    // pass by matching the expected text as a prefix.
    EXPECT_NE(std::string::npos, std::string(",\n").find(written[at + member.size()])) << written;
  }
}

// Stores of one file each write the whole object; none may erase what another one was told.
TEST_F(JsonPrefStoreTest, StoresOfOneFileKeepEachOthersChanges) {
  // Run twice with the release order swapped, so the result cannot depend on which store's write
  // lands last.
  for (const bool first_released_first : {true, false}) {
    SCOPED_TRACE(first_released_first ? "first released first" : "second released first");
    ASSERT_TRUE(base::WriteFile(path_, R"({"kept": 0, "shared": "file"})"));
    scoped_refptr<JsonPrefStore> first = OpenStore(path_);
    scoped_refptr<JsonPrefStore> second = OpenStore(path_);
    ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, first->ReadPrefs());
    ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, second->ReadPrefs());
    first->SetValue("from.first", base::Value(1));
    second->SetValue("from.second", base::Value(2));
    // shared goes from "file" to "first", to "second" and back to "file"; the last call wins
    // although it equals what the first store read.
    first->SetValue("shared", base::Value("first"));
    second->SetValue("shared", base::Value("second"));
    // Removing kept through the second store removes it from the file, though the first store read
    // it.
    second->RemoveValue("kept");
    // Set again to what the file had: the newest change wins, not the store's own view.
    first->SetValue("shared", base::Value("file"));

    // A store opened now sees what the others were told, written or not.
    scoped_refptr<JsonPrefStore> third = OpenStore(path_);
    // Opened while the shared copy exists, the third store reads that copy rather than the file,
    // so it sees changes not yet written.
    ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, third->ReadPrefs());
    EXPECT_EQ(2, third->GetValues().FindIntByDottedPath("from.second"));
    EXPECT_EQ(1, third->GetValues().FindIntByDottedPath("from.first"));
    third = nullptr;

    (first_released_first ? first : second) = nullptr;
    (first_released_first ? second : first) = nullptr;
    // The file must hold every store's changes, without kept and with shared back at "file".
    FinishWrites();
    base::Value::Dict expected;
    expected.SetByDottedPath("from.first", base::Value(1));
    expected.SetByDottedPath("from.second", base::Value(2));
    expected.Set("shared", "file");
    EXPECT_EQ(expected, ReadBack(path_));
    pool_ = base::MakeRefCounted<base::SequencedWorkerPool>(2, "PrefsTest");
  }
}

// A store that read the file before another store of the process changed it and wrote it.
TEST_F(JsonPrefStoreTest, StoreOpenedEarlierDoesNotEraseWhatWasWrittenSince) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"a": 1})"));
  // early reads {"a": 1} but makes no change yet, so it has not joined the shared copy.
  scoped_refptr<JsonPrefStore> early = OpenStore(path_);
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, early->ReadPrefs());
  scoped_refptr<JsonPrefStore> writer = OpenStore(path_);
  writer->ReadPrefs();
  writer->SetValue("written", base::Value(true));
  writer = nullptr;
  // Whether that write has landed or is still under way.
  early->SetValue("early", base::Value(true));
  early = nullptr;
  FinishWrites();
  EXPECT_EQ(base::Value(true), ValueInFile("written"));
  EXPECT_EQ(base::Value(true), ValueInFile("early"));
  EXPECT_EQ(base::Value(1), ValueInFile("a"));
}

// Reading the file again must not drop changes that are still waiting for the commit interval.
TEST_F(JsonPrefStoreTest, ReadingAgainKeepsChangesNotWrittenYet) {
  // A one-hour interval keeps the change pending across the second ReadPrefs.
  scoped_refptr<JsonPrefStore> store = base::MakeRefCounted<JsonPrefStore>(
      path_, JsonPrefStore::GetTaskRunnerForFile(path_, pool_.get()), base::TimeDelta::FromHours(1));
  store->ReadPrefs();
  store->SetValue("pending", base::Value(1));
  // The shared copy made by the first change exists, so reading again takes the values from it and
  // pending is still there.
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  EXPECT_EQ(1, store->GetValues().FindInt("pending"));
  scoped_refptr<JsonPrefStore> other = OpenStore(path_);
  other->ReadPrefs();
  // other reads the shared copy too, so both changes go out in whichever write lands last.
  other->SetValue("other", base::Value(2));
  other = nullptr;
  store = nullptr;
  FinishWrites();
  EXPECT_EQ(base::Value(1), ValueInFile("pending"));
  EXPECT_EQ(base::Value(2), ValueInFile("other"));
}

// Held by another program just when the first change reads it again: the change still goes out,
// over what the store read when it opened the file.
TEST_F(JsonPrefStoreTest, FileLockedAtTheFirstChangeStillGetsTheChange) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"a": 1})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->ReadPrefs());
  {
    // Share mode 0 makes every other open of the file fail while held exists.
    base::win::ScopedHandle held(::CreateFileW(path_.value().c_str(), GENERIC_READ, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.is_valid());
    // The first change cannot read the file again here, so the copy is built from what ReadPrefs
    // read, and the change is accepted.
    EXPECT_TRUE(store->SetValue("b", base::Value(2)));
  }
  // Failing that reread does not make the store read-only.
  EXPECT_FALSE(store->ReadOnly());
  store = nullptr;
  FinishWrites();
  EXPECT_EQ(base::Value(1), ValueInFile("a"));
  EXPECT_EQ(base::Value(2), ValueInFile("b"));
}

TEST_F(JsonPrefStoreTest, LockedFileIsReportedAndNeverWritten) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"a": 1})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  {
    base::win::ScopedHandle held(::CreateFileW(path_.value().c_str(), GENERIC_READ, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.is_valid());
    // Here the lock hits ReadPrefs itself, so the store never saw the file's content.
    EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_FILE_LOCKED, store->ReadPrefs());
  }
  // Still read-only after the handle is closed: a write could replace data the store never read.
  EXPECT_TRUE(store->ReadOnly());
  store->SetValue("b", base::Value(2));
  store = nullptr;
  FinishWrites();
  std::string after;
  ASSERT_TRUE(base::ReadFileToString(path_, &after));
  EXPECT_EQ(R"({"a": 1})", after);
}

TEST_F(JsonPrefStoreTest, AStoreThatNeverReadItsFileDoesNotWriteIt) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"a": 1})"));
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  // Before ReadPrefs the store is read-only, so the change stays in memory and the file keeps its
  // bytes.
  EXPECT_TRUE(store->ReadOnly());
  store->SetValue("b", base::Value(2));
  store = nullptr;
  FinishWrites();
  std::string after;
  ASSERT_TRUE(base::ReadFileToString(path_, &after));
  EXPECT_EQ(R"({"a": 1})", after);
}

// The pool stops before the store is released and no FinishWrites follows, yet the file holds the
// value as soon as the release returns.
TEST_F(JsonPrefStoreTest, AStoreReleasedAfterThePoolShutDownStillWrites) {
  scoped_refptr<JsonPrefStore> store = OpenStore(path_);
  store->ReadPrefs();
  store->SetValue("late", base::Value("kept"));
  pool_->Shutdown();
  store = nullptr;
  EXPECT_EQ(base::Value("kept"), ValueInFile("late"));
}

}  // namespace
