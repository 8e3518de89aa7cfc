#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/win/registry.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "gtest/gtest.h"

namespace {

using transactions_test::KeyDacl;
using transactions_test::KeyDescriptor;
using transactions_test::KeyExists;
using transactions_test::CanReadKeyDescriptor;
using transactions_test::SetKeyDacl;
using transactions_test::SetKeyDescriptor;
using transactions_test::SnapshotRegistry;
using transactions_test::WriteKeyValue;

// A test subtree of its own under HKCU (or HKLM for the view tests), removed afterwards whatever
// its access lists say.
class RegistryOperationsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = L"Software\\VarnuOpsTest" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(GetTickCount());
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, root_.c_str(), KEY_ALL_ACCESS));
  }
  void TearDown() override { transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, root_); }

  std::wstring Key(const std::wstring& relative) const { return root_ + L"\\" + relative; }
  std::wstring Snapshot() const { return SnapshotRegistry(HKEY_CURRENT_USER, root_); }

  std::wstring root_;
};

struct ValueChangeCase {
  const char* label;
  bool key_exists;
  bool value_exists;
  int32_t new_type;
  const wchar_t* value_name;
  bool changes_registry;
};

TEST_F(RegistryOperationsTest, ValueChangesAndTheirRollback) {
  const ValueChangeCase cases[] = {
      {"set a new value", true, false, REG_SZ, L"V", true},
      {"overwrite a text value with a number", true, true, REG_DWORD, L"V", true},
      {"set the default value", true, false, REG_EXPAND_SZ, L"", true},
      {"write binary bytes", true, true, REG_BINARY, L"V", true},
      {"delete an existing value", true, true, RegValueChange::kDeleteValue, L"V", true},
      {"delete a missing value", true, false, RegValueChange::kDeleteValue, L"V", false},
      {"delete under a missing key", false, false, RegValueChange::kDeleteValue, L"V", false},
      {"set under a missing key chain", false, false, REG_SZ, L"V", true},
  };
  const uint8_t data[] = {'d', 0, 'a', 0, 't', 0, 'a', 0, 0, 0};
  for (const ValueChangeCase& test : cases) {
    SCOPED_TRACE(test.label);
    const std::wstring key = Key(L"Case\\Missing\\Chain");
    if (test.key_exists) {
      base::win::RegKey created;
      ASSERT_EQ(ERROR_SUCCESS, created.Create(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS));
    }
    if (test.value_exists) {
      ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, key, test.value_name, L"before"));
    }
    const std::wstring before = Snapshot();

    Transaction transaction;
    ASSERT_TRUE(transaction.Execute(std::make_unique<RegValueChange>(
        HKEY_CURRENT_USER, key, test.value_name, data,
        test.new_type, test.new_type == RegValueChange::kDeleteValue ? 0 : sizeof(data), 0)));
    EXPECT_EQ(test.changes_registry, before != Snapshot());
    base::win::RegKey written;
    if (test.new_type != RegValueChange::kDeleteValue) {
      ASSERT_EQ(ERROR_SUCCESS, written.Open(HKEY_CURRENT_USER, key.c_str(), KEY_READ));
      DWORD type = 0;
      std::vector<uint8_t> bytes;
      ASSERT_EQ(ERROR_SUCCESS, written.ReadRawValue(test.value_name, &type, &bytes));
      EXPECT_EQ(static_cast<DWORD>(test.new_type), type);
      EXPECT_EQ(std::vector<uint8_t>(data, data + sizeof(data)), bytes);
    } else if (test.key_exists) {
      ASSERT_EQ(ERROR_SUCCESS, written.Open(HKEY_CURRENT_USER, key.c_str(), KEY_READ));
      EXPECT_FALSE(written.HasValue(test.value_name));
    } else {
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"Case")));
    }
    written.Close();

    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
    transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, Key(L"Case"));
  }
}

