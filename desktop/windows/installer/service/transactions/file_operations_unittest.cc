/*
 * Exercises the file operations (copy, move, replacement, deletion and folder creation) inside a
 * Transaction. Each test compares a snapshot of a temporary folder taken before the operations
 * with one taken after Rollback. It also checks that a commit, which here means leaving the
 * transaction's scope without calling Rollback, leaves no ".old" file behind. Most tests loop over
 * a case table and over rollback and commit, and rewrite the fixture's files after each commit.
 * Test subclasses of the operations override their protected hooks (MoveAside, CreateLink,
 * CopyAside, OpenForWriting) to inject refusals, a full disk and names taken at the last moment,
 * which the test platform does not produce on its own.
 */
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/start_process.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/service/transactions/protected_folders.h"
#include "desktop/windows/installer/service/transactions/replace_file_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "gtest/gtest.h"

namespace {

using transactions_test::SnapshotFolder;

class FileOperationsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.CreateUniqueTempDir());
    ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
    ASSERT_TRUE(base::WriteFile(Path(L"target.txt"), "target"));
  }

  base::FilePath Path(const std::wstring& relative) const {
    return folder_.GetPath().Append(relative);
  }
  // Compared as whole strings, so any extra, missing or changed entry fails the comparison; the
  // attribute tests depend on it reflecting attributes too.
  std::wstring Snapshot() const { return SnapshotFolder(folder_.GetPath()); }
  // A file that cannot be read gives "", so a missing target shows up as a mismatch rather than a
  // failed read.
  std::string Contents(const std::wstring& relative) const {
    std::string contents;
    base::ReadFileToString(Path(relative), &contents);
    return contents;
  }

  base::ScopedTempDir folder_;
};

enum class Kind { kCopy, kMove, kReplace };

// Lets one case table drive all three kinds of operation; the nullptr is reached only for a value
// outside the enum.
std::unique_ptr<Operation> MakeFileOperation(Kind kind, const base::FilePath& source,
                                             const base::FilePath& target) {
  switch (kind) {
    case Kind::kCopy:
      return std::make_unique<FileCopy>(source, target);
    case Kind::kMove:
      return std::make_unique<FileMove>(source, target);
    case Kind::kReplace:
      return std::make_unique<FileReplacement>(source, target);
  }
  return nullptr;
}

struct CopyCase {
  const char* label;
  Kind kind;
  const wchar_t* target;
  bool read_only_source;
};

