#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_REG_KEY_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_REG_KEY_OPERATION_H_

#include <windows.h>

#include <memory>
#include <string>

#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/transactions/operation.h"
#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

// Creates a registry key and its missing ancestors below the nearest existing one (never a
// top-level key of a hive). Rollback deletes the highest created key with its subtree. An ancestor
// that denies creating subkeys is widened until the operation is destroyed.
class RegKeyCreation : public Operation {
 public:
  RegKeyCreation(HKEY hive, const std::wstring& key_path, REGSAM extra_access);
  ~RegKeyCreation() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

 private:
  const std::wstring key_path_;
  const HKEY hive_;
  // The child of the existing ancestor on the way to the key; empty while nothing was created.
  std::wstring created_top_;
  // The nearest existing ancestor's access list, widened for creating subkeys when it denied that.
  TemporaryKeyAccess taken_access_;
  const REGSAM extra_access_;
};

std::unique_ptr<Operation> MakeRegKeyCreation(HKEY hive, const std::wstring& key_path,
                                              REGSAM extra_access);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_REG_KEY_OPERATION_H_