TEST_F(RegistryOperationsTest, NestedTakeoversOfOneKeyAreAllUndoneByTheCommit) {
  ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Locked"), L"V", L"before"));
  ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Locked"), L"D:P(A;;KR;;;{user})"));
  const std::wstring dacl = KeyDacl(HKEY_CURRENT_USER, Key(L"Locked"));
  {
    Transaction transaction;
    // The first widens the list for creating subkeys, the second on top of that for values.
    ASSERT_TRUE(
        transaction.Execute(MakeRegKeyCreation(HKEY_CURRENT_USER, Key(L"Locked\\Sub"), 0)));
    const std::wstring text = L"after";
    ASSERT_TRUE(transaction.Execute(std::make_unique<RegValueChange>(
        HKEY_CURRENT_USER, Key(L"Locked"), L"V", text.c_str(), REG_SZ,
        static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)), 0)));
    EXPECT_NE(dacl, KeyDacl(HKEY_CURRENT_USER, Key(L"Locked")));
  }
  EXPECT_EQ(dacl, KeyDacl(HKEY_CURRENT_USER, Key(L"Locked")));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Locked\\Sub")));
}

TEST_F(RegistryOperationsTest, KeyCreation) {
  // An existing key, even one the user cannot open, is left alone and never deleted.
  ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Closed"), L"V", L"keep"));
  ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Closed"), L"D:P"));
  const std::wstring before = Snapshot();
  for (const wchar_t* existing : {L"Closed", L""}) {
    Transaction transaction;
    const std::wstring path = *existing ? Key(existing) : root_;
    ASSERT_TRUE(transaction.Execute(MakeRegKeyCreation(HKEY_CURRENT_USER, path, 0)));
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
  }

  // No ancestor up to the hive: nothing is created at the top of the hive.
  Transaction transaction;
  EXPECT_FALSE(transaction.Execute(
      MakeRegKeyCreation(HKEY_CURRENT_USER, L"VarnuOpsTestNoSuchTop\\Below", 0)));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"VarnuOpsTestNoSuchTop"));

  // A new chain is removed from its highest created key down, also under a parent that lets the
  // user only read it, or that grants nothing beyond what its owner may always do (read and write
  // its access list), and also when the created keys got a list that only lets the user create
  // subkeys (as they inherit from such a parent the entry that the creation granted).
  for (const wchar_t* dacl : {L"D:P(A;;KR;;;{user})", L"D:P"}) {
    for (bool created_keys_closed : {false, true}) {
      SCOPED_TRACE(testing::Message() << dacl << (created_keys_closed ? " closed" : ""));
      ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Closed"), dacl));
      const std::wstring closed = Snapshot();
      ASSERT_TRUE(transaction.Execute(
          MakeRegKeyCreation(HKEY_CURRENT_USER, Key(L"Closed\\A\\B\\C"), 0)));
      EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Closed\\A\\B\\C")));
      if (created_keys_closed) {
        for (const wchar_t* created : {L"Closed\\A\\B\\C", L"Closed\\A\\B", L"Closed\\A"})
          ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(created), L"D:P(A;;CC;;;{user})"));
      }
      transaction.Rollback();
      EXPECT_EQ(closed, Snapshot());
    }
  }
}

// Several operations on one key or on a key and its parent, undone together: each undo must land
// on the key that exists at that moment (a rolled-back deletion brings back a new key).
enum class StepKind { kSetValue, kDeleteValue, kDeleteKey, kLockKey };
struct Step {
  StepKind kind;
  const wchar_t* key;
};
struct SameKeyCase {
  const char* label;
  std::vector<Step> steps;
};

