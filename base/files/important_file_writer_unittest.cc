#include "base/files/important_file_writer.h"

#include "base/files/file_enumerator.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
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
  void TearDown() override { pool_->Shutdown(); }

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
  int writes = 0;
  for (int i = 0; i < 20; ++i)
    writes += ImportantFileWriter::WriteFileAtomically(path_, i % 2 ? first : second) ? 1 : 0;
  writing = false;
  reader.join();

  EXPECT_GT(writes, 0);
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
