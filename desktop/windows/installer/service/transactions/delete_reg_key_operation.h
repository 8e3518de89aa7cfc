#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_REG_KEY_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_REG_KEY_OPERATION_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/win/registry.h"
#include "desktop/windows/installer/service/transactions/operation.h"

struct SavedRegistryValue {
  std::wstring name;
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};

struct SavedRegistryKey {
  std::wstring key_path;  // relative to the hive
  // Owner, group, DACL and label as the key had them before any access was taken over
  // (self-relative).
  std::vector<uint8_t> security_descriptor;
  std::vector<SavedRegistryValue> values;
};

// Deletes a registry key with its whole subtree, saving every key (parents before their subkeys)
// for Rollback. Access lists that deny the deletion are taken over permanently; the saved
// descriptors (owner, group, access list with its protection, label) are read before that, and
// Rollback puts them back exactly. A key whose descriptor cannot be read as it is is not deleted.
class RegKeyDeletion : public Operation {
 public:
  RegKeyDeletion(HKEY hive, const std::wstring& key_path, REGSAM extra_access);
  ~RegKeyDeletion() override;

  bool Execute(Transaction* sub_operations) override;
  // Recreates the deleted keys with their values and puts back the saved access lists, also on keys
  // that a deletion stopped half-way left in place. A parent that does not let the user create
  // subkeys is taken over for that while and then given back its access list.
  void Rollback() override;

  const std::vector<SavedRegistryKey>& saved_keys() const { return saved_keys_; }

 protected:
  // The one call that removes a key once its subkeys are gone (RegDeleteKeyEx in the operation's
  // view). A seam for tests that need a deletion the registry refuses.
  virtual LONG DeleteEmptiedKey(const std::wstring& key_path);
  // Creates (or opens, when it is there) a saved key for Rollback, with every right. A seam for
  // tests that need the platform's check of the parent's right to create subkeys.
  virtual LONG CreateSavedKey(const std::wstring& key_path, base::win::RegKey* key,
                              DWORD* disposition);
  // Reads the whole descriptor of a key whose access list does not let the user read it, without
  // changing the key: the backup privilege opens any key for that. A seam for tests, as not every
  // platform honours the privilege.
  virtual LONG ReadDescriptorWithBackupPrivilege(const std::wstring& key_path,
                                                 std::vector<uint8_t>* descriptor);

 private:
  bool DeleteAndSaveRecursive(const std::wstring& key_path, const std::wstring& object_name);
  bool ReadSecurityDescriptor(const std::wstring& key_path, const std::wstring& object_name,
                              std::vector<uint8_t>* descriptor);

  const std::wstring key_path_;
  const HKEY hive_;
  std::vector<SavedRegistryKey> saved_keys_;
  const REGSAM extra_access_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_REG_KEY_OPERATION_H_