TEST_F(RegistryOperationsTest, OperationsOnOneKeyRollBackTogether) {
  const SameKeyCase cases[] = {
      {"set a value, delete its key",
       {{StepKind::kSetValue, L"Target"}, {StepKind::kDeleteKey, L"Target"}}},
      {"set a value, delete the key's parent",
       {{StepKind::kSetValue, L"Target\\Inner"}, {StepKind::kDeleteKey, L"Target"}}},
      {"delete a value, delete its key",
       {{StepKind::kDeleteValue, L"Target"}, {StepKind::kDeleteKey, L"Target"}}},
      {"set a value under a new chain, delete the chain's top",
       {{StepKind::kSetValue, L"Target\\New\\Chain"}, {StepKind::kDeleteKey, L"Target\\New"}}},
      {"set a value twice, delete its key in between",
       {{StepKind::kSetValue, L"Target"},
        {StepKind::kDeleteKey, L"Target"},
        {StepKind::kSetValue, L"Target"}}},
      {"delete a key, set a value in its place",
       {{StepKind::kDeleteKey, L"Target"}, {StepKind::kSetValue, L"Target"}}},
      // The key's list shuts the user out by the time of the undo: access is taken again.
      {"set a value, the key is locked, delete its parent",
       {{StepKind::kSetValue, L"Target\\Inner"},
        {StepKind::kLockKey, L"Target\\Inner"},
        {StepKind::kDeleteKey, L"Target"}}},
  };
  const std::wstring text = L"changed";
  const uint32_t text_size = static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t));
  for (const SameKeyCase& test : cases) {
    for (bool locked : {false, true}) {
      SCOPED_TRACE(testing::Message() << test.label << (locked ? " (locked keys)" : ""));
      ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Target"), L"V", L"before"));
      ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Target"), L"Other", L"kept"));
      ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Target\\Inner"), L"V", L"inner"));
      if (locked) {
        // Value changes take these over for the time of the transaction, the deletion for good.
        ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Target\\Inner"), L"D:P(A;;KR;;;{user})"));
        ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Target"), L"D:P(A;;KR;;;{user})"));
      }
      const std::wstring before = Snapshot();

      // The test's own change of an access list is not the transaction's to undo: the rollback
      // must leave it in place, and then the test puts back what the key had before.
      const std::wstring kLock = L"D:P(A;;KR;;;{user})";
      std::vector<std::pair<std::wstring, std::wstring>> locked_keys;
      for (const Step& step : test.steps) {
        if (step.kind == StepKind::kLockKey)
          locked_keys.emplace_back(Key(step.key), KeyDescriptor(HKEY_CURRENT_USER, Key(step.key)));
      }
      Transaction transaction;
      for (const Step& step : test.steps) {
        const std::wstring key = Key(step.key);
        switch (step.kind) {
          case StepKind::kSetValue:
            ASSERT_TRUE(transaction.Execute(std::make_unique<RegValueChange>(
                HKEY_CURRENT_USER, key, L"V", text.c_str(), REG_SZ, text_size, 0)));
            break;
          case StepKind::kDeleteValue:
            ASSERT_TRUE(transaction.Execute(std::make_unique<RegValueChange>(
                HKEY_CURRENT_USER, key, L"V", nullptr, RegValueChange::kDeleteValue, 0, 0)));
            break;
          case StepKind::kDeleteKey:
            ASSERT_TRUE(
                transaction.Execute(std::make_unique<RegKeyDeletion>(HKEY_CURRENT_USER, key, 0)));
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
            break;
          case StepKind::kLockKey:
            ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, key, kLock));
            break;
        }
      }
      transaction.Rollback();
      for (const auto& [key, descriptor] : locked_keys) {
        EXPECT_EQ(transactions_test::WithUserSid(kLock), KeyDacl(HKEY_CURRENT_USER, key));
        ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, key, descriptor));
      }
      EXPECT_EQ(before, Snapshot());
      transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, Key(L"Target"));
    }
  }
}

class RegistryDeletionTest : public RegistryOperationsTest {
 protected:
  void SetUp() override {
    RegistryOperationsTest::SetUp();
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed"), L"Top", L"1"));
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, Key(L"Doomed").c_str(), KEY_ALL_ACCESS));
    const uint8_t bytes[] = {0, 1, 2, 3, 0xff};
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"Bytes", bytes, sizeof(bytes), REG_BINARY));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"Number", DWORD{42}));
    key.Close();
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed\\Child"), L"Inner", L"2"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed\\Child\\Leaf"), L"", L"3"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Doomed\\Sealed"), L"Hidden", L"4"));
    // The user may not delete (nor change the access list of) any of them; "Sealed" grants
    // nothing at all, not even reading its access list.
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Doomed\\Child\\Leaf"), L"D:P(A;;KR;;;{user})"));
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Doomed\\Child"),
                           L"D:P(D;;SD;;;{user})(A;;KA;;;{user})"));
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Doomed\\Sealed"), L"D:P"));
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Doomed"), L"D:P(A;;KR;;;{user})"));
  }
};

TEST_F(RegistryDeletionTest, DeniedKeyIsTakenOverDeletedAndRestoredWithItsAccessLists) {
  const std::wstring before = Snapshot();
  ASSERT_NE(std::wstring::npos, before.find(L"D:P(A;;KR;;;")) << before;

  Transaction transaction;
  auto deletion = std::make_unique<RegKeyDeletion>(HKEY_CURRENT_USER, Key(L"Doomed"), 0);
  RegKeyDeletion* saved = deletion.get();
  ASSERT_TRUE(transaction.Execute(std::move(deletion)));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"Doomed")));
  ASSERT_EQ(4u, saved->saved_keys().size());
  EXPECT_EQ(Key(L"Doomed"), saved->saved_keys()[0].key_path);
  EXPECT_EQ(Key(L"Doomed\\Child"), saved->saved_keys()[1].key_path);
  EXPECT_EQ(Key(L"Doomed\\Child\\Leaf"), saved->saved_keys()[2].key_path);

  transaction.Rollback();
  EXPECT_EQ(before, Snapshot());
}

