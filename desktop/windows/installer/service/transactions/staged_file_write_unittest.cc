#include "desktop/windows/installer/service/transactions/staged_file_write.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/test/start_process.h"
#include "base/test/symbolic_link.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "gtest/gtest.h"

namespace {

constexpr int64_t kMissing = -1;

// Looks at a file's name from another thread, as a reader that comes at any moment would, without
// opening it; keeps every size seen (kMissing: no file there).
class NameWatcher {
 public:
  explicit NameWatcher(const base::FilePath& path) {
    std::future<void> looked = first_look_.get_future();
    thread_ = std::thread([this, path] {
      Look(path);
      first_look_.set_value();
      while (!stop_)
        Look(path);
      Look(path);
    });
    looked.wait();
  }
  ~NameWatcher() { Stop(); }

  std::set<int64_t> Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return seen_;
  }

 private:
  void Look(const base::FilePath& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.value().c_str(), GetFileExInfoStandard, &data)) {
      seen_.insert(kMissing);
      return;
    }
    seen_.insert(static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
  }

  std::promise<void> first_look_;
  std::atomic<bool> stop_{false};
  std::set<int64_t> seen_;
  std::thread thread_;
};

// What was seen besides |whole|: the first few, and how many there were; empty when nothing.
std::string SeenBesides(const std::set<int64_t>& seen, const std::set<int64_t>& whole) {
  std::string text;
  size_t others = 0;
  for (int64_t size : seen) {
    if (whole.count(size))
      continue;
    if (++others <= 8)
      text += (size == kMissing ? std::string("missing") : std::to_string(size)) + ", ";
  }
  return others ? text + "... (" + std::to_string(others) + " in all)" : std::string();
}

std::string Contents(const base::FilePath& path) {
  std::string contents;
  return base::ReadFileToString(path, &contents) ? contents : "<missing>";
}

// The file is large enough that writing it takes a while: a reader that looks at its name while it
// is replaced, or put back when a later step fails, finds the old file or the new one, never none
// and never a part.
TEST(StagedFileWriteWatchTest, TheTargetShowsTheOldFileOrTheNewOneWholeAtEveryMoment) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const base::FilePath target = folder.GetPath().Append(L"installation_status.xml");
  const std::string old_bytes(1000, 'o');
  std::string new_bytes(48 << 20, '\0');
  for (size_t i = 0; i < new_bytes.size(); ++i)
    new_bytes[i] = static_cast<char>('a' + i % 23);
  ASSERT_TRUE(base::WriteFile(target, old_bytes));
  const std::set<int64_t> whole = {static_cast<int64_t>(old_bytes.size()),
                                   static_cast<int64_t>(new_bytes.size())};

  Transaction transaction;
  {
    NameWatcher watcher(target);
    ASSERT_TRUE(ReplaceFileInTransaction(&transaction, target, [&](const base::FilePath& staging) {
      return base::WriteFile(staging, new_bytes);
    }));
    EXPECT_EQ("", SeenBesides(watcher.Stop(), whole)) << "while replaced";
  }
  EXPECT_TRUE(Contents(target) == new_bytes) << "the target holds " << Contents(target).size();
  {
    NameWatcher watcher(target);
    transaction.Rollback();
    EXPECT_EQ("", SeenBesides(watcher.Stop(), whole)) << "while put back";
  }
  // Not the bytes themselves in a failure's message: the new file has 48 MB.
  EXPECT_TRUE(Contents(target) == old_bytes) << "the target holds " << Contents(target).size();
}

class StagedFileWriteTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.CreateUniqueTempDir()); }

  base::FilePath Path(const std::wstring& name) const { return folder_.GetPath().Append(name); }
  std::wstring Snapshot() const { return transactions_test::SnapshotFolder(folder_.GetPath()); }
  std::vector<std::wstring> Names() const { return base::GetFileNamesInFolder(folder_.GetPath()); }

  base::ScopedTempDir folder_;
};

