/*
 * Tests the counter store against a real file in a temporary folder. The cases cover merging with
 * old content, leaving non-dictionary files untouched, an empty path, retrying while the file is
 * held, flushing at Stop, and two helper processes counting into one file. Lock opens the file
 * with no sharing, as the store does, so the store's own opens fail while the handle is held.
 * Tests poll the file or join the store, rather than trusting fixed waits alone.
 */
#include "base/test/start_process.h"
#include "desktop/windows/crash_reporter/crash_counter_store.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/json/json_reader.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace {

class CrashCounterStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    file_ = temp_.GetPath().Append(L"crash_counters.json");
  }

  std::string Contents() const {
    std::string text;
    base::ReadFileToString(file_, &text);
    return text;
  }

  std::optional<base::Value::Dict> Counts() const { return base::JSONReader::ReadDict(Contents()); }

  // Opens the file as the store does, so that no other process can open it meanwhile.
  base::win::ScopedHandle Lock() const {
    return base::win::ScopedHandle(::CreateFileW(file_.value().c_str(),
                                                 GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  base::ScopedTempDir temp_;
  base::FilePath file_;
};

TEST_F(CrashCounterStoreTest, MergesIntoTheFileAndDropsNonIntegers) {
  struct Case {
    const char* before;  // nullptr: no file
    const char* expected;
  } cases[] = {
      {nullptr, R"({"crash_reporter":1,"installer":2})"},
      {R"({"installer":3,"note":"text","ratio":1.5,"browser":7})",
       R"({"browser":7,"crash_reporter":1,"installer":5})"},
      // A longer old content leaves nothing behind the new one.
      {R"({"installer":0,"a_very_long_member_name_that_is_dropped":"xxxxxxxxxxxxxxxxxxxxxxxxxxxx"})",
       R"({"crash_reporter":1,"installer":2})"},
      // Created by a process that never wrote it: nothing counted yet.
      {"", R"({"crash_reporter":1,"installer":2})"},
  };
  // Each case starts without a file. The destructor at the end of the inner scope calls Stop,
  // which flushes all three Adds, so installer rises by 2: for example, 3 becomes 5.
  for (const Case& c : cases) {
    base::DeleteFile(file_);
    if (c.before) {
      ASSERT_TRUE(base::WriteFile(file_, c.before));
    }
    {
      CrashCounterStore store(file_);
      store.Add("installer", 1, false);
      store.Add("crash_reporter", 1, false);
      // Only the last Add signals; the two earlier ones are swept into the same flush.
      store.Add("installer", 1, true);
    }
    // The expected JSON lists keys in sorted order, as the dictionary is written.
    EXPECT_EQ(c.expected, Contents()) << (c.before ? c.before : "(no file)");
  }
}

TEST_F(CrashCounterStoreTest, FileThatIsNotADictionaryIsLeftAlone) {
  for (const char* before : {"not json", "[1,2]"}) {
    ASSERT_TRUE(base::WriteFile(file_, before));
    CrashCounterStore store(file_);
    store.Add("installer", 1, true);
    store.Stop();
    // The parse fails in the worker's flush and again in Stop's final attempts, so the file keeps
    // its exact bytes.
    EXPECT_EQ(before, Contents());
  }
}

TEST_F(CrashCounterStoreTest, WithoutAPathTheIncrementsAreDropped) {
  CrashCounterStore store{base::FilePath()};
  store.Add("installer", 1, true);
  const auto start = std::chrono::steady_clock::now();
  store.Stop();
  // An empty path fails every merge, and Stop's final attempts end after about 10 × 50 ms = 500
  // ms; the 5 s bound checks that Stop does return.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(CrashCounterStoreTest, LockedFileIsRetriedUntilItIsFree) {
  ASSERT_TRUE(base::WriteFile(file_, R"({"installer":3})"));
  CrashCounterStore store(file_);
  {
    base::win::ScopedHandle held = Lock();
    ASSERT_TRUE(held.is_valid());
    // The signaled flush fails against the held handle, so the worker re-signals itself every 100
    // ms until the handle is released.
    store.Add("installer", 1, true);
    ::Sleep(250);
  }
  // A later increment needs no signal of its own: the store is still retrying the first.
  store.Add("installer", 1, false);
  // The loop polls up to 100 times at 20 ms, about 2 s, waiting for 3 + 1 + 1 = 5.
  for (int i = 0; i < 100 && Contents() != R"({"installer":5})"; ++i) ::Sleep(20);
  EXPECT_EQ(R"({"installer":5})", Contents());
}

TEST_F(CrashCounterStoreTest, PendingIncrementsAreWrittenAtStop) {
  CrashCounterStore store(file_);
  store.Add("installer", 2, false);
  // Without a signal the worker has not woken, so no file exists until Stop flushes.
  EXPECT_FALSE(base::PathExists(file_));
  store.Stop();
  EXPECT_EQ(R"({"installer":2})", Contents());
}

// Two reporters counting into one file at the same time, while the file is held for a moment.
TEST_F(CrashCounterStoreTest, TwoProcessesBothCount) {
  base::FilePath helper;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &helper));
  helper = helper.Append(L"crash_counter_helper.exe");
  // The file is held before the helpers start, so their first merges fail and both must retry.
  base::win::ScopedHandle held = Lock();
  ASSERT_TRUE(held.is_valid());
  base::Process processes[2];
  const wchar_t* names[2] = {L"installer", L"crash_reporter"};
  for (int i = 0; i < 2; ++i) {
    base::CommandLine command(helper);
    command.AppendArgPath(file_);
    command.AppendArgNative(names[i]);
    command.AppendArgNative(L"5");
    processes[i] = base::test::StartProcess(command, base::LaunchOptions());
    ASSERT_TRUE(processes[i].IsValid());
  }
  ::Sleep(150);
  // Releasing the file after 150 ms lets both helpers compete for the exclusive open.
  held.Close();
  for (int i = 0; i < 2; ++i) {
    int exit_code = -1;
    // Each helper exits with 0 after its Stop; the 30 s limit bounds a helper that hangs.
    ASSERT_TRUE(processes[i].WaitForExitWithTimeout(std::chrono::seconds(30), &exit_code));
    EXPECT_EQ(0, exit_code);
  }
  // Both counted every crash; the helpers also met each other at the file.
  const std::optional<base::Value::Dict> counts = Counts();
  ASSERT_TRUE(counts) << Contents();
  // Each helper adds 5 under its own name, so a lost read-modify-write would show as a smaller
  // count.
  EXPECT_EQ(5, counts->FindInt("installer"));
  EXPECT_EQ(5, counts->FindInt("crash_reporter"));
}

}  // namespace