TEST_F(RegistryDeletionTest, MissingKeyIsNothingToDo) {
  Transaction transaction;
  EXPECT_TRUE(transaction.Execute(
      std::make_unique<RegKeyDeletion>(HKEY_CURRENT_USER, Key(L"NoSuchKey"), 0)));
  transaction.Rollback();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"NoSuchKey")));
}

// The registry refuses to delete one key after its subkeys are gone (as it does when another
// process adds a subkey at that moment).
class RefusingKeyDeletion : public RegKeyDeletion {
 public:
  RefusingKeyDeletion(const std::wstring& key_path, std::wstring refused)
      : RegKeyDeletion(HKEY_CURRENT_USER, key_path, 0), refused_(std::move(refused)) {}

 protected:
  LONG DeleteEmptiedKey(const std::wstring& key_path) override {
    return key_path == refused_ ? ERROR_ACCESS_DENIED : RegKeyDeletion::DeleteEmptiedKey(key_path);
  }

 private:
  const std::wstring refused_;
};

TEST_F(RegistryDeletionTest, RefusedDeleteCallFailsAndEverythingComesBack) {
  const std::wstring before = Snapshot();
  for (const wchar_t* refused : {L"Doomed", L"Doomed\\Child", L"Doomed\\Child\\Leaf"}) {
    SCOPED_TRACE(testing::Message() << refused);
    Transaction transaction;
    EXPECT_FALSE(
        transaction.Execute(std::make_unique<RefusingKeyDeletion>(Key(L"Doomed"), Key(refused))));
    EXPECT_TRUE(transaction.empty());
    EXPECT_EQ(before, Snapshot());
  }
}

// Stands for the platform's rule that creating a key takes the right to create subkeys of its
// parent, which the platform under test does not check; deleting a key needs no right on its
// parent.
class ParentCheckingKeyDeletion : public RegKeyDeletion {
 public:
  explicit ParentCheckingKeyDeletion(const std::wstring& key_path)
      : RegKeyDeletion(HKEY_CURRENT_USER, key_path, 0) {}

 protected:
  LONG CreateSavedKey(const std::wstring& key_path, base::win::RegKey* key,
                      DWORD* disposition) override {
    if (!KeyExists(HKEY_CURRENT_USER, key_path)) {
      std::wstring parent;
      GetSecurityObjectName(HKEY_CURRENT_USER, key_path.substr(0, key_path.rfind(L'\\')), &parent);
      if (!HasAccess(parent, SE_REGISTRY_KEY, KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    }
    return RegKeyDeletion::CreateSavedKey(key_path, key, disposition);
  }
};

// The deleted keys come back also below a parent that lets the user delete its subkeys but not
// create them; the parent is given back its access list.
TEST_F(RegistryOperationsTest, DeletionUnderAParentThatRefusesNewSubkeysRollsBack) {
  for (const wchar_t* parent_dacl : {L"D:P(A;;KR;;;{user})", L"D:P"}) {
    SCOPED_TRACE(testing::Message() << parent_dacl);
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Parent\\Doomed"), L"V", L"1"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Parent\\Doomed\\Child"), L"W", L"2"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Parent\\Sibling"), L"S", L"3"));
    ASSERT_TRUE(SetKeyDacl(HKEY_CURRENT_USER, Key(L"Parent"), parent_dacl));
    const std::wstring before = Snapshot();

    Transaction transaction;
    ASSERT_TRUE(transaction.Execute(
        std::make_unique<ParentCheckingKeyDeletion>(Key(L"Parent\\Doomed"))));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"Parent\\Doomed")));
    transaction.Rollback();
    EXPECT_EQ(before, Snapshot());
    transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, Key(L"Parent"));
  }
}