// Every byte value, and line ends of both kinds: what comes back must be the same bytes, not the
// same text.
std::string OldBytes() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i)
    bytes.push_back(static_cast<char>(i * 7 + i / 256));
  return bytes + "\r\n\n\r";
}

// A later step of the run fails and the transaction is rolled back, or the run ends well and the
// transaction commits.
TEST_F(StagedFileWriteTest, RollbackGivesTheOldFileBackAndCommitLeavesOnlyTheNewOne) {
  const struct {
    const char* label;
    bool old_file;
    DWORD old_attributes;
  } kCases[] = {
      {"over an old file", true, FILE_ATTRIBUTE_ARCHIVE},
      {"over a read-only, hidden old file", true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {"where there was none", false, 0},
  };
  const base::FilePath target = Path(L"installation_status.xml");
  for (const auto& test : kCases) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << test.label << (commit ? ", commit" : ", rollback"));
      if (test.old_file) {
        ASSERT_TRUE(base::WriteFile(target, OldBytes()));
        ASSERT_TRUE(SetFileAttributesW(target.value().c_str(), test.old_attributes));
      }
      const std::wstring before = Snapshot();
      {
        Transaction transaction;
        ASSERT_TRUE(ReplaceFileInTransaction(&transaction, target, [](const base::FilePath& staging) {
          return base::WriteFile(staging, "<new/>");
        }));
        EXPECT_EQ("<new/>", Contents(target));
        EXPECT_FALSE(GetFileAttributesW(target.value().c_str()) & FILE_ATTRIBUTE_READONLY);
        if (!commit) {
          transaction.Rollback();
          EXPECT_EQ(before, Snapshot());
        }
      }
      if (commit) {
        EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, Names());
        EXPECT_EQ("<new/>", Contents(target));
      }
      SetFileAttributesW(target.value().c_str(), FILE_ATTRIBUTE_NORMAL);
      base::DeleteFile(target);
    }
  }
}

