#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_OPERATION_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_OPERATION_UTIL_H_

#include <windows.h>
#include <accctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/windows/installer/service/security_utils.h"

// What the registry operations share.

// SE_REGISTRY_WOW64_32KEY when |extra_access| is exactly KEY_WOW64_32KEY, else SE_REGISTRY_KEY.
SE_OBJECT_TYPE RegistrySecurityObjectType(REGSAM extra_access);

// The hive handle for log lines, "0x80000001" and the like.
std::string HiveText(HKEY hive);

// The key path without its last component; empty when |key_path| has a single component.
std::wstring ParentKeyPath(const std::wstring& key_path);

// Deletes |key_path| with its subtree in the view of |extra_access| (SHDeleteKey knows no views).
// Every key is opened by its full path, never through its parent, which need not let the user in;
// a key whose own list stops its deletion is taken over for good (it goes anyway).
LONG DeleteKeyTree(HKEY hive, const std::wstring& key_path, REGSAM extra_access);

// Reads the |parts| of the descriptor of a key whose access list does not let the user read it,
// without changing the key: the backup privilege opens any key for reading. A key that has gone
// away is not created by this.
LONG ReadKeySecurityWithBackupPrivilege(HKEY hive, const std::wstring& key_path,
                                        REGSAM extra_access, SECURITY_INFORMATION parts,
                                        std::vector<uint8_t>* descriptor);

// Makes ReadKeySecurityWithBackupPrivilege call |reader| instead (null: the real one again). For
// tests, as not every platform honours the privilege.
using BackupSecurityReader = LONG (*)(HKEY hive, const std::wstring& key_path,
                                      REGSAM extra_access, SECURITY_INFORMATION parts,
                                      std::vector<uint8_t>* descriptor);
void SetBackupSecurityReaderForTesting(BackupSecurityReader reader);

// Access to a key taken over for a while (GrantAccess, not permanent). Taking over a key of another
// owner that does not let the user read its access list makes Administrators its owner; Restore
// gives the key back its access list, with its protection from inherited entries, and its owner.
class TemporaryKeyAccess {
 public:
  TemporaryKeyAccess();
  TemporaryKeyAccess(const TemporaryKeyAccess&) = delete;
  TemporaryKeyAccess& operator=(const TemporaryKeyAccess&) = delete;
  ~TemporaryKeyAccess();

  // Grants |rights| to the user. The owner is noted first (through the backup privilege when the
  // key does not let the user read it); a key whose owner cannot be noted is not taken over.
  bool Grant(HKEY hive, const std::wstring& key_path, REGSAM extra_access, ACCESS_MASK rights);
  // Puts back what Grant changed; nothing when it changed nothing. Errors are ignored.
  void Restore();

 private:
  HKEY hive_ = nullptr;
  std::wstring key_path_;
  REGSAM extra_access_ = 0;
  std::unique_ptr<SavedSecurityInfo> saved_;
  std::vector<uint8_t> owner_;  // the owner's SID
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REGISTRY_OPERATION_UTIL_H_