// Keys of another owner that the user may read but not change (only take over, as an administrator
// may any key): the deletion takes them over for good, and its rollback brings back the
// descriptors they had, owner and protection included.
TEST_F(RegistryOperationsTest, DeletionRestoresTheDescriptorsOfAnotherOwnersKeys) {
  ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Foreign"), L"V", L"1"));
  ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Foreign\\Sub"), L"W", L"2"));
  ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, Key(L"Foreign\\Sub"),
                               L"O:SYG:SYD:(A;;KR;;;{user})(A;;WO;;;{user})(A;;KA;;;SY)"));
  ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, Key(L"Foreign"),
                               L"O:SYG:SYD:P(A;;KR;;;{user})(A;;WO;;;{user})(A;;KA;;;SY)"));
  const std::wstring before = Snapshot();
  ASSERT_NE(std::wstring::npos, before.find(L"O:SYG:SYD:P(")) << before;

  Transaction transaction;
  ASSERT_TRUE(transaction.Execute(
      std::make_unique<RegKeyDeletion>(HKEY_CURRENT_USER, Key(L"Foreign"), 0)));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"Foreign")));
  transaction.Rollback();
  EXPECT_EQ(before, Snapshot());
}

// A key of another owner that the user may read and take over but not change: value changes and
// key creation take it over only for the time of the transaction, owner included.
TEST_F(RegistryOperationsTest, TemporaryTakeoverGivesBackTheOwnerToo) {
  const std::wstring text = L"changed";
  const uint32_t text_size = static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t));
  for (bool commit : {false, true}) {
    for (bool creation : {false, true}) {
      SCOPED_TRACE(testing::Message() << (creation ? "key creation" : "value change")
                                      << (commit ? ", commit" : ", rollback"));
      ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Foreign"), L"V", L"1"));
      ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, Key(L"Foreign"),
                                   L"O:SYG:SYD:P(A;;KR;;;{user})(A;;WO;;;{user})(A;;KA;;;SY)"));
      const std::wstring descriptor = KeyDescriptor(HKEY_CURRENT_USER, Key(L"Foreign"));
      {
        Transaction transaction;
        if (creation) {
          ASSERT_TRUE(transaction.Execute(
              MakeRegKeyCreation(HKEY_CURRENT_USER, Key(L"Foreign\\Made"), 0)));
        } else {
          ASSERT_TRUE(transaction.Execute(std::make_unique<RegValueChange>(
              HKEY_CURRENT_USER, Key(L"Foreign"), L"V", text.c_str(), REG_SZ, text_size, 0)));
        }
        if (!commit)
          transaction.Rollback();
      }
      EXPECT_EQ(descriptor, KeyDescriptor(HKEY_CURRENT_USER, Key(L"Foreign")));
      transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, Key(L"Foreign"));
    }
  }
}

// Stands for the backup privilege while it lives (the platform under test does not honour it):
// answers every key with the descriptor the test gave it, or, with none given, refuses like a user
// who does not hold the privilege.
class ScopedBackupPrivilege {
 public:
  explicit ScopedBackupPrivilege(const std::wstring& sddl) {
    descriptor_ = transactions_test::WithUserSid(sddl);
    SetBackupSecurityReaderForTesting(&Read);
  }
  ~ScopedBackupPrivilege() {
    SetBackupSecurityReaderForTesting(nullptr);
    descriptor_.clear();
  }

 private:
  static LONG Read(HKEY, const std::wstring&, REGSAM, SECURITY_INFORMATION,
                   std::vector<uint8_t>* descriptor) {
    if (descriptor_.empty())
      return ERROR_PRIVILEGE_NOT_HELD;
    PSECURITY_DESCRIPTOR raw = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_.c_str(), SDDL_REVISION_1,
                                                              &raw, &size)) {
      return static_cast<LONG>(GetLastError());
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(raw);
    descriptor->assign(bytes, bytes + size);
    LocalFree(raw);
    return ERROR_SUCCESS;
  }

  static inline std::wstring descriptor_;
};