TEST_F(FileOperationsTest, CopyAndMoveRollBackAndCommit) {
  const CopyCase cases[] = {
      {"copy over an existing file", Kind::kCopy, L"target.txt", false},
      {"copy into a missing folder chain", Kind::kCopy, L"new\\deeper\\copy.txt", false},
      {"copy a read-only source", Kind::kCopy, L"copy.txt", true},
      {"move over an existing file", Kind::kMove, L"target.txt", false},
      {"move into a missing folder chain", Kind::kMove, L"new\\deeper\\moved.txt", false},
      {"move a read-only source", Kind::kMove, L"moved.txt", true},
      // The replacement is written beside its target.
      {"replace an existing file", Kind::kReplace, L"target.txt", false},
      {"replace where there is no file", Kind::kReplace, L"fresh.txt", false},
  };
  // Each case runs twice, rollback first and then commit, on the same fixture, so the commit
  // branch must restore the starting state for the next case.
  for (const CopyCase& test : cases) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << test.label << (commit ? " commit" : " rollback"));
      if (test.read_only_source) {
        ASSERT_TRUE(
            SetFileAttributesW(Path(L"source.txt").value().c_str(), FILE_ATTRIBUTE_READONLY));
      }
      const std::wstring before = Snapshot();
      {
        Transaction transaction;
        ASSERT_TRUE(transaction.Execute(
            MakeFileOperation(test.kind, Path(L"source.txt"), Path(test.target))));
        EXPECT_EQ("source", Contents(test.target));
        // The source survives only a copy; a move and a replacement both consume it.
        EXPECT_EQ(test.kind == Kind::kCopy, base::PathExists(Path(L"source.txt")));
        // The result is not read-only, even when the source was.
        EXPECT_FALSE(GetFileAttributesW(Path(test.target).value().c_str()) &
                     FILE_ATTRIBUTE_READONLY);
        if (!commit) {
          transaction.Rollback();
          // What replaced the target is gone for good; the rest is as it was.
          if (test.kind == Kind::kReplace) {
            ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
          }
          EXPECT_EQ(before, Snapshot());
        }
      }
      if (commit) {
        // A commit removes any file that was moved aside under a ".old" name.
        EXPECT_EQ(std::wstring::npos, Snapshot().find(L".old")) << Snapshot();
        EXPECT_EQ("source", Contents(test.target));
        // Back to the fixture's state for the next case.
        SetFileAttributesW(Path(test.target).value().c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(Path(L"source.txt").value().c_str(), FILE_ATTRIBUTE_NORMAL);
        // Removes whatever the case created; a deletion of something that is not there is
        // harmless, so every case can run the same cleanup.
        base::DeletePathRecursively(Path(L"new"));
        base::DeleteFile(Path(L"copy.txt"));
        base::DeleteFile(Path(L"moved.txt"));
        base::DeleteFile(Path(L"fresh.txt"));
        ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
        ASSERT_TRUE(base::WriteFile(Path(L"target.txt"), "target"));
      }
      // Runs on both branches so that only the read-only cases start with the attribute set.
      SetFileAttributesW(Path(L"source.txt").value().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

TEST_F(FileOperationsTest, DeletionMovesAsideUntilCommit) {
  ASSERT_TRUE(base::CreateDirectory(Path(L"a\\b")));
  ASSERT_TRUE(base::WriteFile(Path(L"a\\b\\only.txt"), "x"));
  const std::wstring before = Snapshot();

  Transaction transaction;
  // The third argument is the folder up to which the commit removes folders the deletion left
  // empty.
  auto deletion = std::make_unique<FileDeletion>(Path(L"a\\b\\only.txt"), false, folder_.GetPath());
  FileDeletion* raw = deletion.get();
  // Sampled before Execute, so the seconds embedded in the temporary name cannot be smaller than
  // this value.
  const long long seconds = static_cast<long long>(std::time(nullptr));
  ASSERT_TRUE(transaction.Execute(std::move(deletion)));
  EXPECT_FALSE(base::PathExists(Path(L"a\\b\\only.txt")));
  EXPECT_TRUE(base::PathExists(raw->temporary_path()));
  // The temporary name is expected as "<path>.<seconds>.old"; std::stoll reads the digits after
  // the prefix and stops at the dot before "old".
  const std::wstring prefix = Path(L"a\\b\\only.txt.").value();
  ASSERT_EQ(prefix, raw->temporary_path().value().substr(0, prefix.size()));
  EXPECT_LE(seconds, std::stoll(raw->temporary_path().value().substr(prefix.size())));
  EXPECT_EQ(L".old", raw->temporary_path().FinalExtension());

  // Rolled back, the file is back and the commit that follows removes nothing.
  transaction.Rollback();
  EXPECT_EQ(before, Snapshot());

  {
    Transaction committed;
    ASSERT_TRUE(
        committed.Execute(MakeFileDeletion(Path(L"a\\b\\only.txt"), false, folder_.GetPath())));
    // Deleting a file that does not exist succeeds and adds nothing to undo.
    ASSERT_TRUE(committed.Execute(MakeFileDeletion(Path(L"no-such-file"), false)));
  }
  // The commit removed the file and the folders it left empty, up to the non-empty test folder.
  EXPECT_FALSE(base::PathExists(Path(L"a")));
  EXPECT_TRUE(base::PathExists(Path(L"source.txt")));
}

// The commit's removal of emptied folders, in a tree that stands for a system: "Users\Public" with
// its "Desktop" and "Documents" (given as the shell's known folders) and an installation below
// "Programs\Vendor\App".
class EmptyParentsTest : public FileOperationsTest {
 protected:
  // Desktop and Documents exist, while Shared\Music is listed but never created, so that the code
  // has to protect a folder that only a missing shell folder would live in.
  void SetUp() override {
    FileOperationsTest::SetUp();
    shell_folders_ = {Path(L"Users\\Public\\Desktop"), Path(L"Users\\Public\\Documents")};
    for (const auto& folder : shell_folders_)
      ASSERT_TRUE(base::CreateDirectory(folder));
    // A known folder that does not exist (yet): what would hold it is kept all the same.
    shell_folders_.push_back(Path(L"Shared\\Music"));
    ASSERT_TRUE(base::CreateDirectory(Path(L"Shared")));
    // Passes a pointer to the member vector, so the override stays valid until TearDown clears it.
    SetShellFoldersForTesting(&shell_folders_);
  }
  void TearDown() override { SetShellFoldersForTesting(nullptr); }

  std::vector<base::FilePath> shell_folders_;
};

TEST_F(EmptyParentsTest, CommitRemovesEmptiedFoldersUpToTheGivenOneAndNeverAShellFolder) {
  const struct {
    const char* label;
    const wchar_t* file;
    // Relative to the test folder; "" is the test folder itself, null removes no folder.
    const wchar_t* up_to;
    std::vector<const wchar_t*> removed;
  } kCases[] = {
      {"the installation's folders go, the given one included", L"Programs\\Vendor\\App\\1.0\\f.dll",
       L"Programs\\Vendor\\App", {L"Programs\\Vendor\\App\\1.0", L"Programs\\Vendor\\App"}},
      {"the same folder spelt otherwise", L"Programs\\Vendor\\App\\1.0\\f.dll",
       L"PROGRAMS\\vendor\\app\\", {L"Programs\\Vendor\\App\\1.0", L"Programs\\Vendor\\App"}},
      {"nothing above the given folder", L"Programs\\Vendor\\App\\f.dll", L"Programs\\Vendor\\App",
       {L"Programs\\Vendor\\App"}},
      {"nothing when the file is not below the given folder", L"Programs\\Vendor\\App\\f.dll",
       L"Programs\\Other", {}},
      {"nothing without a given folder", L"Programs\\Vendor\\App\\f.dll", nullptr, {}},
      {"a shortcut on the desktop: neither the desktop nor what holds it", L"Users\\Public\\Desktop\\a.lnk",
       L"", {}},
      {"the desktop given as the folder to stop at", L"Users\\Public\\Desktop\\a.lnk",
       L"Users\\Public\\Desktop", {}},
      {"a folder of its own on the desktop goes, the desktop stays",
       L"Users\\Public\\Desktop\\Vendor\\a.lnk", L"", {L"Users\\Public\\Desktop\\Vendor"}},
      {"installed on the desktop itself", L"Users\\Public\\Desktop\\App\\f.dll",
       L"Users\\Public\\Desktop\\App", {L"Users\\Public\\Desktop\\App"}},
      {"a folder above a shell folder stays", L"Users\\Public\\Other\\f.dll", L"",
       {L"Users\\Public\\Other"}},
      {"a folder above a missing shell folder stays", L"Shared\\f.dll", L"", {}},
  };
  // The test folder itself always holds the fixture's files, so it is never empty.
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const base::FilePath file = Path(test.file);
    ASSERT_TRUE(base::CreateDirectory(file.DirName()));
    ASSERT_TRUE(base::WriteFile(file, "x"));
    // A null entry gives an empty path (no folder removal), "" gives the test folder, anything
    // else gives a subfolder.
    const base::FilePath up_to =
        !test.up_to ? base::FilePath() : *test.up_to ? Path(test.up_to) : folder_.GetPath();
    {
      Transaction transaction;
      ASSERT_TRUE(transaction.Execute(MakeFileDeletion(file, false, up_to)));
    }
    EXPECT_FALSE(base::PathExists(file));
    for (const wchar_t* removed : test.removed)
      EXPECT_FALSE(base::PathExists(Path(removed))) << Path(removed);
    // Everything else is as it was.
    for (base::FilePath folder = file.DirName(); folder != folder_.GetPath();
         folder = folder.DirName()) {
      bool listed = false;
      for (const wchar_t* removed : test.removed)
        listed |= Path(removed) == folder;
      if (!listed) {
        EXPECT_TRUE(base::DirectoryExists(folder)) << folder;
      }
    }
    for (const auto& folder : {Path(L"Users\\Public\\Desktop"), Path(L"Users\\Public\\Documents")})
      EXPECT_TRUE(base::DirectoryExists(folder)) << folder;
    // The case may already have removed all of Programs, so its absence counts as success.
    EXPECT_TRUE(base::DeletePathRecursively(Path(L"Programs")) ||
                !base::PathExists(Path(L"Programs")));
    // Removes what individual cases leave behind, so the next case starts without these folders.
    base::DeletePathRecursively(Path(L"Users\\Public\\Other"));
    base::DeletePathRecursively(Path(L"Users\\Public\\Desktop\\Vendor"));
    base::DeletePathRecursively(Path(L"Users\\Public\\Desktop\\App"));
  }
}

// "<path>.<seconds>.old" is taken when the same path is moved aside twice within one second, or by
// someone else's file: a free variant is used instead, and no existing file is ever overwritten.
TEST_F(FileOperationsTest, OccupiedTemporaryNamesAreAvoidedNeverOverwritten) {
  ASSERT_TRUE(base::WriteFile(Path(L"other.txt"), "other"));
  const struct {
    const char* label;
    std::vector<std::function<std::unique_ptr<Operation>()>> operations;
    const char* committed_target;  // null: the target is gone after the commit
  } kCases[] = {
      {"delete",
       {[&] { return MakeFileDeletion(Path(L"target.txt"), false); }},
       nullptr},
      {"copy twice onto one target",
       {[&] { return std::make_unique<FileCopy>(Path(L"source.txt"), Path(L"target.txt")); },
        [&] { return std::make_unique<FileCopy>(Path(L"other.txt"), Path(L"target.txt")); }},
       "other"},
      {"move twice onto one target",
       {[&] { return std::make_unique<FileMove>(Path(L"source.txt"), Path(L"target.txt")); },
        [&] { return std::make_unique<FileMove>(Path(L"other.txt"), Path(L"target.txt")); }},
       "other"},
      {"delete, copy back, delete again",
       {[&] { return MakeFileDeletion(Path(L"target.txt"), false); },
        [&] { return std::make_unique<FileCopy>(Path(L"source.txt"), Path(L"target.txt")); },
        [&] { return MakeFileDeletion(Path(L"target.txt"), false); }},
       nullptr},
  };
  for (const auto& test : kCases) {
    for (bool occupied : {false, true}) {
      for (bool commit : {false, true}) {
        SCOPED_TRACE(testing::Message() << test.label << (occupied ? ", names taken" : "")
                                        << (commit ? ", commit" : ", rollback"));
        std::vector<base::FilePath> foreign;
        if (occupied) {
          // Takes the names for the current second and the four after it, so a clock that ticks
          // during the operations still meets a taken name.
          const long long now = static_cast<long long>(std::time(nullptr));
          for (long long seconds = now; seconds < now + 5; ++seconds) {
            foreign.push_back(Path(L"target.txt." + std::to_wstring(seconds) + L".old"));
            ASSERT_TRUE(base::WriteFile(foreign.back(), "someone else's"));
          }
        }
        const std::wstring before = Snapshot();
        {
          Transaction transaction;
          // The case succeeds only if every operation succeeds, including when every first-choice
          // name is taken.
          for (const auto& make : test.operations)
            EXPECT_TRUE(transaction.Execute(make()));
          if (!commit) {
            transaction.Rollback();
            EXPECT_EQ(before, Snapshot());
          }
        }
        // The foreign files must come through rollback and commit untouched; deleting them here
        // keeps the next iteration's snapshot clean.
        for (const base::FilePath& path : foreign) {
          std::string contents;
          EXPECT_TRUE(base::ReadFileToString(path, &contents));
          EXPECT_EQ("someone else's", contents);
          ASSERT_TRUE(base::DeleteFile(path));
        }
        if (commit) {
          EXPECT_EQ(std::wstring::npos, Snapshot().find(L".old")) << Snapshot();
          if (test.committed_target)
            EXPECT_EQ(test.committed_target, Contents(L"target.txt"));
          else
            EXPECT_FALSE(base::PathExists(Path(L"target.txt")));
          // Back to the fixture's state for the next case.
          ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
          ASSERT_TRUE(base::WriteFile(Path(L"target.txt"), "target"));
          ASSERT_TRUE(base::WriteFile(Path(L"other.txt"), "other"));
        }
      }
    }
  }
}

// Someone else's file appears under the temporary name between the check and the rename: it is not
// replaced either.
class RacedFileDeletion : public FileDeletion {
 public:
  using FileDeletion::FileDeletion;
  base::FilePath raced;

 protected:
  // On the first call only, a file appears under the chosen name after the deletion chose it, so
  // the real move finds the name taken; the test then expects the deletion to end up under a
  // different name.
  bool MoveAside(const base::FilePath& from, const base::FilePath& to) override {
    if (raced.empty()) {
      raced = to;
      EXPECT_TRUE(base::WriteFile(to, "someone else's"));
    }
    return FileDeletion::MoveAside(from, to);
  }
};

TEST_F(FileOperationsTest, TemporaryNameTakenAtTheLastMomentIsNotReplaced) {
  Transaction transaction;
  auto deletion = std::make_unique<RacedFileDeletion>(Path(L"target.txt"), false);
  RacedFileDeletion* raw = deletion.get();
  ASSERT_TRUE(transaction.Execute(std::move(deletion)));
  // The moved-aside file did not land on the name that was taken at the last moment.
  EXPECT_NE(raw->raced, raw->temporary_path());
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(raw->raced, &contents));
  EXPECT_EQ("someone else's", contents);
  EXPECT_TRUE(base::ReadFileToString(raw->temporary_path(), &contents));
  EXPECT_EQ("target", contents);
  transaction.Rollback();
  EXPECT_EQ("target", Contents(L"target.txt"));
}

