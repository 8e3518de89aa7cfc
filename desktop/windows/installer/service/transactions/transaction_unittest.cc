/*
 * Checks Transaction's ordering rules with operations that log Execute, Rollback and destruction
 * to a shared journal. It then runs a real sequence of registry and file operations against a
 * process-specific key under HKEY_CURRENT_USER and a temporary folder. Those mixed tests compare
 * text snapshots of the key subtree and the folder to check two things: that a commit leaves every
 * change in place, and that the owner's Rollback restores both exactly after a failure forced at
 * each position in turn.
 */
#include "desktop/windows/installer/service/transactions/transaction.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "gtest/gtest.h"

namespace {

using transactions_test::FailAfterExecute;
using transactions_test::FailingOperation;

// Records Execute, Rollback and destruction in a shared journal; can run a preparatory operation.
class RecordingOperation : public Operation {
 public:
  // |succeeds| sets Execute's result once any preparation has run. |preparation| is moved out on
  // the first Execute, so it is handed to a sub-transaction at most once.
  RecordingOperation(std::string name, std::vector<std::string>* journal, bool succeeds = true,
                     std::unique_ptr<Operation> preparation = nullptr)
      : name_(std::move(name)),
        journal_(journal),
        succeeds_(succeeds),
        preparation_(std::move(preparation)) {}
  // The journal must outlive the operation; in the fixture it is a member, so it outlives every
  // transaction that is local to a test body.
  ~RecordingOperation() override { journal_->push_back("destroy " + name_); }

  // The operation logs itself before running its preparation, so the journal names it first,
  // although the transaction stores the preparation ahead of it. A failed preparation makes this
  // operation fail whatever |succeeds| says.
  bool Execute(Transaction* sub_operations) override {
    journal_->push_back("execute " + name_);
    if (preparation_ && !sub_operations->Execute(std::move(preparation_)))
      return false;
    return succeeds_;
  }
  void Rollback() override { journal_->push_back("rollback " + name_); }