// Nothing is replaced, the old file stays whole and nothing of the attempt is left. (A backup that
// cannot be made: FileOperationsTest.)
TEST_F(StagedFileWriteTest, AFailedReplacementLeavesTheOldFileWholeAndNothingElse) {
  // A holder that stays is waited for this long.
  base::ImportantFileWriter::SetRetryDelaysForTesting({base::TimeDelta::FromMilliseconds(20)});
  const base::FilePath target = Path(L"installation_status.xml");
  ASSERT_TRUE(base::WriteFile(target, OldBytes()));
  const std::wstring before = Snapshot();
  const struct {
    const char* label;
    bool write_fails;
    // How a reader keeps the target open (0: nobody does). An open file's name cannot be replaced;
    // without FILE_SHARE_DELETE no name of the file can be deleted either.
    DWORD held_sharing;
  } kCases[] = {
      {"the staging file is not written whole", true, 0},
      {"the target is held open", false, FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"the target is held open, its deletion shared", false,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    base::win::ScopedHandle held;
    if (test.held_sharing) {
      held.Set(CreateFileW(target.value().c_str(), GENERIC_READ, test.held_sharing, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held.is_valid());
    }
    Transaction transaction;
    EXPECT_FALSE(ReplaceFileInTransaction(&transaction, target, [&](const base::FilePath& staging) {
      // Half of it, then, say, the disk is full.
      return base::WriteFile(staging, "<ne") && !test.write_fails;
    }));
    EXPECT_TRUE(transaction.empty());
    held.Close();
    EXPECT_EQ(before, Snapshot());
  }
  base::ImportantFileWriter::SetRetryDelaysForTesting({});
}

// A run killed while it replaced the file leaves its staging file, or the backup of the old one,
// or what the file writer had of the staging file when it was killed: the next run removes exactly
// those names.
TEST_F(StagedFileWriteTest, OnlyTheStagingAndBackupFilesOfAnEndedRunAreRemoved) {
  const std::vector<std::wstring> leftovers = {
      L"installation_status.xml.0123456789ABCDEF.new",
      L"installation_status.xml.fedcba9876543210.old",
      L"Installation_Status.XML.00000000FFFFFFFF.NEW",
      L"installation_status.xml.0123456789ABCDEF.new.0123456789abcdef.tmp",
      L"installation_status.xml.0123456789abcdef.NEW.FEDCBA9876543210.TMP",
  };
  const std::vector<std::wstring> others = {
      L"installation_status.xml",
      L"installation_status.xml.bak",
      L"installation_status.xml.1234.new",
      L"installation_status.xml.0123456789ABCDEG.new",
      L"installation_status.xml.0123456789ABCDE.new",
      L"installation_status.xml.0123456789ABCDEF0.new",
      L"installation_status.xml.0123456789ABCDEF.new.txt",
      L"installation_status.xml.0123456789ABCDEF.bak",
      // The file writer's own files of the log, which it removes itself, and near misses.
      L"installation_status.xml.0123456789abcdef.tmp",
      L"installation_status.xml.0123456789ABCDEF.old.0123456789abcdef.tmp",
      L"installation_status.xml.0123456789ABCDEF.new.0123456789abcde.tmp",
      L"installation_status.xml.0123456789ABCDEF.new.0123456789abcdeg.tmp",
      L"installation_status.xml.0123456789ABCDEF.new.0123456789abcdef.tmp.x",
      L"installation_status.xml.0123456789ABCDEF.new.0123456789abcdef.new",
      L"installation_status.xml.0123456789ABCDEF.new..0123456789abcdef.tmp",
      L"installation_status.xml..0123456789ABCDE.new",
      // A deletion's temporary name, until its transaction commits.
      L"installation_status.xml.1700000000.old",
      L"installer_prefs.json.0123456789ABCDEF.new",
      L"xinstallation_status.xml.0123456789ABCDEF.new",
  };
  for (const auto* names : {&leftovers, &others}) {
    for (const std::wstring& name : *names)
      ASSERT_TRUE(base::WriteFile(Path(name), "cut"));
  }
  // A folder of that name is no file of ours.
  ASSERT_TRUE(base::CreateDirectory(Path(L"installation_status.xml.0123456789ABCDEF.old")));

  RemoveReplacementLeftovers(Path(L"installation_status.xml"));
  for (const std::wstring& name : leftovers)
    EXPECT_FALSE(base::PathExists(Path(name))) << name;
  for (const std::wstring& name : others)
    EXPECT_EQ("cut", Contents(Path(name))) << name;
  EXPECT_TRUE(base::DirectoryExists(Path(L"installation_status.xml.0123456789ABCDEF.old")));

  // The same forms beside the installation's preferences.
  const base::FilePath prefs_leftover =
      Path(L"installer_prefs.json.0123456789ABCDEF.new.0123456789abcdef.tmp");
  ASSERT_TRUE(base::WriteFile(prefs_leftover, "cut"));
  RemoveReplacementLeftovers(Path(L"installer_prefs.json"));
  EXPECT_FALSE(base::PathExists(prefs_leftover));
  EXPECT_FALSE(base::PathExists(Path(L"installer_prefs.json.0123456789ABCDEF.new")));
}

// "<8 hex digits of the process id><8 more>": a side name of the process |process_id|.
std::wstring SideDigits(DWORD process_id) {
  wchar_t digits[17];
  swprintf(digits, 17, L"%08lX89abcdef", static_cast<unsigned long>(process_id));
  return digits;
}

// The cleanup of one process must leave the files of another that still runs (replacing the same
// file in the same folder, its transaction not yet committed), whatever it does with those of one
// that has ended.
TEST_F(StagedFileWriteTest, TheCleanupLeavesTheSideFilesOfAnotherProcessThatRuns) {
  base::FilePath self;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &self));
  // Started suspended: it runs until the test ends it, and does nothing meanwhile.
  auto start = [&](PROCESS_INFORMATION* process) {
    std::wstring command = L"\"" + self.value() + L"\" --gtest_list_tests";
    STARTUPINFOW startup = {sizeof(startup)};
    return base::test::StartProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                     CREATE_SUSPENDED, nullptr, nullptr, &startup, process);
  };
  PROCESS_INFORMATION running = {};
  PROCESS_INFORMATION ended = {};
  ASSERT_TRUE(start(&running));
  ASSERT_TRUE(start(&ended));
  ::TerminateProcess(ended.hProcess, 1);
  ::WaitForSingleObject(ended.hProcess, INFINITE);

  const std::vector<std::wstring> suffixes = {L".new", L".old", L".new.0123456789abcdef.tmp"};
  for (const std::wstring& suffix : suffixes) {
    for (DWORD id : {running.dwProcessId, ended.dwProcessId})
      ASSERT_TRUE(base::WriteFile(Path(L"installer_prefs.json." + SideDigits(id) + suffix), "x"));
  }
  RemoveReplacementLeftovers(Path(L"installer_prefs.json"));
  for (const std::wstring& suffix : suffixes) {
    EXPECT_TRUE(base::PathExists(
        Path(L"installer_prefs.json." + SideDigits(running.dwProcessId) + suffix)))
        << "the running process's " << suffix << " was taken";
    EXPECT_FALSE(base::PathExists(
        Path(L"installer_prefs.json." + SideDigits(ended.dwProcessId) + suffix)))
        << "the ended process's " << suffix << " stayed";
  }
  ::TerminateProcess(running.hProcess, 1);
  ::WaitForSingleObject(running.hProcess, INFINITE);
  for (PROCESS_INFORMATION* process : {&running, &ended}) {
    ::CloseHandle(process->hThread);
    ::CloseHandle(process->hProcess);
  }
}

