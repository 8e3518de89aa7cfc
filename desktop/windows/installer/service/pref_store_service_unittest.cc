/*
 * Tests PrefStoreService in this process and through child processes that run
 * installer_service_pref_writer.exe. The fixture puts a ShadowingAtExitManager first, so each
 * test's service is created under it and shut down when the fixture is destroyed. It also gives
 * each test a temporary directory with one preferences file path. Each test reads results straight
 * from disk through ValueInFile, so it sees only what was actually written. The cases cover
 * concurrent creation, at-exit shutdown, waiting and bounded waiting, repeated shutdown, write
 * order around shutdown, and processes that exit or are killed.
 */
#include "base/test/start_process.h"
#include "desktop/windows/installer/service/pref_store_service.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace {

class PrefStoreServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(L"installer_prefs.json");
  }

  // NONE when the file or the key is missing.
  base::Value ValueInFile(std::string_view key) const {
    // Reads the file fresh on each call. A missing file, unparsable JSON or a missing key all give
    // a NONE value.
    std::string contents;
    if (!base::ReadFileToString(path_, &contents))
      return base::Value();
    std::optional<base::Value::Dict> dict = base::JSONReader::ReadDict(contents);
    // A dotted key walks nested dictionaries, so "late.value" finds {"late": {"value": ...}}.
    const base::Value* value = dict ? dict->FindByDottedPath(key) : nullptr;
    return value ? value->Clone() : base::Value();
  }

  // Each test gets a service of its own, shut down at its end at the latest.
  base::ShadowingAtExitManager at_exit_;
  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
};

TEST_F(PrefStoreServiceTest, RacingThreadsGetOneService) {
  // All 16 threads spin on the flag first, so their GetInstance calls overlap as much as possible.
  // Every thread must see the same pointer.
  constexpr int kThreads = 16;
  std::vector<PrefStoreService*> seen(kThreads, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) ::Sleep(0);
      seen[i] = PrefStoreService::GetInstance();
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(nullptr, seen[0]);
  for (PrefStoreService* service : seen) EXPECT_EQ(seen[0], service);
  // A new service does not wait at shutdown until asked to.
  EXPECT_FALSE(seen[0]->wait_at_shutdown());
}

TEST_F(PrefStoreServiceTest, AtExitShutsDownAndANewServiceFollows) {
  PrefStoreService* first = PrefStoreService::GetInstance();
  scoped_refptr<JsonPrefStore> store = first->OpenPrefStore(path_);
  store->SetValue("a", base::Value(1));
  // The store is released before the at-exit callbacks run. Its pending write must still be on
  // disk afterwards.
  store = nullptr;
  base::AtExitManager::ProcessCallbacksNow();
  // The store's write blocked the shutdown.
  EXPECT_EQ(base::Value(1), ValueInFile("a"));
  // OnExit cleared the global, so this creates a second service with a live pool.
  PrefStoreService* second = PrefStoreService::GetInstance();
  ASSERT_NE(nullptr, second);
  EXPECT_NE(nullptr, second->pool_for_testing());
}

TEST_F(PrefStoreServiceTest, OpenPrefStoreReturnsAStoreThatHasReadTheFile) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"installer": {"lang": "de"}})"));
  PrefStoreService* service = PrefStoreService::GetInstance();
  // Two calls for one path give two distinct store objects. Both have read the existing file.
  scoped_refptr<JsonPrefStore> first = service->OpenPrefStore(path_);
  scoped_refptr<JsonPrefStore> second = service->OpenPrefStore(path_);
  EXPECT_NE(first, second);
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, first->GetReadError());
  const base::Value* value = nullptr;
  ASSERT_TRUE(first->GetValue("installer.lang", &value));
  EXPECT_EQ(base::Value("de"), *value);
  EXPECT_FALSE(first->ReadOnly());
}

TEST_F(PrefStoreServiceTest, ShutdownWithWaitWaitsForAStoreReleasedLater) {
  PrefStoreService* service = PrefStoreService::GetInstance();
  service->SetWaitAtShutdown(true);
  scoped_refptr<JsonPrefStore> store = service->OpenPrefStore(path_);
  store->SetValue("late.value", base::Value("written"));
  base::SequencedWorkerPool* pool = service->pool_for_testing();
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    while (!pool->IsShutdownInProgress()) ::Sleep(1);
    released = true;
    store = nullptr;
  });
  service->Shutdown();
  EXPECT_TRUE(released.load());
  releaser.join();
  EXPECT_EQ(base::Value("written"), ValueInFile("late.value"));
}