 private:
  const std::string name_;
  std::vector<std::string>* journal_;
  const bool succeeds_;
  std::unique_ptr<Operation> preparation_;
};

class TransactionOrderTest : public testing::Test {
 protected:
  std::unique_ptr<Operation> Op(const std::string& name, bool succeeds = true,
                                std::unique_ptr<Operation> preparation = nullptr) {
    return std::make_unique<RecordingOperation>(name, &journal_, succeeds, std::move(preparation));
  }
  std::vector<std::string> journal_;
};

// Stored order is a, b-prep, b, c, so walking backwards undoes and then destroys c, b, b-prep, a.
// Every undo happens before any destruction.
TEST_F(TransactionOrderTest, RollbackUndoesNewestFirstOnceAndEmpties) {
  Transaction transaction;
  ASSERT_TRUE(transaction.Execute(Op("a")));
  ASSERT_TRUE(transaction.Execute(Op("b", true, Op("b-prep"))));
  ASSERT_TRUE(transaction.Execute(Op("c")));
  EXPECT_EQ(4u, transaction.size());
  // Dropping the execute lines leaves only what Rollback itself writes.
  journal_.clear();

  transaction.Rollback();
  EXPECT_EQ((std::vector<std::string>{"rollback c", "rollback b", "rollback b-prep", "rollback a",
                                      "destroy c", "destroy b", "destroy b-prep", "destroy a"}),
            journal_);
  EXPECT_TRUE(transaction.empty());

  journal_.clear();
  transaction.Rollback();
  EXPECT_TRUE(journal_.empty());
}

TEST_F(TransactionOrderTest, DestructionCommitsWithoutRollback) {
  {
    Transaction transaction;
    ASSERT_TRUE(transaction.Execute(Op("a")));
    ASSERT_TRUE(transaction.Execute(Op("b")));
    journal_.clear();
  }
  // Leaving the scope destroys newest first and writes no rollback lines, because a commit undoes
  // nothing.
  EXPECT_EQ((std::vector<std::string>{"destroy b", "destroy a"}), journal_);
}

TEST_F(TransactionOrderTest, FailedOperationIsUndoneWithItsPreparationsAndNotKept) {
  Transaction transaction;
  ASSERT_TRUE(transaction.Execute(Op("a")));
  journal_.clear();

  // Trace: b logs, runs b-prep into its sub-transaction, then returns false. Execute rolls back b,
  // then the sub-transaction (b-prep). It destroys b through reset, then b-prep, and a stays the
  // only stored operation.
  EXPECT_FALSE(transaction.Execute(Op("b", false, Op("b-prep"))));
  EXPECT_EQ((std::vector<std::string>{"execute b", "execute b-prep", "rollback b",
                                      "rollback b-prep", "destroy b", "destroy b-prep"}),
            journal_);
  EXPECT_EQ(1u, transaction.size());

  // The operation after the failure never ran, so the owner's rollback does not see it either.
  journal_.clear();
  transaction.Rollback();
  EXPECT_EQ((std::vector<std::string>{"rollback a", "destroy a"}), journal_);
}

TEST_F(TransactionOrderTest, FailedPreparationFailsTheOperation) {
  Transaction transaction;
  // Here b-prep fails inside b's sub-transaction, which undoes and destroys it at once. b then
  // returns false and the outer Execute undoes and destroys b, so b-prep's lines come before b's.
  EXPECT_FALSE(transaction.Execute(Op("b", true, Op("b-prep", false))));
  EXPECT_EQ((std::vector<std::string>{"execute b", "execute b-prep", "rollback b-prep",
                                      "destroy b-prep", "rollback b", "destroy b"}),
            journal_);
  EXPECT_TRUE(transaction.empty());
}

// After Absorb, outer holds a, b-prep, b; c is then executed into outer. inner is empty when its
// scope ends, so its destructor destroys nothing.
TEST_F(TransactionOrderTest, AnAbsorbedChangeSetIsUndoneAndCommittedWithTheOneThatTookIt) {
  Transaction outer;
  ASSERT_TRUE(outer.Execute(Op("a")));
  {
    Transaction inner;
    ASSERT_TRUE(inner.Execute(Op("b", true, Op("b-prep"))));
    outer.Absorb(&inner);
    EXPECT_TRUE(inner.empty());
    ASSERT_TRUE(outer.Execute(Op("c")));
    journal_.clear();
  }
  // The inner transaction's end committed nothing.
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(4u, outer.size());
  outer.Rollback();
  EXPECT_EQ((std::vector<std::string>{"rollback c", "rollback b", "rollback b-prep", "rollback a",
                                      "destroy c", "destroy b", "destroy b-prep", "destroy a"}),
            journal_);
}

TEST_F(TransactionOrderTest, NullOperationFails) {
  Transaction transaction;
  EXPECT_FALSE(transaction.Execute(nullptr));
  EXPECT_TRUE(transaction.empty());
}

// One transaction of registry and file changes; a failure is forced at every position in turn, and
// the owner's rollback must leave the registry subtree (with its access lists) and the folder as
// they were.
class MixedTransactionTest : public testing::Test {
 protected:
  // The process id in the key name gives concurrent test processes separate subtrees. SetUp runs
  // once per test, so the failure loop below reuses this one fixture for every run.
  void SetUp() override {
    root_ = L"Software\\VarnuOpsTest" + std::to_wstring(GetCurrentProcessId()) + L"\\Mixed";
    ASSERT_TRUE(folder_.CreateUniqueTempDir());
    BuildFixture();
  }
  void TearDown() override {
    // Deleting the parent of root_ also removes the process-specific key that SetUp created above
    // Mixed.
    transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, ParentKeyPath());
  }

  // Drops the last element of root_: A\\B\\Mixed gives A\\B.
  std::wstring ParentKeyPath() const { return root_.substr(0, root_.rfind(L'\\')); }
  std::wstring Key(const std::wstring& relative) const { return root_ + L"\\" + relative; }
  base::FilePath File(const std::wstring& relative) const {
    return folder_.GetPath().Append(relative);
  }

