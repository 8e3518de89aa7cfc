#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CHANGE_REG_VALUE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CHANGE_REG_VALUE_OPERATION_H_

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/win/registry.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

// Sets or deletes one registry value, creating a missing key chain first (as a preparatory
// operation). An access list that denies the change is widened until the operation is destroyed.
class RegValueChange : public Operation {
 public:
  static constexpr int32_t kDeleteValue = -1;

  // |new_type| is a value type (REG_SZ, REG_DWORD, ...) or kDeleteValue; |new_data| is copied. An
  // empty |value_name| is the key's default value. |extra_access| is ORed into every key access
  // (0 or KEY_WOW64_32KEY in practice).
  RegValueChange(HKEY hive, const std::wstring& key_path, const std::wstring& value_name,
                 const void* new_data, int32_t new_type, uint32_t new_size, REGSAM extra_access);
  ~RegValueChange() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

 private:
  bool ReadOldValue(const std::wstring& object_name);
  // Puts the value that Execute replaced back into |key|.
  LONG WriteOldValue(HKEY key);

  const HKEY hive_;
  const std::wstring key_path_;
  const std::wstring value_name_;
  // Kept open after Execute so that Rollback writes through the handle that was granted access
  // (unless the key was deleted and brought back in the meantime: then Rollback opens it anew).
  base::win::RegKey key_;
  int32_t old_type_ = kDeleteValue;
  std::vector<uint8_t> old_data_;
  const int32_t new_type_;
  const std::vector<uint8_t> new_data_;
  bool executed_ = false;
  TemporaryKeyAccess taken_access_;
  // Access taken over again by Rollback, for a key that came back with a list that shuts the user
  // out.
  TemporaryKeyAccess rollback_access_;
  const REGSAM extra_access_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CHANGE_REG_VALUE_OPERATION_H_