// Stands for a file system without links (FAT), a disk too full for a copy, and someone else's
// file that appears under the backup name at the last moment.
class ScriptedFileReplacement : public FileReplacement {
 public:
  // The three fields say, in order, whether links are refused, whether the copy fallback is
  // refused, and whether someone else's file takes the backup name.
  struct Script {
    bool link_refused;
    bool copy_refused;
    bool name_taken;
  };
  // |taken| receives the name that someone else's file took.
  ScriptedFileReplacement(const base::FilePath& replacement, const base::FilePath& target,
                          Script script, base::FilePath* taken)
      : FileReplacement(replacement, target), script_(script), taken_(taken) {}

 protected:
  // The foreign file is written once, before the link is attempted, so both the link and a later
  // copy fallback find the backup name taken.
  bool CreateLink(const base::FilePath& existing, const base::FilePath& backup) override {
    if (script_.name_taken && taken_->empty()) {
      *taken_ = backup;
      EXPECT_TRUE(base::WriteFile(backup, "someone else's"));
    }
    if (script_.link_refused) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return false;
    }
    return FileReplacement::CreateLink(existing, backup);
  }
  bool CopyAside(const base::FilePath& existing, const base::FilePath& backup) override {
    if (script_.copy_refused) {
      // Reported as a full disk, which leaves no way to keep the old file.
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    return FileReplacement::CopyAside(existing, backup);
  }

 private:
  const Script script_;
  base::FilePath* const taken_;
};