TEST_F(PrefStoreServiceTest, ShutdownWithoutWaitReturnsWhileAStoreIsHeld) {
  PrefStoreService* service = PrefStoreService::GetInstance();
  scoped_refptr<JsonPrefStore> store = service->OpenPrefStore(path_);
  store->SetValue("held", base::Value(true));
  service->Shutdown();
  // Without waiting, Shutdown returns while the test still holds the store.
  EXPECT_TRUE(store->HasAtLeastOneRef());
  // Released after the pool is gone, the store writes on this thread.
  store = nullptr;
  EXPECT_EQ(base::Value(true), ValueInFile("held"));
}

base::Lock g_log_lock;
// Guarded by g_log_lock, because log messages may come from pool threads while the test swaps this
// pointer.
std::vector<std::string>* g_error_lines = nullptr;

// Keeps only ERROR messages, stripped of their log prefix by message_start. Returning false lets
// normal logging go on.
bool CaptureErrors(int severity, const char*, int, size_t message_start, const std::string& str) {
  if (severity == logging::LOGGING_ERROR) {
    base::AutoLock lock(g_log_lock);
    if (g_error_lines)
      g_error_lines->push_back(str.substr(message_start));
  }
  return false;
}

TEST_F(PrefStoreServiceTest, BoundedWaitGivesUpAndNamesTheOpenStores) {
  PrefStoreService* service = PrefStoreService::GetInstance();
  service->SetWaitAtShutdown(true);
  // A 200 ms limit with 10 ms polls keeps the give-up case short. Both stores are held throughout,
  // so the wait must time out.
  service->SetShutdownWaitForTesting(base::TimeDelta::FromMilliseconds(200),
                                     base::TimeDelta::FromMilliseconds(10));
  scoped_refptr<JsonPrefStore> first = service->OpenPrefStore(path_);
  scoped_refptr<JsonPrefStore> second =
      service->OpenPrefStore(temp_dir_.GetPath().Append(L"other.json"));

  std::vector<std::string> errors;
  {
    base::AutoLock lock(g_log_lock);
    g_error_lines = &errors;
  }
  logging::LogMessageHandlerFunction previous = logging::GetLogMessageHandler();
  // The handler is installed only around Shutdown, and the previous one is restored right after.
  logging::SetLogMessageHandler(&CaptureErrors);
  service->Shutdown();
  logging::SetLogMessageHandler(previous);
  {
    base::AutoLock lock(g_log_lock);
    g_error_lines = nullptr;
  }

  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("preference stores")) << errors[0];
  // Checks the count of 2 from the pool's live task runners, as the two held stores report it.
  EXPECT_NE(std::string::npos, errors[0].find("; 2 still open")) << errors[0];
}

TEST_F(PrefStoreServiceTest, ShutdownTwiceAndOpeningAfterwardsIsSafe) {
  PrefStoreService* service = PrefStoreService::GetInstance();
  // The second call must return at once, because the pool is already gone.
  service->Shutdown();
  service->Shutdown();
  scoped_refptr<JsonPrefStore> store = service->OpenPrefStore(path_);
  // The file does not exist yet, so the store reports NO_FILE and still accepts values.
  EXPECT_EQ(PersistentPrefStore::PREF_READ_ERROR_NO_FILE, store->GetReadError());
  store->SetValue("after", base::Value(3));
  // With no pool, the write happens on this thread, so the file is complete before the next line.
  store = nullptr;
  EXPECT_EQ(base::Value(3), ValueInFile("after"));
}

// A store released while the pool shuts down writes on the releasing thread; an older write of the
// same file still queued on the pool must not land after it.
TEST_F(PrefStoreServiceTest, StoreReleasedDuringShutdownIsNotOverwrittenByAnOlderWrite) {
  PrefStoreService* service = PrefStoreService::GetInstance();
  service->SetWaitAtShutdown(true);
  base::SequencedWorkerPool* pool = service->pool_for_testing();
  base::WaitableEvent release_pool;
  // Blocks the file's sequence on the pool, so that anything posted later for the same file waits
  // behind this task. The 60 s bound keeps the pool from hanging forever if Signal never comes.
  ASSERT_TRUE(JsonPrefStore::GetTaskRunnerForFile(path_, pool)->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::WaitableEvent* release) {
                       release->TimedWait(base::TimeDelta::FromSeconds(60));
                     },
                     base::Unretained(&release_pool))));
  scoped_refptr<JsonPrefStore> first = service->OpenPrefStore(path_);
  scoped_refptr<JsonPrefStore> second = service->OpenPrefStore(path_);
  first->SetValue("first", base::Value(1));
  // Queued behind the blocked task.
  first = nullptr;
  second->SetValue("second", base::Value(2));

  std::thread releaser([&] {
    while (!pool->IsShutdownInProgress()) ::Sleep(1);
    // The second store is dropped during shutdown, before the pool is released, so its write comes
    // while the older one is still queued.
    second = nullptr;
    release_pool.Signal();
  });
  service->Shutdown();
  releaser.join();
  // The test expects the file to end with both values.
  EXPECT_EQ(base::Value(1), ValueInFile("first"));
  EXPECT_EQ(base::Value(2), ValueInFile("second"));
}

