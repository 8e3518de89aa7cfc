#include "base/files/important_file_writer.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/symbolic_link.h"
#include "base/threading/sequenced_worker_pool.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Waits until every task posted to |runner| before has run.
void WaitForSequence(SequencedTaskRunner* runner) {
  WaitableEvent done;
  ASSERT_TRUE(runner->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&done))));
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(60)));
}

// Collects the messages logged at |severity| or above while it lives.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(int severity) : previous_(logging::GetLogMessageHandler()) {
    AutoLock lock(lock_);
    severity_ = severity;
    active_ = this;
    logging::SetLogMessageHandler(&Handle);
  }
  ~ScopedLogCapture() {
    logging::SetLogMessageHandler(previous_);
    AutoLock lock(lock_);
    active_ = nullptr;
  }

  std::vector<std::string> messages() const {
    AutoLock lock(lock_);
    return messages_;
  }
  bool Contains(std::string_view text) const {
    const std::vector<std::string> all = messages();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
  }

 private:
  static bool Handle(int severity, const char*, int, size_t start, const std::string& text) {
    AutoLock lock(lock_);
    if (active_ && severity >= active_->severity_) active_->messages_.push_back(text.substr(start));
    return false;
  }

  static inline Lock lock_;
  static inline ScopedLogCapture* active_ = nullptr;
  const logging::LogMessageHandlerFunction previous_;
  int severity_ = 0;
  std::vector<std::string> messages_;
};

// Another program holding the file open without delete sharing, so that it cannot be replaced.
win::ScopedHandle HoldOpen(const FilePath& path) {
  return win::ScopedHandle(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

class StringSerializer : public ImportantFileWriter::DataSerializer {
 public:
  std::optional<std::string> SerializeData() override {
    ++calls;
    return data;
  }
  std::string data;
  int calls = 0;
};

class ImportantFileWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(L"data.json");
    pool_ = MakeRefCounted<SequencedWorkerPool>(2, "WriterTest");
    runner_ = pool_->GetSequencedTaskRunner("writer");
  }
  void TearDown() override {
    pool_->Shutdown();
    ImportantFileWriter::SetRetryDelaysForTesting({});
  }

  std::string Contents() const {
    std::string contents;
    EXPECT_TRUE(ReadFileToString(path_, &contents));
    return contents;
  }

  ScopedTempDir temp_dir_;
  FilePath path_;
  scoped_refptr<SequencedWorkerPool> pool_;
  scoped_refptr<SequencedTaskRunner> runner_;
};

TEST_F(ImportantFileWriterTest, WriteFileAtomicallyReplacesAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(WriteFile(path_, "old"));
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "new content"));
  EXPECT_EQ("new content", Contents());
  EXPECT_EQ(std::vector<std::wstring>{L"data.json"}, GetFileNamesInFolder(temp_dir_.GetPath()));

  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, ""));
  EXPECT_EQ("", Contents());
}

// What a write killed midway leaves beside its target goes at the next write; a temporary file that
// a running write holds open, and files that only look alike, stay.
TEST_F(ImportantFileWriterTest, SuccessfulWriteRemovesStaleTemporaryFilesOfItsTarget) {
  const std::vector<std::wstring> kStale = {L"data.json.0123456789abcdef.tmp",
                                            L"DATA.JSON.FEDCBA9876543210.TMP"};
  const std::vector<std::wstring> kUnrelated = {
      L"data.json.backup.tmp",           L"data.json.0123456789abcdeg.tmp",
      L"data.json.0123456789abcdef.tmp.keep", L"data.json.0123456789abcde.tmp",
      L"other.json.0123456789abcdef.tmp", L"tmp0123456789ab.tmp"};
  for (const auto& name : kStale) ASSERT_TRUE(WriteFile(temp_dir_.GetPath().Append(name), "{\"half"));
  for (const auto& name : kUnrelated) ASSERT_TRUE(WriteFile(temp_dir_.GetPath().Append(name), "x"));
  const FilePath in_progress = temp_dir_.GetPath().Append(L"data.json.00000000000000aa.tmp");
  win::ScopedHandle writing(::CreateFileW(in_progress.value().c_str(), GENERIC_WRITE | DELETE, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writing.is_valid());

  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "new"));
  EXPECT_EQ("new", Contents());
  writing.Close();

  std::vector<std::wstring> expected = kUnrelated;
  expected.push_back(L"data.json");
  expected.push_back(in_progress.BaseName().value());
  std::vector<std::wstring> names = GetFileNamesInFolder(temp_dir_.GetPath());
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(expected, names);
}