// A name of the form of a leftover that is a link (planted by someone who may write into the
// install folder) is left alone, and so is the file that it leads to; another name of a plain file
// (a hard link, as a backup is made) goes alone.
TEST_F(StagedFileWriteTest, TheCleanupDeletesOnlyPlainFilesNeverWhatALinkLeadsTo) {
  base::ScopedTempDir outside;
  ASSERT_TRUE(outside.CreateUniqueTempDir());
  const base::FilePath secret = outside.GetPath().Append(L"secret.txt");
  ASSERT_TRUE(base::WriteFile(secret, "not the installer's"));
  const base::FilePath kept = Path(L"kept.txt");
  ASSERT_TRUE(base::WriteFile(kept, "kept"));
  const base::FilePath link = Path(L"installation_status.xml.0123456789ABCDEF.new");
  const base::FilePath second_name = Path(L"installation_status.xml.0123456789ABCDEF.old");
  ASSERT_TRUE(CreateHardLinkW(second_name.value().c_str(), kept.value().c_str(), nullptr));
  if (!base::test::PlantSymbolicLink(link, secret))
    GTEST_SKIP() << "this system makes no working symbolic links";

  RemoveReplacementLeftovers(Path(L"installation_status.xml"));
  EXPECT_EQ("not the installer's", Contents(secret));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.value().c_str()))
      << "the link is gone";
  EXPECT_FALSE(base::PathExists(second_name));
  EXPECT_EQ("kept", Contents(kept));
}