// A whole process: the child's at-exit manager shuts the service down; no write may be lost.
TEST_F(PrefStoreServiceTest, ChildProcessWritesSurviveItsExit) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  // The three modes cover the child's three ways of releasing its stores.
  enum class Mode { kReleasedBeforeExit, kReleasedDuringShutdown, kTwoStores };
  for (const Mode mode : {Mode::kReleasedBeforeExit, Mode::kReleasedDuringShutdown, Mode::kTwoStores}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The file is reset each round, so each mode starts from {"existing": 1}.
    ASSERT_TRUE(base::WriteFile(path_, R"({"existing": 1})"));
    base::CommandLine child(exe.DirName().Append(L"installer_service_pref_writer.exe"));
    child.AppendSwitchPath("prefs-file", path_);
    child.AppendSwitchASCII("key", "child.value");
    child.AppendSwitchASCII("value", mode == Mode::kReleasedBeforeExit ? "early" : "late");
    if (mode == Mode::kReleasedDuringShutdown)
      child.AppendSwitch("release-late");
    if (mode == Mode::kTwoStores) {
      child.AppendSwitchASCII("late-key", "child.other");
      child.AppendSwitchASCII("late-value", "second store");
    }
    base::Process process = base::test::StartProcess(child, base::LaunchOptions());
    ASSERT_TRUE(process.IsValid());
    int exit_code = -1;
    ASSERT_TRUE(process.WaitForExitWithTimeout(std::chrono::seconds(120), &exit_code));
    EXPECT_EQ(0, exit_code);
    // The value written before the child ran must survive. child.other must appear only in the
    // two-store mode.
    EXPECT_EQ(base::Value(1), ValueInFile("existing"));
    EXPECT_EQ(base::Value(mode == Mode::kReleasedBeforeExit ? "early" : "late"),
              ValueInFile("child.value"));
    EXPECT_EQ(mode == Mode::kTwoStores ? base::Value("second store") : base::Value(),
              ValueInFile("child.other"));
  }
}

// A process killed in the middle of a write (a crash, the task manager) leaves the file as it was
// before or after that write, and a temporary file that the next write of the file removes.
TEST_F(PrefStoreServiceTest, WriteOfAKilledProcessLeavesTheFileWholeAndItsTemporaryFileGoes) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  // Lists files in the temporary directory matching the preferences file name followed by
  // ".*.tmp".
  const auto temporary_files = [this] {
    std::vector<base::FilePath> files;
    base::FileEnumerator enumerator(temp_dir_.GetPath(), false, base::FileEnumerator::FILES,
                                    path_.BaseName().value() + L".*.tmp");
    for (base::FilePath file = enumerator.Next(); !file.empty(); file = enumerator.Next())
      files.push_back(file);
    return files;
  };
  ASSERT_TRUE(base::WriteFile(path_, R"({"existing": 1})"));
  // The kill can come just after a write has finished; then it is tried again.
  std::vector<base::FilePath> left_behind;
  // Up to 20 tries. A kill that lands between writes leaves no temporary file, so that run is
  // repeated.
  for (int attempt = 0; attempt < 20 && left_behind.empty(); ++attempt) {
    base::CommandLine child(exe.DirName().Append(L"installer_service_pref_writer.exe"));
    child.AppendSwitchPath("prefs-file", path_);
    child.AppendSwitchASCII("key", "big");
    child.AppendSwitch("keep-writing");
    base::Process process = base::test::StartProcess(child, base::LaunchOptions());
    ASSERT_TRUE(process.IsValid());
    const DWORD start = ::GetTickCount();
    while (temporary_files().empty() && ::GetTickCount() - start < 60000) ::Sleep(1);
    // Waits for the child to exit, so the directory listing that follows is final.
    ASSERT_TRUE(process.Terminate(1, true));
    left_behind = temporary_files();
  }
  ASSERT_FALSE(left_behind.empty()) << "no write was caught in the middle";

  PrefStoreService* service = PrefStoreService::GetInstance();
  scoped_refptr<JsonPrefStore> store = service->OpenPrefStore(path_);
  // After the kill, a new store must read the file without error and still find the earlier value.
  ASSERT_EQ(PersistentPrefStore::PREF_READ_ERROR_NONE, store->GetReadError());
  ASSERT_FALSE(store->ReadOnly());
  EXPECT_TRUE(store->GetValue("existing", nullptr));
  store->SetValue("after", base::Value("the kill"));
  store = nullptr;
  service->Shutdown();
  EXPECT_EQ(base::Value("the kill"), ValueInFile("after"));
  EXPECT_EQ(base::Value(1), ValueInFile("existing"));
  // The new write must have removed the temporary file left by the killed child.
  EXPECT_TRUE(temporary_files().empty());
}

}  // namespace