  void BuildFixture() {
    using transactions_test::SetKeyDacl;
    using transactions_test::WriteKeyValue;
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Values"), L"Name", L"old"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Values"), L"Gone", L"remove me"));
    // An empty name writes the key's default value.
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Locked"), L"", L"default"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed"), L"Top", L"1"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed\\Child"), L"Inner", L"2"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed\\Child\\Leaf"), L"Deep", L"3"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed\\Sibling"), L"S", L"4"));
    // The user may read but not change these: value changes and key creation take them over for
    // the time of the transaction, the deletion for good.
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Values"), L"D:P(A;;KR;;;{user})"));
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Locked"), L"D:P(A;;KR;;;{user})"));
    // Child denies the user standard delete on itself while allowing all key access, and Leaf
    // below it is read-only. Deleting the Doomed tree therefore has to get past both.
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Doomed\\Child"),
                           L"D:P(D;;SD;;;{user})(A;;KA;;;{user})"));
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Doomed\\Child\\Leaf"), L"D:P(A;;KR;;;{user})"));

    ASSERT_TRUE(base::WriteFile(File(L"source.txt"), "new contents"));
    ASSERT_TRUE(base::WriteFile(File(L"existing.txt"), "old contents"));
    ASSERT_TRUE(base::WriteFile(File(L"movable.txt"), "moving"));
    ASSERT_TRUE(base::WriteFile(File(L"victim.txt"), "delete me"));
    // The snapshot records attributes, so the hidden flag must come back when the deletion is
    // rolled back.
    ASSERT_TRUE(SetFileAttributesW(File(L"victim.txt").value().c_str(), FILE_ATTRIBUTE_HIDDEN));
  }

  // The operations of the transaction, in order.
  std::vector<std::function<std::unique_ptr<Operation>()>> Operations() {
    const std::wstring new_value = L"new";
    const auto bytes = [](const std::wstring& text) {
      // A REG_SZ size counts the terminating null: L"new" has 3 characters, giving (3 + 1) * 2 = 8
      // bytes with the two-byte wchar_t of Windows.
      return static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t));
    };
    return {
        [=, this] {
          return std::make_unique<RegValueChange>(HKEY_CURRENT_USER, Key(L"Values"), L"Name",
                                                  new_value.c_str(), REG_SZ, bytes(new_value), 0);
        },
        [=, this] {
          const DWORD number = 7;
          // Neither New nor New\\Deep exists in the fixture.
          return std::make_unique<RegValueChange>(HKEY_CURRENT_USER, Key(L"New\\Deep"), L"Number",
                                                  &number, REG_DWORD, sizeof(number), 0);
        },
        [=, this] {
          // kDeleteValue passes no data and size 0; it targets the Gone value written by
          // BuildFixture.
          return std::make_unique<RegValueChange>(HKEY_CURRENT_USER, Key(L"Values"), L"Gone",
                                                  nullptr, RegValueChange::kDeleteValue, 0, 0);
        },
        [=, this] { return MakeRegKeyCreation(HKEY_CURRENT_USER, Key(L"Locked\\Created\\Sub"), 0); },
        [=, this] { return std::make_unique<RegKeyDeletion>(HKEY_CURRENT_USER, Key(L"Doomed"), 0); },
        [=, this] { return std::make_unique<FileCopy>(File(L"source.txt"), File(L"existing.txt")); },
        [=, this] {
          // The destination folders newdir and deeper do not exist in the fixture.
          return std::make_unique<FileMove>(File(L"movable.txt"),
                                            File(L"newdir\\deeper\\moved.txt"));
        },
        [=, this] { return MakeFileDeletion(File(L"victim.txt"), true); },
        [=, this] { return MakeFolderCreation(File(L"made\\a\\b")); },
    };
  }

  std::wstring RegistrySnapshot() const {
    return transactions_test::SnapshotRegistry(HKEY_CURRENT_USER, root_);
  }
  std::wstring FolderSnapshot() const { return transactions_test::SnapshotFolder(folder_.GetPath()); }

  // Software-relative path of the fixture key; set in SetUp before any helper builds a key path
  // from it.
  std::wstring root_;
  // Holds the unique temporary folder that the file operations work in.
  base::ScopedTempDir folder_;
};

