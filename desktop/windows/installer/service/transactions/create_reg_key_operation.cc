/*
 * Creates a registry key by finding its nearest existing ancestor, widening that ancestor's access
 * list when it denies creating subkeys. Execute records the highest key it is about to create, and
 * Rollback deletes that key with its whole subtree. The widened list is put back only by the
 * destructor, so Rollback's deletion still runs with the access that Execute took.
 */
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"

#include <utility>

#include "base/logging.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

RegKeyCreation::RegKeyCreation(HKEY hive, const std::wstring& key_path, REGSAM extra_access)
    : key_path_(key_path), hive_(hive), extra_access_(extra_access) {}

// Restores the widened list only now, after any Rollback has run.
RegKeyCreation::~RegKeyCreation() {
  taken_access_.Restore();
}

bool RegKeyCreation::Execute(Transaction* /*sub_operations*/) {
  LOG(INFO) << "Attempting to create registry key " << key_path_ << " under " << HiveText(hive_);
  base::win::RegKey key;
  LONG result = key.Open(hive_, key_path_.c_str(), extra_access_ | KEY_QUERY_VALUE);
  // Any result except not found counts as existing, including access denied. Nothing is recorded
  // in that case, so Rollback leaves the key alone.
  if (result != ERROR_FILE_NOT_FOUND) {
    LOG(INFO) << "The key already exists. No need to do anything.";
    return true;
  }

  LOG(INFO) << "Attempting to find the nearest existing ancestor.";
  std::wstring candidate = key_path_;
  std::wstring parent;
  // Example: for Software\A\B\C where only Software\A exists, Software\A\B is not found and
  // Software\A opens. The candidate ends as Software\A\B, the highest key to be created.
  for (;;) {
    parent = ParentKeyPath(candidate);
    // An empty parent means the hive's top level was reached, and a top-level key is never
    // created.
    if (parent.empty()) {
      LOG(ERROR) << "No existing ancestor found.";
      return false;
    }
    base::win::RegKey ancestor;
    result = ancestor.Open(hive_, parent.c_str(), extra_access_ | KEY_CREATE_SUB_KEY);
    // Access denied still proves the ancestor exists; the grant below deals with it.
    if (result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED)
      break;
    if (result != ERROR_FILE_NOT_FOUND) {
      LOG(ERROR) << "Existing ancestor could not be opened. "
                 << logging::SystemErrorCodeToString(result);
      return false;
    }
    candidate = parent;
  }

  LOG(INFO) << "Ancestor found: " << parent;
  std::wstring object_name;
  GetSecurityObjectName(hive_, parent, &object_name);
  const SE_OBJECT_TYPE object_type = RegistrySecurityObjectType(extra_access_);
  // Even when the open succeeded, the ancestor is widened if HasAccess reports the query and
  // set-value rights missing.
  if (result == ERROR_ACCESS_DENIED ||
      !HasAccess(object_name, object_type, KEY_QUERY_VALUE | KEY_SET_VALUE)) {
    LOG(INFO) << "No access to" << object_name;
    if (!taken_access_.Grant(hive_, parent, extra_access_, KEY_CREATE_SUB_KEY)) {
      LOG(ERROR) << "Failed obtaining permissions on " << object_name;
      return false;
    }
  }

  // Recorded before the call, so that Rollback also removes levels that a failed call left behind.
  created_top_ = candidate;
  // Only the right that the ancestor was checked for: the new keys inherit their access lists, and
  // the handle is closed at once.
  result = key.Create(hive_, key_path_.c_str(), extra_access_ | KEY_CREATE_SUB_KEY);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed creating key. " << logging::SystemErrorCodeToString(result);
    return false;
  }
  return true;
}

void RegKeyCreation::Rollback() {
  if (created_top_.empty())
    return;
  // Deletes everything under the created top, including keys added there after Execute.
  DeleteKeyTree(hive_, created_top_, extra_access_);
  created_top_.clear();
}

std::unique_ptr<Operation> MakeRegKeyCreation(HKEY hive, const std::wstring& key_path,
                                              REGSAM extra_access) {
  return std::make_unique<RegKeyCreation>(hive, key_path, extra_access);
}