// A link at a temporary file's name was put there by someone who may write into the folder, to have
// the cleanup delete what it leads to: the link stays, and so does its target. A plain leftover of
// an ended write still goes.
TEST_F(ImportantFileWriterTest, CleanupLeavesALinkAtATemporaryNameAndWhatItLeadsTo) {
  ScopedTempDir outside;
  ASSERT_TRUE(outside.CreateUniqueTempDir());
  const FilePath secret = outside.GetPath().Append(L"secret.txt");
  ASSERT_TRUE(WriteFile(secret, "not the writer's"));
  const FilePath link = temp_dir_.GetPath().Append(L"data.json.0123456789abcdef.tmp");
  const FilePath stale = temp_dir_.GetPath().Append(L"data.json.fedcba9876543210.tmp");
  ASSERT_TRUE(WriteFile(stale, "{\"half"));
  if (!test::PlantSymbolicLink(link, secret))
    GTEST_SKIP() << "this system makes no working symbolic links";

  {
    ImportantFileWriter writer(path_, runner_);
    writer.WriteNow("new");
    WaitForSequence(runner_.get());
  }
  EXPECT_EQ("new", Contents());
  std::string target_contents;
  EXPECT_TRUE(ReadFileToString(secret, &target_contents)) << "the link's target is gone";
  EXPECT_EQ("not the writer's", target_contents);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(link.value().c_str()))
      << "the link is gone";
  EXPECT_FALSE(PathExists(stale));
}

TEST_F(ImportantFileWriterTest, FailedWriteIntoMissingFolderLeavesNothing) {
  const FilePath missing = temp_dir_.GetPath().Append(L"missing").Append(L"data.json");
  EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(missing, "data"));
  EXPECT_TRUE(GetFileNamesInFolder(temp_dir_.GetPath()).empty());
}

// Another process holding the file without delete sharing keeps it from being replaced: the write
// must fail cleanly rather than truncate the file it could not replace.
TEST_F(ImportantFileWriterTest, TargetHeldOpenKeepsItsContent) {
  ASSERT_TRUE(WriteFile(path_, "old content"));
  {
    win::ScopedHandle held(::CreateFileW(path_.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.is_valid());
    EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(path_, "new content"));
  }
  EXPECT_EQ("old content", Contents());
  EXPECT_EQ(std::vector<std::wstring>{L"data.json"}, GetFileNamesInFolder(temp_dir_.GetPath()));
}

// A scanner or indexer that has the file open for a moment must not cost the data.
TEST_F(ImportantFileWriterTest, WriteBlockedForAMomentIsTriedAgain) {
  ASSERT_TRUE(WriteFile(path_, "old"));
  win::ScopedHandle held = HoldOpen(path_);
  ASSERT_TRUE(held.is_valid());
  ScopedLogCapture warnings(logging::LOGGING_WARNING);
  ImportantFileWriter writer(path_, runner_);
  writer.WriteNow("new");
  for (int i = 0; i < 6000 && !warnings.Contains("trying again"); ++i) ::Sleep(1);
  ASSERT_TRUE(warnings.Contains("trying again"));
  held.Close();
  WaitForSequence(runner_.get());
  EXPECT_EQ("new", Contents());
  EXPECT_EQ(std::vector<std::wstring>{L"data.json"}, GetFileNamesInFolder(temp_dir_.GetPath()));
}

TEST_F(ImportantFileWriterTest, WriteThatKeepsFailingIsReportedAsAnError) {
  ImportantFileWriter::SetRetryDelaysForTesting(
      {TimeDelta::FromMilliseconds(1), TimeDelta::FromMilliseconds(1)});
  ASSERT_TRUE(WriteFile(path_, "old"));
  win::ScopedHandle held = HoldOpen(path_);
  ASSERT_TRUE(held.is_valid());
  ScopedLogCapture errors(logging::LOGGING_ERROR);
  ImportantFileWriter writer(path_, runner_);
  writer.WriteNow("new");
  WaitForSequence(runner_.get());
  held.Close();

  const std::vector<std::string> messages = errors.messages();
  ASSERT_EQ(1u, messages.size());
  const std::string& message = messages[0];
  EXPECT_NE(std::string::npos, message.find("Failed to write")) << message;
  EXPECT_NE(std::string::npos, message.find("after 3 attempts")) << message;
  EXPECT_NE(std::string::npos, message.find(path_.AsUTF8Unsafe())) << message;
  EXPECT_EQ("old", Contents());
  EXPECT_EQ(std::vector<std::wstring>{L"data.json"}, GetFileNamesInFolder(temp_dir_.GetPath()));

  // Had the process been killed there, the temporary file named in the message would have stayed;
  // the next write removes it.
  const size_t start = message.find("replace it by ");
  ASSERT_NE(std::string::npos, start) << message;
  const size_t name_start = start + std::string_view("replace it by ").size();
  const std::string temp_name = message.substr(name_start, message.find(':', name_start + 3) - name_start);
  const FilePath left_behind = FilePath::FromUTF8Unsafe(temp_name);
  EXPECT_EQ(temp_dir_.GetPath(), left_behind.DirName()) << temp_name;
  ASSERT_TRUE(WriteFile(left_behind, "{\"half"));
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "later"));
  EXPECT_EQ(std::vector<std::wstring>{L"data.json"}, GetFileNamesInFolder(temp_dir_.GetPath()));
}