TEST_F(FileOperationsTest, AReplacementKeepsTheOldFileByACopyWithoutLinksAndNeverOverAnotherFile) {
  const struct {
    const char* label;
    ScriptedFileReplacement::Script script;
    bool replaced;
  } kCases[] = {
      {"links refused: a copy is kept", {true, false, false}, true},
      {"the backup name taken at the last moment", {false, false, true}, true},
      {"the backup name taken, links refused", {true, false, true}, true},
      {"neither a link nor a copy can be made", {true, true, false}, false},
  };
  for (const auto& test : kCases) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << test.label << (commit ? ", commit" : ", rollback"));
      const std::wstring before = Snapshot();
      base::FilePath taken;
      {
        Transaction transaction;
        auto replacement = std::make_unique<ScriptedFileReplacement>(
            Path(L"source.txt"), Path(L"target.txt"), test.script, &taken);
        const FileReplacement* raw = replacement.get();
        // When neither a link nor a copy is possible the replacement must fail instead of going
        // ahead without a backup.
        ASSERT_EQ(test.replaced, transaction.Execute(std::move(replacement)));
        if (test.replaced) {
          EXPECT_EQ("source", Contents(L"target.txt"));
          // The backup never ends up on the taken name and still holds the old target's contents.
          EXPECT_NE(taken, raw->backup_path());
          std::string kept;
          EXPECT_TRUE(base::ReadFileToString(raw->backup_path(), &kept));
          EXPECT_EQ("target", kept);
        }
        if (!commit) {
          transaction.Rollback();
          if (test.replaced) {
            ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
          }
        }
      }
      if (!taken.empty()) {
        std::string contents;
        EXPECT_TRUE(base::ReadFileToString(taken, &contents));
        EXPECT_EQ("someone else's", contents);
        ASSERT_TRUE(base::DeleteFile(taken));
      }
      // A failed replacement and a rollback both leave the folder as it was; the foreign file was
      // deleted above, so it does not affect the snapshot.
      if (!test.replaced || !commit) {
        EXPECT_EQ(before, Snapshot());
      } else {
        // After a commit only the target remains: the source was consumed and the backup removed.
        EXPECT_EQ(std::vector<std::wstring>({L"target.txt"}),
                  base::GetFileNamesInFolder(folder_.GetPath()));
        EXPECT_EQ("source", Contents(L"target.txt"));
        ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
        ASSERT_TRUE(base::WriteFile(Path(L"target.txt"), "target"));
      }
    }
  }
}

