#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_TRANSACTIONS_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_TRANSACTIONS_TEST_UTIL_H_

#include <windows.h>

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/transactions/operation.h"

namespace transactions_test {

// Everything below |key_path| in the view of |view|: per key its path, owner, group, DACL and label
// as SDDL, then each value's name, type and bytes. A key whose access list shuts the test out is
// read all the same through its owner rights (its descriptor is put back exactly afterwards); only
// keys of another owner that deny reading their descriptor show as unreadable.
std::wstring SnapshotRegistry(HKEY hive, const std::wstring& key_path, REGSAM view = 0);

// Puts a symbolic link at |link| that leads to the file or folder |target|: the system's own where
// it makes working ones, else a Unix one through the Unix side of a compatibility layer (Wine makes
// no working links itself but follows Unix ones). False when neither can be made.
bool PlantSymbolicLink(const base::FilePath& link, const base::FilePath& target);

// Everything below |folder|: names, attributes, and the bytes of files.
std::wstring SnapshotFolder(const base::FilePath& folder);

// |sddl| with every "{user}" replaced by the user's SID.
std::wstring WithUserSid(std::wstring sddl);

// Replaces the key's DACL (protected) by |dacl_sddl|, "{user}" standing for the user's SID.
bool SetKeyDacl(HKEY hive, const std::wstring& key_path, std::wstring dacl_sddl, REGSAM view = 0);
// Writes the owner, group and DACL that |sddl| names (those it leaves out stay), "{user}" standing
// for the user's SID.
bool SetKeyDescriptor(HKEY hive, const std::wstring& key_path, std::wstring sddl, REGSAM view = 0);
// Whether the test may read the key's descriptor: false for a key of another owner whose access
// list does not let the user read it.
bool CanReadKeyDescriptor(HKEY hive, const std::wstring& key_path, REGSAM view = 0);
// The key's DACL as SDDL ("" when it cannot be read).
std::wstring KeyDacl(HKEY hive, const std::wstring& key_path, REGSAM view = 0);
// The key's owner, group and DACL as SDDL ("" when they cannot be read).
std::wstring KeyDescriptor(HKEY hive, const std::wstring& key_path, REGSAM view = 0);

// Deletes |key_path| with its subtree, whatever their access lists say.
void ForceDeleteKeyTree(HKEY hive, const std::wstring& key_path, REGSAM view = 0);

bool WriteKeyValue(HKEY hive, const std::wstring& key_path, const std::wstring& name,
                   const std::wstring& text, REGSAM view = 0);
bool KeyExists(HKEY hive, const std::wstring& key_path, REGSAM view = 0);

// Runs the wrapped operation, then reports failure: the transaction must undo what it did.
class FailAfterExecute : public Operation {
 public:
  explicit FailAfterExecute(std::unique_ptr<Operation> inner) : inner_(std::move(inner)) {}
  bool Execute(Transaction* sub_operations) override {
    inner_->Execute(sub_operations);
    return false;
  }
  void Rollback() override { inner_->Rollback(); }

 private:
  std::unique_ptr<Operation> inner_;
};

// Fails without touching anything.
class FailingOperation : public Operation {
 public:
  bool Execute(Transaction*) override { return false; }
  void Rollback() override {}
};

}  // namespace transactions_test

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_TRANSACTIONS_TEST_UTIL_H_