// A write that its runner refused happens on the caller while an older write of the same file may
// still be queued elsewhere (a pool shutting down): the older one must not land last.
TEST_F(ImportantFileWriterTest, WritesOfOnePathLandInTheOrderTheyWereHandedOver) {
  WaitableEvent release_runner;
  ASSERT_TRUE(runner_->PostTask(FROM_HERE, BindOnce(
                                               [](WaitableEvent* release) {
                                                 release->TimedWait(TimeDelta::FromSeconds(60));
                                               },
                                               Unretained(&release_runner))));
  ImportantFileWriter queued(path_, runner_);
  queued.WriteNow("older");
  EXPECT_EQ("older", ImportantFileWriter::GetDataInFlight(path_));
  // Another spelling of the same file.
  const FilePath other_spelling =
      FilePath(temp_dir_.GetPath().value() + L"\\.\\DATA.JSON");
  ImportantFileWriter on_caller(other_spelling, nullptr);
  on_caller.WriteNow("newer");
  EXPECT_EQ("newer", Contents());
  EXPECT_EQ(std::nullopt, ImportantFileWriter::GetDataInFlight(path_));

  release_runner.Signal();
  WaitForSequence(runner_.get());
  EXPECT_EQ("newer", Contents());

  // Scheduled data is ordered by when it was handed over, not by when it is posted.
  StringSerializer serializer;
  ImportantFileWriter first(path_, runner_, TimeDelta::FromHours(1));
  serializer.data = "scheduled first";
  first.ScheduleWrite(&serializer);
  ImportantFileWriter second(path_, runner_, TimeDelta::FromHours(1));
  serializer.data = "scheduled second";
  second.ScheduleWrite(&serializer);
  second.DoScheduledWrite();
  first.DoScheduledWrite();
  WaitForSequence(runner_.get());
  EXPECT_EQ("scheduled second", Contents());
}

TEST_F(ImportantFileWriterTest, ReaderOnlySeesWholeContents) {
  const std::string first(4 << 20, 'a');
  const std::string second = std::string(3 << 20, 'b') + "end";
  ASSERT_TRUE(WriteFile(path_, first));

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    // At least one read even when the writer is done first.
    do {
      std::string contents;
      if (ReadFileToString(path_, &contents)) {
        ++reads;
        if (contents != first && contents != second)
          ++torn_reads;
      }
    } while (writing.load());
  });
  // A write fails while the reader has the file open (it cannot be replaced then), so the writer
  // keeps trying until enough of its writes have landed between two reads.
  int writes = 0;
  for (int attempt = 0; attempt < 2000 && writes < 10; ++attempt)
    writes += ImportantFileWriter::WriteFileAtomically(path_, writes % 2 ? first : second) ? 1 : 0;
  writing = false;
  reader.join();

  EXPECT_EQ(10, writes);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(0, torn_reads.load());
  const std::string last = Contents();
  EXPECT_TRUE(last == first || last == second);
}

TEST_F(ImportantFileWriterTest, ScheduledChangesCoalesceIntoOneWrite) {
  StringSerializer serializer;
  ImportantFileWriter writer(path_, runner_, TimeDelta::FromHours(1));
  EXPECT_FALSE(writer.HasPendingWrite());
  for (const char* data : {"one", "two", "three"}) {
    serializer.data = data;
    writer.ScheduleWrite(&serializer);
  }
  EXPECT_TRUE(writer.HasPendingWrite());
  EXPECT_FALSE(PathExists(path_));

  writer.DoScheduledWrite();
  EXPECT_FALSE(writer.HasPendingWrite());
  WaitForSequence(runner_.get());
  EXPECT_EQ("three", Contents());
}

TEST_F(ImportantFileWriterTest, ScheduledWriteHappensAfterTheInterval) {
  StringSerializer serializer;
  serializer.data = "scheduled";
  ImportantFileWriter writer(path_, runner_, TimeDelta::FromMilliseconds(20));
  writer.ScheduleWrite(&serializer);
  for (int i = 0; i < 6000 && writer.HasPendingWrite(); ++i)
    ::Sleep(10);
  ASSERT_FALSE(writer.HasPendingWrite());
  WaitForSequence(runner_.get());
  EXPECT_EQ("scheduled", Contents());
}

TEST_F(ImportantFileWriterTest, DestructionCommitsThePendingWrite) {
  StringSerializer serializer;
  serializer.data = "committed";
  {
    ImportantFileWriter writer(path_, runner_, TimeDelta::FromHours(1));
    writer.ScheduleWrite(&serializer);
  }
  WaitForSequence(runner_.get());
  EXPECT_EQ("committed", Contents());
}

TEST_F(ImportantFileWriterTest, WriteRefusedByAShutDownPoolHappensOnTheCaller) {
  ImportantFileWriter writer(path_, runner_);
  pool_->Shutdown();
  writer.WriteNow("late");
  EXPECT_EQ("late", Contents());
}

TEST_F(ImportantFileWriterTest, WriteNowSupersedesTheScheduledData) {
  StringSerializer serializer;
  serializer.data = "older";
  ImportantFileWriter writer(path_, runner_, TimeDelta::FromHours(1));
  writer.ScheduleWrite(&serializer);
  writer.WriteNow("newer");
  EXPECT_FALSE(writer.HasPendingWrite());
  WaitForSequence(runner_.get());
  EXPECT_EQ("newer", Contents());
}

}  // namespace
}  // namespace base