// A key of another owner that does not even let the user read its descriptor (only take it over,
// as an administrator may any key): its owner is read through the backup privilege before the
// temporary takeover and given back with the access list; without the privilege the key is not
// taken over at all, as its owner could not be given back.
TEST_F(RegistryOperationsTest, TemporaryTakeoverOfAKeyWhoseOwnerOnlyTheBackupPrivilegeReads) {
  const wchar_t kHidden[] = L"O:SYG:SYD:P(A;;WO;;;{user})(A;;KA;;;SY)";
  const std::wstring text = L"changed";
  const uint32_t text_size = static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t));
  for (bool privilege : {true, false}) {
    for (bool commit : {false, true}) {
      for (bool creation : {false, true}) {
        SCOPED_TRACE(testing::Message() << (creation ? "key creation" : "value change")
                                        << (commit ? ", commit" : ", rollback")
                                        << (privilege ? "" : ", no backup privilege"));
        // "Twin" is never touched and shows what "Hidden" must look like afterwards, holding the
        // value a committed change leaves.
        const bool changed = privilege && commit;
        ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Hidden"), L"V", L"1"));
        ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, Key(L"Twin"), L"V",
                                  changed && !creation ? text : L"1"));
        for (const wchar_t* name : {L"Hidden", L"Twin"})
          ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, Key(name), kHidden));
        ASSERT_FALSE(CanReadKeyDescriptor(HKEY_CURRENT_USER, Key(L"Hidden")));
        {
          ScopedBackupPrivilege backup(privilege ? kHidden : L"");
          Transaction transaction;
          std::unique_ptr<Operation> operation;
          if (creation) {
            operation = MakeRegKeyCreation(HKEY_CURRENT_USER, Key(L"Hidden\\Made"), 0);
          } else {
            operation = std::make_unique<RegValueChange>(HKEY_CURRENT_USER, Key(L"Hidden"), L"V",
                                                         text.c_str(), REG_SZ, text_size, 0);
          }
          EXPECT_EQ(privilege, transaction.Execute(std::move(operation)));
          if (!commit)
            transaction.Rollback();
        }
        // Owned by the other owner again (the user would be able to read the descriptor of a key
        // it owns)...
        EXPECT_FALSE(CanReadKeyDescriptor(HKEY_CURRENT_USER, Key(L"Hidden")));
        // ... and, once both keys are taken over alike to look inside, the same as the twin.
        for (const wchar_t* name : {L"Hidden", L"Twin"}) {
          std::wstring object_name;
          GetSecurityObjectName(HKEY_CURRENT_USER, Key(name), &object_name);
          ASSERT_TRUE(TakeOwnership(object_name, SE_REGISTRY_KEY));
        }
        if (changed && creation) {
          EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Hidden\\Made")));
          transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, Key(L"Hidden\\Made"));
        }
        EXPECT_EQ(SnapshotRegistry(HKEY_CURRENT_USER, Key(L"Twin")),
                  SnapshotRegistry(HKEY_CURRENT_USER, Key(L"Hidden")));
        for (const wchar_t* name : {L"Hidden", L"Twin"})
          transactions_test::ForceDeleteKeyTree(HKEY_CURRENT_USER, Key(name));
      }
    }
  }
}

// Stands for the backup privilege, which reads any key's descriptor without changing it (the
// platform under test does not honour it): answers with the descriptors the test gave the keys, or
// refuses like a user who does not hold the privilege.
class BackupReadingKeyDeletion : public RegKeyDeletion {
 public:
  BackupReadingKeyDeletion(const std::wstring& key_path, std::wstring descriptor)
      : RegKeyDeletion(HKEY_CURRENT_USER, key_path, 0),
        descriptor_(transactions_test::WithUserSid(std::move(descriptor))) {}

 protected:
  LONG ReadDescriptorWithBackupPrivilege(const std::wstring& /*key_path*/,
                                         std::vector<uint8_t>* descriptor) override {
    if (descriptor_.empty())
      return ERROR_PRIVILEGE_NOT_HELD;
    PSECURITY_DESCRIPTOR raw = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_.c_str(), SDDL_REVISION_1, &raw,
                                                              &size)) {
      return static_cast<LONG>(GetLastError());
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(raw);
    descriptor->assign(bytes, bytes + size);
    LocalFree(raw);
    return ERROR_SUCCESS;
  }

 private:
  const std::wstring descriptor_;
};