// The launcher reads the install log in a loop, sharing reading only: while it holds the file the
// file's name cannot be replaced. Every replacement beside it waits for a moment when it is away.
TEST_F(StagedFileWriteTest, AReaderThatComesAndGoesNeverFailsAReplacement) {
  const base::FilePath target = Path(L"installation_status.xml");
  ASSERT_TRUE(base::WriteFile(target, OldBytes()));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      base::win::ScopedHandle file(CreateFileW(target.value().c_str(), GENERIC_READ,
                                               FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.is_valid()) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read) {
        }
        ++reads;
        Sleep(4);
      }
      file.Close();
      Sleep(2);
    }
  });
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    Transaction transaction;
    EXPECT_TRUE(ReplaceFileInTransaction(&transaction, target, [run](const base::FilePath& staging) {
      return base::WriteFile(staging, "<log run=\"" + std::to_string(run) + "\"/>");
    }));
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ("<log run=\"9\"/>", Contents(target));
}

// One that holds the file for longer than the wait fails the replacement cleanly: the old file
// stays whole, nothing of the attempt is left.
TEST_F(StagedFileWriteTest, AReaderThatStaysFailsTheReplacementAfterTheWait) {
  constexpr base::TimeDelta kWait = base::TimeDelta::FromMilliseconds(300);
  base::ImportantFileWriter::SetRetryDelaysForTesting({kWait});
  const base::FilePath target = Path(L"installation_status.xml");
  ASSERT_TRUE(base::WriteFile(target, OldBytes()));
  const std::wstring before = Snapshot();
  for (DWORD sharing : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(sharing);
    base::win::ScopedHandle held(CreateFileW(target.value().c_str(), GENERIC_READ, sharing, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.is_valid());
    const base::TimeTicks start = base::TimeTicks::Now();
    Transaction transaction;
    EXPECT_FALSE(ReplaceFileInTransaction(&transaction, target, [](const base::FilePath& staging) {
      return base::WriteFile(staging, "<new/>");
    }));
    EXPECT_GE((base::TimeTicks::Now() - start).InMilliseconds(), kWait.InMilliseconds());
    EXPECT_TRUE(transaction.empty());
    held.Close();
    EXPECT_EQ(before, Snapshot());
  }
  base::ImportantFileWriter::SetRetryDelaysForTesting({});
}

// A reader that holds the new file at the moment of the rollback (sharing everything) makes the
// rename back fail. Left under its backup name, the old file would go with the next run's
// leftovers: the rollback puts its bytes back instead.
TEST_F(StagedFileWriteTest, ARollbackThatCannotRenameTheOldFileBackCopiesItBack) {
  const base::FilePath target = Path(L"installation_status.xml");
  ASSERT_TRUE(base::WriteFile(target, OldBytes()));
  Transaction transaction;
  ASSERT_TRUE(ReplaceFileInTransaction(&transaction, target, [](const base::FilePath& staging) {
    return base::WriteFile(staging, "<new/>");
  }));
  {
    base::win::ScopedHandle reader(CreateFileW(
        target.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader.is_valid());
    transaction.Rollback();
  }
  EXPECT_EQ(OldBytes(), Contents(target));
  std::vector<std::wstring> names;
  base::FileEnumerator files(folder_.GetPath(), false, base::FileEnumerator::FILES);
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
    names.push_back(files.GetName());
  EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, names)
      << "the backup outlived the rollback";
}

// A run in the same folder that does not hold the installer mutex (the protocol handler's
// registration writes "installer_prefs.json" and removes its leftovers) must not take the backup
// of a run that has replaced the file and not yet committed.
TEST_F(StagedFileWriteTest, TheCleanupLeavesTheFilesOfARunInProgress) {
  const base::FilePath target = Path(L"installer_prefs.json");
  ASSERT_TRUE(base::WriteFile(target, OldBytes()));
  Transaction upgrade;
  ASSERT_TRUE(ReplaceFileInTransaction(&upgrade, target, [](const base::FilePath& staging) {
    return base::WriteFile(staging, "{}");
  }));
  // The other run's cleanup, before its own first replacement.
  RemoveReplacementLeftovers(target);
  upgrade.Rollback();
  EXPECT_TRUE(Contents(target) == OldBytes())
      << "after the upgrade's rollback the target holds " << Contents(target);
}

}  // namespace
