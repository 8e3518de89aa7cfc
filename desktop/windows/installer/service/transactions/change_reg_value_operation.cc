/*
 * Sets or deletes one registry value as a step of a transaction, and can undo it. Execute opens
 * the key, creating it through sub_operations if it is missing and the value is not being deleted,
 * and gets access through taken_access_ when rights fall short. It saves the old type and bytes
 * with ReadOldValue, then writes new_data_ or deletes the value when new_type_ is kDeleteValue.
 * Rollback writes the saved value back only after a successful Execute. The destructor undoes the
 * grants from both paths.
 */
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"

#include <utility>

#include "base/logging.h"
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/registry_operation_util.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

namespace {

// Enough to read the old value and to write or delete it.
constexpr REGSAM kValueAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;

// Copies the caller's buffer so the change does not depend on it staying alive; null data or zero
// size gives an empty vector.
std::vector<uint8_t> CopyBytes(const void* data, uint32_t size) {
  if (!data || size == 0)
    return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

RegValueChange::RegValueChange(HKEY hive, const std::wstring& key_path,
                               const std::wstring& value_name, const void* new_data,
                               int32_t new_type, uint32_t new_size, REGSAM extra_access)
    : hive_(hive),
      key_path_(key_path),
      value_name_(value_name),
      new_type_(new_type),
      new_data_(CopyBytes(new_data, new_size)),
      extra_access_(extra_access) {}

RegValueChange::~RegValueChange() {
  // Newest first.
  rollback_access_.Restore();
  taken_access_.Restore();
}

bool RegValueChange::Execute(Transaction* sub_operations) {
  VLOG(1) << "Attempting to change registry value at " << HiveText(hive_) << ": " << key_path_
          << " - " << value_name_ << ". New Type:" << new_type_;
  const REGSAM access = extra_access_ | kValueAccess;
  LONG result = key_.Open(hive_, key_path_.c_str(), access);
  // Only a missing key is handled here; other open errors are judged below.
  if (result == ERROR_FILE_NOT_FOUND) {
    // Deleting a value from a missing key is already done.
    if (new_type_ == kDeleteValue) {
      LOG(INFO) << "Key does not exist, but we are trying to remove the value, nothing to do.";
      return true;
    }
    LOG(INFO) << "Key does not exist, try to create it.";
    if (!sub_operations->Execute(MakeRegKeyCreation(hive_, key_path_, extra_access_)))
      return false;
    result = key_.Open(hive_, key_path_.c_str(), access);
  }

  std::wstring object_name;
  GetSecurityObjectName(hive_, key_path_, &object_name);
  const SE_OBJECT_TYPE object_type = RegistrySecurityObjectType(extra_access_);
  // Access denied goes on to the grant step; any other failure ends Execute.
  if (result != ERROR_SUCCESS && result != ERROR_ACCESS_DENIED) {
    LOG(ERROR) << "Failed to open " << object_name << ": "
               << logging::SystemErrorCodeToString(result);
    return false;
  }
  // Even an open that succeeded is checked against the key's security for kValueAccess before
  // anything is read or written.
  if (result != ERROR_SUCCESS || !HasAccess(object_name, object_type, kValueAccess)) {
    LOG(INFO) << "We don't have enough permissions on the key.";
    if (!taken_access_.Grant(hive_, key_path_, extra_access_, kValueAccess)) {
      LOG(ERROR) << "Failed to obtain sufficient permissions on " << object_name;
      return false;
    }
    // Reopened so the handle carries the newly granted rights.
    result = key_.Open(hive_, key_path_.c_str(), access);
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to open " << object_name << ": "
                 << logging::SystemErrorCodeToString(result);
      return false;
    }
  }

  // The old value must be saved before the change, so Rollback can restore it.
  if (!ReadOldValue(object_name))
    return false;

  if (new_type_ == kDeleteValue) {
    // The value is already absent, so executed_ stays false and Rollback has nothing to undo.
    if (old_type_ == kDeleteValue) {
      LOG(INFO) << "We are supposed to remove the value. Nothing to do.";
      return true;
    }
    result = key_.DeleteValue(value_name_.c_str());
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to remove " << value_name_ << " from " << object_name << ": "
                 << logging::SystemErrorCodeToString(result);
      return false;
    }
  } else {
    result = ::RegSetValueExW(key_.Handle(), value_name_.c_str(), 0, static_cast<DWORD>(new_type_),
                              new_data_.data(), static_cast<DWORD>(new_data_.size()));
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed writing " << value_name_ << " to " << object_name << ": "
                 << logging::SystemErrorCodeToString(result);
      return false;
    }
  }
  LOG(INFO) << "Value changed successfully.";
  // Set only after the change succeeded; Rollback does nothing while it is false.
  executed_ = true;
  return true;
}

bool RegValueChange::ReadOldValue(const std::wstring& object_name) {
  DWORD size = 0;
  // The first query only learns the size; a missing value is saved as kDeleteValue, so Rollback
  // deletes it again.
  LONG result =
      ::RegQueryValueExW(key_.Handle(), value_name_.c_str(), nullptr, nullptr, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) {
    LOG(INFO) << "The value doesn't already exist.";
    old_type_ = kDeleteValue;
    return true;
  }
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to read " << value_name_ << " from " << object_name << ": "
               << logging::SystemErrorCodeToString(result);
    return false;
  }
  old_data_.resize(size);
  DWORD type = 0;
  result = ::RegQueryValueExW(key_.Handle(), value_name_.c_str(), nullptr, &type,
                              old_data_.empty() ? nullptr : old_data_.data(), &size);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to read " << value_name_ << " from " << object_name
               << " (but we succeeded before): " << logging::SystemErrorCodeToString(result);
    return false;
  }
  // The second query may report a smaller size, so the buffer is trimmed to what was read.
  old_data_.resize(size);
  old_type_ = static_cast<int32_t>(type);
  LOG(INFO) << "Value read successfully.";
  return true;
}

void RegValueChange::Rollback() {
  if (!executed_)
    return;
  // Cleared first, so a second Rollback does nothing.
  executed_ = false;
  if (WriteOldValue(key_.Handle()) == ERROR_SUCCESS)
    return;
  // A later operation deleted the key (or a parent) and its rollback brought back a new key: the
  // kept handle still names the deleted one, so the old value goes into the key that is there now.
  const REGSAM access = extra_access_ | kValueAccess;
  base::win::RegKey key;
  LONG result = key.Open(hive_, key_path_.c_str(), access);
  // The key is reopened with granted rights only when access was denied and the grant worked.
  if (result == ERROR_ACCESS_DENIED &&
      rollback_access_.Grant(hive_, key_path_, extra_access_, kValueAccess)) {
    result = key.Open(hive_, key_path_.c_str(), access);
  }
  if (result == ERROR_SUCCESS)
    WriteOldValue(key.Handle());
}

LONG RegValueChange::WriteOldValue(HKEY key) {
  if (old_type_ == kDeleteValue) {
    const LONG result = ::RegDeleteValueW(key, value_name_.c_str());
    // Deleting a value that is already gone counts as restored.
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
  }
  return ::RegSetValueExW(key, value_name_.c_str(), 0, static_cast<DWORD>(old_type_),
                          old_data_.data(), static_cast<DWORD>(old_data_.size()));
}