TEST_F(RegistryOperationsTest, DeletionOfAKeyWhoseDescriptorOnlyTheBackupPrivilegeReads) {
  // Two identical keys of another owner that shut the user out (except for taking them over, as an
  // administrator may any key); "Twin" is never touched and shows what "Hidden" must look like
  // after the rollback.
  const wchar_t kHidden[] = L"O:SYG:SYD:P(A;;WO;;;{user})(A;;KA;;;SY)";
  for (const wchar_t* name : {L"Hidden", L"Twin"}) {
    const std::wstring key = Key(name);
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, key, L"V", L"1"));
    ASSERT_TRUE(WriteKeyValue(HKEY_CURRENT_USER, key + L"\\Sub", L"W", L"2"));
    ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, key + L"\\Sub", kHidden));
    ASSERT_TRUE(SetKeyDescriptor(HKEY_CURRENT_USER, key, kHidden));
  }
  ASSERT_FALSE(CanReadKeyDescriptor(HKEY_CURRENT_USER, Key(L"Hidden")));

  // Without the privilege nothing may be taken over before the descriptor is saved: the deletion
  // fails and the key still belongs to its owner.
  {
    Transaction transaction;
    EXPECT_FALSE(transaction.Execute(
        std::make_unique<BackupReadingKeyDeletion>(Key(L"Hidden"), L"")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Hidden")));
    EXPECT_FALSE(CanReadKeyDescriptor(HKEY_CURRENT_USER, Key(L"Hidden")));
  }

  Transaction transaction;
  ASSERT_TRUE(transaction.Execute(
      std::make_unique<BackupReadingKeyDeletion>(Key(L"Hidden"), kHidden)));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"Hidden")));
  transaction.Rollback();
  // Owned by the other owner again (the user would be able to read the descriptor of a key it
  // owns)...
  EXPECT_FALSE(CanReadKeyDescriptor(HKEY_CURRENT_USER, Key(L"Hidden")));
  EXPECT_FALSE(CanReadKeyDescriptor(HKEY_CURRENT_USER, Key(L"Hidden\\Sub")));
  // ... and, once both keys are taken over alike to look inside, the same as the twin.
  for (const wchar_t* name : {L"Hidden", L"Hidden\\Sub", L"Twin", L"Twin\\Sub"}) {
    std::wstring object_name;
    GetSecurityObjectName(HKEY_CURRENT_USER, Key(name), &object_name);
    ASSERT_TRUE(TakeOwnership(object_name, SE_REGISTRY_KEY));
  }
  const std::wstring twin = SnapshotRegistry(HKEY_CURRENT_USER, Key(L"Twin"));
  ASSERT_NE(std::wstring::npos, twin.find(L"value [V]")) << twin;
  EXPECT_EQ(twin, SnapshotRegistry(HKEY_CURRENT_USER, Key(L"Hidden")));
}

// HKLM\Software has a 32-bit and a 64-bit view; the extra access flags pick one.
class RegistryViewTest : public testing::Test {
 protected:
  void SetUp() override {
    key_ = L"Software\\VarnuOpsTest" + std::to_wstring(GetCurrentProcessId()) + L"View";
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
      ASSERT_TRUE(WriteKeyValue(HKEY_LOCAL_MACHINE, key_, L"View", std::to_wstring(view), view));
  }
  void TearDown() override {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
      transactions_test::ForceDeleteKeyTree(HKEY_LOCAL_MACHINE, key_, view);
  }
  std::wstring Snapshot(REGSAM view) const { return SnapshotRegistry(HKEY_LOCAL_MACHINE, key_, view); }

  std::wstring key_;
};

TEST_F(RegistryViewTest, OperationsTouchOnlyTheirView) {
  for (REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
    const REGSAM other = view == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    SCOPED_TRACE(testing::Message() << "view " << view);
    const std::wstring before = Snapshot(view);
    const std::wstring other_before = Snapshot(other);
    ASSERT_NE(before, other_before);

    Transaction transaction;
    const DWORD number = 1;
    ASSERT_TRUE(transaction.Execute(std::make_unique<RegValueChange>(
        HKEY_LOCAL_MACHINE, key_ + L"\\New\\Chain", L"N", &number, REG_DWORD, sizeof(number), view)));
    ASSERT_TRUE(transaction.Execute(MakeRegKeyCreation(HKEY_LOCAL_MACHINE, key_ + L"\\Made", view)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key_ + L"\\New\\Chain", view));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_ + L"\\New", other));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_ + L"\\Made", other));
    ASSERT_TRUE(
        transaction.Execute(std::make_unique<RegKeyDeletion>(HKEY_LOCAL_MACHINE, key_, view)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_, view));
    EXPECT_EQ(other_before, Snapshot(other));

    transaction.Rollback();
    EXPECT_EQ(before, Snapshot(view));
    EXPECT_EQ(other_before, Snapshot(other));
  }
}

}  // namespace