// Attributes are part of what a rollback brings back.
TEST_F(FileOperationsTest, ReadOnlyFilesComeBackWithTheirAttributes) {
  ASSERT_TRUE(base::WriteFile(Path(L"library.dll"), "code"));
  const struct {
    const char* label;
    const wchar_t* read_only;
    std::function<std::unique_ptr<Operation>()> make;
    // A replacement's own name is gone for good after a rollback too.
    bool source_consumed = false;
  } kCases[] = {
      {"delete", L"target.txt", [&] { return MakeFileDeletion(Path(L"target.txt"), false); }},
      {"delete a library not in use", L"library.dll",
       [&] { return MakeFileDeletion(Path(L"library.dll"), true); }},
      {"copy over", L"target.txt",
       [&] { return std::make_unique<FileCopy>(Path(L"source.txt"), Path(L"target.txt")); }},
      {"move over", L"target.txt",
       [&] { return std::make_unique<FileMove>(Path(L"source.txt"), Path(L"target.txt")); }},
      {"replace", L"target.txt",
       [&] { return std::make_unique<FileReplacement>(Path(L"source.txt"), Path(L"target.txt")); },
       true},
  };
  for (const auto& test : kCases) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << test.label << (commit ? ", commit" : ", rollback"));
      const base::FilePath read_only = Path(test.read_only);
      // Hidden is set along with read-only, so the snapshot also checks that attributes other than
      // read-only come back.
      ASSERT_TRUE(SetFileAttributesW(read_only.value().c_str(),
                                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
      const std::wstring before = Snapshot();
      {
        Transaction transaction;
        ASSERT_TRUE(transaction.Execute(test.make()));
        if (!commit) {
          transaction.Rollback();
          // As with a plain replacement, the source is gone for good after a rollback, so it is
          // rewritten before the comparison.
          if (test.source_consumed) {
            ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
          }
          EXPECT_EQ(before, Snapshot());
        }
      }
      if (commit) {
        EXPECT_EQ(std::wstring::npos, Snapshot().find(L".old")) << Snapshot();
        // Clears any read-only attribute left on the target so the rewrites below are not refused.
        SetFileAttributesW(Path(L"target.txt").value().c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(base::WriteFile(Path(L"source.txt"), "source"));
        ASSERT_TRUE(base::WriteFile(Path(L"target.txt"), "target"));
        ASSERT_TRUE(base::WriteFile(Path(L"library.dll"), "code"));
      }
      // After a rollback the file is back with its attributes, so they are cleared here and the
      // next iteration sets them afresh.
      SetFileAttributesW(read_only.value().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

// Stands for two rules of the platform that the platform under test does not follow: a file keeps
// its read-only attribute whatever is done to its access list (here taking it over clears the
// attribute), and a read-only file cannot be opened for writing.
class ReadOnlyKeepingFileDeletion : public FileDeletion {
 public:
  // Records the attribute at construction, before the operation has a chance to clear it.
  ReadOnlyKeepingFileDeletion(const base::FilePath& path, bool check_in_use)
      : FileDeletion(path, check_in_use),
        read_only_(GetFileAttributesW(path.value().c_str()) & FILE_ATTRIBUTE_READONLY) {}

 protected:
  // Puts the attribute back on the moved-aside file, as a platform that keeps it through the
  // rename would.
  bool MoveAside(const base::FilePath& from, const base::FilePath& to) override {
    if (!FileDeletion::MoveAside(from, to))
      return false;
    if (read_only_)
      SetFileAttributesW(to.value().c_str(),
                         GetFileAttributesW(to.value().c_str()) | FILE_ATTRIBUTE_READONLY);
    return true;
  }
  // Refuses read-only files the way the platform does, so the in-use check fails here unless the
  // deletion clears the attribute before opening the file.
  HANDLE OpenForWriting(const base::FilePath& path) override {
    if (GetFileAttributesW(path.value().c_str()) & FILE_ATTRIBUTE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return FileDeletion::OpenForWriting(path);
  }

 private:
  const bool read_only_;
};

// The in-use check opens the file for writing; a read-only attribute must not make a program that
// no process runs look like a running one.
TEST_F(FileOperationsTest, ReadOnlyProgramNotInUseIsDeleted) {
  for (const wchar_t* name : {L"program.exe", L"library.dll"}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (commit ? ", commit" : ", rollback"));
      ASSERT_TRUE(base::WriteFile(Path(name), "code"));
      // System is set along with read-only, so the restored attributes are checked beyond the
      // read-only flag.
      ASSERT_TRUE(SetFileAttributesW(Path(name).value().c_str(),
                                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
      const std::wstring before = Snapshot();
      {
        Transaction transaction;
        // Success here means the in-use check did not take the refusal caused by the read-only
        // attribute for a program that is running.
        EXPECT_TRUE(transaction.Execute(
            std::make_unique<ReadOnlyKeepingFileDeletion>(Path(name), true)));
        EXPECT_FALSE(base::PathExists(Path(name)));
        if (!commit) {
          transaction.Rollback();
          EXPECT_EQ(before, Snapshot());
        }
      }
      // The file is back only after a rollback, and in neither case is a ".old" file left over.
      EXPECT_EQ(!commit, base::PathExists(Path(name)));
      EXPECT_EQ(std::wstring::npos, Snapshot().find(L".old")) << Snapshot();
      SetFileAttributesW(Path(name).value().c_str(), FILE_ATTRIBUTE_NORMAL);
      base::DeleteFile(Path(name));
    }
  }
}

TEST_F(FileOperationsTest, FolderCreationRollbackRemovesOnlyEmptyCreatedLevels) {
  const std::wstring before = Snapshot();
  {
    Transaction transaction;
    ASSERT_TRUE(transaction.Execute(MakeFolderCreation(Path(L"x\\y\\z"))));
    EXPECT_TRUE(base::DirectoryExists(Path(L"x\\y\\z")));
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
  }
  Transaction transaction;
  ASSERT_TRUE(transaction.Execute(MakeFolderCreation(Path(L"x\\y\\z"))));
  // A file of someone else's keeps "y", and with it "x", in place; only the empty level "z" that
  // the creation made is removed.
  ASSERT_TRUE(base::WriteFile(Path(L"x\\y\\other.txt"), "not ours"));
  transaction.Rollback();
  EXPECT_FALSE(base::PathExists(Path(L"x\\y\\z")));
  EXPECT_TRUE(base::PathExists(Path(L"x\\y\\other.txt")));

  // An existing folder is not created and its rollback removes nothing.
  ASSERT_TRUE(transaction.Execute(MakeFolderCreation(Path(L"x\\y"))));
  // The folder is empty again before the rollback, yet it stays: the creation found it already
  // there and so has nothing to undo.
  ASSERT_TRUE(base::DeleteFile(Path(L"x\\y\\other.txt")));
  transaction.Rollback();
  EXPECT_TRUE(base::DirectoryExists(Path(L"x\\y")));
}

// A file that another program keeps open without sharing delete and write access.
TEST_F(FileOperationsTest, FileHeldOpenFailsAndTheTransactionRollsBack) {
  ASSERT_TRUE(base::WriteFile(Path(L"held.txt"), "held"));
  // Shares only reading, so any rename, deletion or write of the file by the operations is refused
  // while this handle is open.
  base::win::ScopedHandle held(CreateFileW(Path(L"held.txt").value().c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.is_valid());
  const std::wstring before = Snapshot();

  // Each of the four operations fails on the held file after a copy has created the folder
  // "fresh", so the rollback also has to remove work that succeeded.
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    Transaction transaction;
    ASSERT_TRUE(transaction.Execute(std::make_unique<FileCopy>(Path(L"source.txt"),
                                                               Path(L"fresh\\copy.txt"))));
    std::unique_ptr<Operation> failing;
    if (which == 0)
      failing = MakeFileDeletion(Path(L"held.txt"), false);
    else if (which == 1)
      failing = std::make_unique<FileCopy>(Path(L"source.txt"), Path(L"held.txt"));
    else if (which == 2)
      failing = std::make_unique<FileMove>(Path(L"held.txt"), Path(L"elsewhere.txt"));
    else
      failing = std::make_unique<FileReplacement>(Path(L"source.txt"), Path(L"held.txt"));
    EXPECT_FALSE(transaction.Execute(std::move(failing)));
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
  }
}

// Paths that climb out of their folder or reach the length limit are refused before anything is
// copied or moved; what was prepared for them is undone.
TEST_F(FileOperationsTest, CopyAndMoveRefuseParentReferencesAndOverLongPaths) {
  // The folder path comes to 241 characters when the temporary path has at most 200 (for example
  // 60 + 1 + 180), which is under MAX_PATH, while the file inside it comes to 276. The folder can
  // therefore be created before the target is refused, and that creation must be undone.
  const std::wstring long_folder(240 - std::min<size_t>(folder_.GetPath().value().size(), 200), L'f');
  ASSERT_TRUE(base::CreateDirectory(Path(L"sub")));
  const struct {
    const char* label;
    std::wstring source;
    std::wstring target;
  } kCases[] = {
      {"parent reference in the source", L"sub\\..\\source.txt", L"copy.txt"},
      {"parent reference in the target", L"source.txt", L"sub\\..\\copy.txt"},
      {"parent reference over an existing target", L"source.txt", L"sub\\..\\target.txt"},
      {"over-long target in a new folder", L"source.txt",
       long_folder + L"\\" + std::wstring(30, L'n') + L".txt"},
  };
  const std::wstring before = Snapshot();
  for (const auto& test_case : kCases) {
    for (Kind kind : {Kind::kCopy, Kind::kMove, Kind::kReplace}) {
      SCOPED_TRACE(testing::Message() << test_case.label
                                      << (kind == Kind::kCopy   ? " (copy)"
                                          : kind == Kind::kMove ? " (move)"
                                                                : " (replace)"));
      Transaction transaction;
      EXPECT_FALSE(transaction.Execute(
          MakeFileOperation(kind, Path(test_case.source), Path(test_case.target))));
      // Nothing was recorded, so there is nothing left to roll back.
      EXPECT_TRUE(transaction.empty());
      EXPECT_EQ(before, Snapshot());
      EXPECT_EQ("source", Contents(L"source.txt"));
      EXPECT_EQ("target", Contents(L"target.txt"));
    }
  }
}

// Copies of a helper program, started from the test folder and kept running.
class RunningImageTest : public FileOperationsTest {
 protected:
  // Copies the helper program beside the test executable into the test folder under each name and
  // starts each copy sleeping for a minute.
  void Start(std::initializer_list<const wchar_t*> names) {
    wchar_t self[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const base::FilePath helper = base::FilePath(self).DirName().Append(L"base_test_echo_args.exe");
    for (const wchar_t* name : names) {
      const base::FilePath image = Path(name);
      ASSERT_TRUE(base::CopyFile(helper, image));
      std::wstring command_line = L"\"" + image.value() + L"\" --sleep-ms=60000";
      STARTUPINFOW startup = {};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION info = {};
      ASSERT_TRUE(base::test::StartProcessW(image.value().c_str(), command_line.data(), nullptr,
                                            nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                            &startup, &info));
      // Only the process handle is needed, to check that the process is still running and to end
      // it.
      CloseHandle(info.hThread);
      processes_.emplace_back(info.hProcess);
    }
    // Running once the loader has mapped the image, which then cannot be opened for writing.
    for (const wchar_t* name : names) {
      const DWORD start = GetTickCount();
      for (;;) {
        base::win::ScopedHandle file(CreateFileW(Path(name).value().c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                     FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file.is_valid())
          break;
        file.Close();
        ASSERT_LT(GetTickCount() - start, 10000u) << "not started";
        Sleep(10);
      }
    }
    // A zero-length wait that times out means each process is still running after the poll.
    for (const auto& process : processes_)
      ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process.get(), 0));
  }
  // Ends every process and waits for it before the fixture removes the temporary folder, so the
  // images are no longer mapped when their files are deleted.
  void TearDown() override {
    for (const auto& process : processes_) {
      TerminateProcess(process.get(), 0);
      WaitForSingleObject(process.get(), 10000);
    }
  }

  std::vector<base::win::ScopedHandle> processes_;
};

TEST_F(RunningImageTest, RunningExecutableIsNotDeletedAndOverwritesRollBackCleanly) {
  Start({L"helper.exe"});
  // Its attributes are part of what must come back.
  ASSERT_TRUE(SetFileAttributesW(Path(L"helper.exe").value().c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const std::wstring before = Snapshot();
  {
    Transaction transaction;
    // Gives the transaction something to undo before the refused deletion, so the rollback is
    // tested with a recorded operation in place.
    ASSERT_TRUE(transaction.Execute(MakeFolderCreation(Path(L"made"))));
    EXPECT_FALSE(transaction.Execute(MakeFileDeletion(Path(L"helper.exe"), true)));
    EXPECT_TRUE(base::PathExists(Path(L"helper.exe")));
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
  }
  // Overwriting moves the running program aside first (Windows lets a running image be renamed);
  // whether or not that works here, the rollback must bring back the original.
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    Transaction transaction;
    std::unique_ptr<Operation> overwrite;
    if (move)
      overwrite = std::make_unique<FileMove>(Path(L"source.txt"), Path(L"helper.exe"));
    else
      overwrite = std::make_unique<FileCopy>(Path(L"source.txt"), Path(L"helper.exe"));
    // The result is ignored: whether the running image can be renamed aside depends on the
    // platform, and only the rollback's outcome is checked.
    transaction.Execute(std::move(overwrite));
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
  }
}

TEST_F(RunningImageTest, OnlyExecutablesAndLibrariesAreCheckedForUse) {
  Start({L"program.exe", L"library.DLL", L"image.bin", L"unchecked.exe"});
  const std::wstring before = Snapshot();
  const struct {
    const wchar_t* name;
    bool check_in_use;
    bool refused;
  } kCases[] = {
      {L"program.exe", true, true},
      {L"library.DLL", true, true},
      // A running image can be renamed; only the check refuses it.
      {L"image.bin", true, false},
      {L"unchecked.exe", false, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.name << (test.check_in_use ? " checked" : ""));
    Transaction transaction;
    EXPECT_EQ(!test.refused,
              transaction.Execute(MakeFileDeletion(Path(test.name), test.check_in_use)));
    EXPECT_EQ(test.refused, base::PathExists(Path(test.name)));
    // A refused deletion records nothing; a successful one is the one entry the rollback undoes.
    EXPECT_EQ(test.refused, transaction.empty());
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
  }
}

// The platform under test does not enforce file access lists; the refusal is injected at the
// rename that the deletion depends on.
class DeniedFileDeletion : public FileDeletion {
 public:
  using FileDeletion::FileDeletion;

 protected:
  // Every rename fails with access denied, so the deletion can never move the file aside.
  bool MoveAside(const base::FilePath&, const base::FilePath&) override {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
};

TEST_F(FileOperationsTest, DeniedDeletionFailsAndLeavesEverythingInPlace) {
  const std::wstring before = Snapshot();
  Transaction transaction;
  ASSERT_TRUE(transaction.Execute(MakeFolderCreation(Path(L"made"))));
  EXPECT_FALSE(
      transaction.Execute(std::make_unique<DeniedFileDeletion>(Path(L"target.txt"), true)));
  // Only the folder creation was recorded; the failed deletion added nothing.
  EXPECT_EQ(1u, transaction.size());
  transaction.Rollback();
  EXPECT_EQ(before, Snapshot());
}

}  // namespace