TEST_F(MixedTransactionTest, EveryOperationChangesSomethingAndCommitKeepsIt) {
  const std::wstring registry_before = RegistrySnapshot();
  const std::wstring folder_before = FolderSnapshot();
  const std::wstring values_dacl = transactions_test::KeyDacl(HKEY_CURRENT_USER, Key(L"Values"));
  {
    Transaction transaction;
    std::wstring registry = registry_before;
    std::wstring folder = folder_before;
    for (auto& make : Operations()) {
      ASSERT_TRUE(transaction.Execute(make()));
      const std::wstring registry_now = RegistrySnapshot();
      const std::wstring folder_now = FolderSnapshot();
      // On failure the message streams size(), the count of stored operations with preparations
      // included.
      EXPECT_TRUE(registry_now != registry || folder_now != folder) << transaction.size();
      registry = registry_now;
      folder = folder_now;
    }
  }
  EXPECT_FALSE(transactions_test::KeyExists(HKEY_CURRENT_USER, Key(L"Doomed")));
  EXPECT_TRUE(transactions_test::KeyExists(HKEY_CURRENT_USER, Key(L"Locked\\Created\\Sub")));
  // The temporary takeovers are undone by the commit.
  EXPECT_EQ(values_dacl, transactions_test::KeyDacl(HKEY_CURRENT_USER, Key(L"Values")));
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(File(L"existing.txt"), &contents));
  EXPECT_EQ("new contents", contents);
  EXPECT_TRUE(base::PathExists(File(L"newdir\\deeper\\moved.txt")));
  EXPECT_FALSE(base::PathExists(File(L"victim.txt")));
  EXPECT_TRUE(base::DirectoryExists(File(L"made\\a\\b")));
  // Nothing moved aside is left behind.
  EXPECT_EQ(std::wstring::npos, FolderSnapshot().find(L".old"));
}

// The first wraps a real operation so its work is done before failure is reported; the second
// fails without touching anything.
enum class Failure { kOperationAtPositionDoesItsWorkThenFails, kFailingOperationAtPosition };

// Operations() has 9 entries, so positions run 0 to 9. Position 9 has no operation to wrap and is
// skipped for the first kind, giving 9 + 10 = 19 runs.
TEST_F(MixedTransactionTest, FailureAtEveryPositionRollsEverythingBack) {
  const std::wstring registry_before = RegistrySnapshot();
  const std::wstring folder_before = FolderSnapshot();
  const size_t count = Operations().size();
  for (Failure failure :
       {Failure::kOperationAtPositionDoesItsWorkThenFails, Failure::kFailingOperationAtPosition}) {
    for (size_t position = 0; position <= count; ++position) {
      if (failure == Failure::kOperationAtPositionDoesItsWorkThenFails && position == count)
        continue;
      SCOPED_TRACE(testing::Message() << "position " << position << " failure "
                                      << static_cast<int>(failure));
      // Each run gets fresh operations from new factories. The fixture itself is shared, so each
      // run starts from the state the previous run's rollback left.
      auto operations = Operations();
      Transaction transaction;
      for (size_t i = 0; i < position; ++i)
        ASSERT_TRUE(transaction.Execute(operations[i]()));
      std::unique_ptr<Operation> failing;
      if (failure == Failure::kFailingOperationAtPosition)
        failing = std::make_unique<FailingOperation>();
      else
        failing = std::make_unique<FailAfterExecute>(operations[position]());
      EXPECT_FALSE(transaction.Execute(std::move(failing)));
      // Rollback of the operations that succeeded before the failing one must bring both snapshots
      // back to the pre-test text.
      transaction.Rollback();
      EXPECT_EQ(registry_before, RegistrySnapshot());
      EXPECT_EQ(folder_before, FolderSnapshot());
    }
  }
}

}  // namespace
