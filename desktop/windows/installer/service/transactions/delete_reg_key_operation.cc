#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"

#include <memory>
#include <utility>

#include "base/logging.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/user_utils.h"
#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

namespace {

constexpr REGSAM kDeletionAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE;  // 0x3001F
constexpr REGSAM kNeededAccess = KEY_READ | DELETE;                                          // 0x30019
// Group, DACL and label (0x16), and the owner as well, so that a recreated key does not end up
// with whatever owner the platform gives a descriptor that names none.
constexpr SECURITY_INFORMATION kSavedSecurity = OWNER_SECURITY_INFORMATION |
                                                GROUP_SECURITY_INFORMATION |
                                                DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

std::string ErrorText(LONG error) {
  return logging::SystemErrorCodeToString(static_cast<logging::SystemErrorCode>(error));
}

LONG ReadKeyDescriptor(HKEY key, const std::wstring& object_name,
                       std::vector<uint8_t>* descriptor) {
  DWORD size = 0;
  LONG result = ::RegGetKeySecurity(key, kSavedSecurity, nullptr, &size);
  if (result != ERROR_INSUFFICIENT_BUFFER)
    return result == ERROR_SUCCESS ? ERROR_INVALID_DATA : result;
  descriptor->resize(size);
  result = ::RegGetKeySecurity(key, kSavedSecurity, descriptor->data(), &size);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to obtain security descriptor for " << object_name
               << "(but we succeeded earlier): " << ErrorText(result);
    return result;
  }
  descriptor->resize(size);
  return ERROR_SUCCESS;
}

}  // namespace

RegKeyDeletion::RegKeyDeletion(HKEY hive, const std::wstring& key_path, REGSAM extra_access)
    : key_path_(key_path), hive_(hive), extra_access_(extra_access) {}

RegKeyDeletion::~RegKeyDeletion() = default;

bool RegKeyDeletion::Execute(Transaction* /*sub_operations*/) {
  LOG(INFO) << "Attempting to delete registry key " << key_path_ << " under " << HiveText(hive_);
  std::wstring object_name;
  GetSecurityObjectName(hive_, key_path_, &object_name);
  base::win::RegKey key;
  const LONG result = key.Open(hive_, key_path_.c_str(), extra_access_ | KEY_QUERY_VALUE);
  if (result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED) {
    key.Close();
    return DeleteAndSaveRecursive(key_path_, object_name);
  }
  if (result == ERROR_FILE_NOT_FOUND) {
    LOG(INFO) << "Key does not exist. Nothing to do.";
    return true;
  }
  LOG(ERROR) << "Failed to open key " << object_name << ": " << ErrorText(result);
  return false;
}

bool RegKeyDeletion::ReadSecurityDescriptor(const std::wstring& key_path,
                                            const std::wstring& object_name,
                                            std::vector<uint8_t>* descriptor) {
  base::win::RegKey key;
  LONG result = key.Open(hive_, key_path.c_str(), extra_access_ | READ_CONTROL);
  if (result == ERROR_SUCCESS) {
    result = ReadKeyDescriptor(key.Handle(), object_name, descriptor);
  } else if (result == ERROR_ACCESS_DENIED) {
    // Taking the key over first would lose its owner for good; what cannot be saved as it is must
    // not be deleted.
    result = ReadDescriptorWithBackupPrivilege(key_path, descriptor);
  }
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to obtain security descriptor for " << object_name << ": "
               << ErrorText(result);
    return false;
  }
  return true;
}

LONG RegKeyDeletion::ReadDescriptorWithBackupPrivilege(const std::wstring& key_path,
                                                       std::vector<uint8_t>* descriptor) {
  return ReadKeySecurityWithBackupPrivilege(hive_, key_path, extra_access_, kSavedSecurity,
                                            descriptor);
}

bool RegKeyDeletion::DeleteAndSaveRecursive(const std::wstring& key_path,
                                            const std::wstring& object_name) {
  LOG(INFO) << "DeleteAndSaveRecursive : " << key_path;
  SavedRegistryKey saved;
  saved.key_path = key_path;
  // Read before any access is taken over, so that Rollback restores the original list.
  if (!ReadSecurityDescriptor(key_path, object_name, &saved.security_descriptor))
    return false;

  const REGSAM access = extra_access_ | kDeletionAccess;
  const SE_OBJECT_TYPE object_type = RegistrySecurityObjectType(extra_access_);
  base::win::RegKey key;
  LONG result = key.Open(hive_, key_path.c_str(), access);
  if (result == ERROR_ACCESS_DENIED ||
      (result == ERROR_SUCCESS && !HasAccess(object_name, object_type, kNeededAccess))) {
    LOG(INFO) << "Insufficient permissions on the key";
    std::unique_ptr<SavedSecurityInfo> no_restore;
    if (!GrantAccess(object_name, object_type, kDeletionAccess, true, &no_restore)) {
      LOG(ERROR) << "Unable to obtain sufficient permissions on key" << object_name;
      return false;
    }
    result = key.Open(hive_, key_path.c_str(), access);
  }
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to open key " << object_name << ": " << ErrorText(result);
    return false;
  }

  DWORD value_count = 0;
  DWORD max_name_length = 0;
  DWORD max_data_size = 0;
  result = ::RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &value_count, &max_name_length, &max_data_size, nullptr, nullptr);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to obtain key info for " << object_name << ": " << ErrorText(result);
    return false;
  }
  VLOG(1) << value_count << " values";

  for (DWORD index = 0; index < value_count; ++index) {
    std::wstring name(max_name_length + 1, L'\0');
    DWORD name_length = max_name_length + 1;
    SavedRegistryValue value;
    value.data.resize(max_data_size);
    DWORD type = REG_NONE;
    DWORD size = max_data_size;
    result = ::RegEnumValueW(key.Handle(), index, name.data(), &name_length, nullptr, &type,
                             value.data.empty() ? nullptr : value.data.data(), &size);
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to obtain value nr " << index << ": " << ErrorText(result);
      return false;
    }
    name.resize(name_length);
    value.name = std::move(name);
    value.type = type;
    value.data.resize(size);
    saved.values.push_back(std::move(value));
  }
  saved_keys_.push_back(std::move(saved));

  for (;;) {
    wchar_t subkey_name[256];
    DWORD subkey_length = static_cast<DWORD>(std::size(subkey_name));
    result = ::RegEnumKeyExW(key.Handle(), 0, subkey_name, &subkey_length, nullptr, nullptr,
                             nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to read a subkey: " << ErrorText(result);
      return false;
    }
    const std::wstring name(subkey_name, subkey_length);
    if (!DeleteAndSaveRecursive(key_path + L"\\" + name, object_name + L"\\" + name))
      return false;
  }
  key.Close();
  result = DeleteEmptiedKey(key_path);
  if (result != ERROR_SUCCESS) {
    LOG(ERROR) << "Failed to delete key " << object_name << ": " << ErrorText(result);
    return false;
  }
  return true;
}

LONG RegKeyDeletion::DeleteEmptiedKey(const std::wstring& key_path) {
  return ::RegDeleteKeyExW(hive_, key_path.c_str(), extra_access_, 0);
}

LONG RegKeyDeletion::CreateSavedKey(const std::wstring& key_path, base::win::RegKey* key,
                                    DWORD* disposition) {
  return key->CreateWithDisposition(hive_, key_path.c_str(), disposition,
                                    extra_access_ | KEY_ALL_ACCESS);
}

void RegKeyDeletion::Rollback() {
  // Parents first, so that every key has its parent back; the access lists go on afterwards,
  // deepest first, so that a parent's restored list cannot stop its subkeys being recreated.
  std::vector<base::win::RegKey> keys(saved_keys_.size());
  // Parents taken over for the time of the recreation, newest last.
  std::vector<std::unique_ptr<TemporaryKeyAccess>> parents_taken;
  for (size_t i = 0; i < saved_keys_.size(); ++i) {
    const SavedRegistryKey& saved = saved_keys_[i];
    DWORD disposition = 0;
    LONG result = CreateSavedKey(saved.key_path, &keys[i], &disposition);
    if (result != ERROR_SUCCESS) {
      // Left in place by a deletion that stopped half-way; its list may have been widened, and
      // owning it is enough to put the saved one back.
      result = keys[i].Open(hive_, saved.key_path.c_str(), extra_access_ | WRITE_DAC | WRITE_OWNER);
      if (result == ERROR_ACCESS_DENIED) {
        std::wstring object_name;
        GetSecurityObjectName(hive_, saved.key_path, &object_name);
        if (TakeOwnership(object_name, RegistrySecurityObjectType(extra_access_)))
          keys[i].Open(hive_, saved.key_path.c_str(), extra_access_ | WRITE_DAC | WRITE_OWNER);
        continue;
      }
      if (result != ERROR_FILE_NOT_FOUND)
        continue;
      // Gone, below a parent that does not let the user create subkeys (deleting one needs no
      // right on the parent): the parent is taken over until the keys are back. Never a hive.
      const std::wstring parent_path = ParentKeyPath(saved.key_path);
      auto parent = std::make_unique<TemporaryKeyAccess>();
      if (parent_path.empty() ||
          !parent->Grant(hive_, parent_path, extra_access_, KEY_CREATE_SUB_KEY)) {
        continue;
      }
      parents_taken.push_back(std::move(parent));
      if (CreateSavedKey(saved.key_path, &keys[i], &disposition) != ERROR_SUCCESS)
        continue;
    }
    if (disposition != REG_CREATED_NEW_KEY)
      continue;
    for (const SavedRegistryValue& value : saved.values) {
      ::RegSetValueExW(keys[i].Handle(), value.name.c_str(), 0, value.type,
                       value.data.empty() ? nullptr : value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    }
  }
  // Before the saved lists go back: a parent may be one of the recreated keys.
  for (auto it = parents_taken.rbegin(); it != parents_taken.rend(); ++it)
    (*it)->Restore();
  for (size_t i = saved_keys_.size(); i-- > 0;) {
    if (!keys[i].Valid())
      continue;
    std::vector<uint8_t> descriptor = saved_keys_[i].security_descriptor;
    // Writing a label takes WRITE_OWNER; a key without one needs only its group and DACL back.
    BOOL label_present = FALSE;
    BOOL defaulted = FALSE;
    PACL sacl = nullptr;
    SECURITY_INFORMATION parts = GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (::GetSecurityDescriptorSacl(descriptor.data(), &label_present, &sacl, &defaulted) &&
        label_present) {
      parts |= LABEL_SECURITY_INFORMATION;
    }
    // Setting an owner other than oneself takes the restore privilege; without it (a user who may
    // not) the rest of the descriptor still goes back.
    const bool may_restore = EnablePrivilege(SE_RESTORE_NAME, true);
    LONG result =
        ::RegSetKeySecurity(keys[i].Handle(), parts | OWNER_SECURITY_INFORMATION, descriptor.data());
    if (may_restore)
      EnablePrivilege(SE_RESTORE_NAME, false);
    if (result != ERROR_SUCCESS)
      result = ::RegSetKeySecurity(keys[i].Handle(), parts, descriptor.data());
    if (result != ERROR_SUCCESS) {
      LOG(ERROR) << "Failed to restore the access list of " << saved_keys_[i].key_path << ": "
                 << ErrorText(result);
    }
  }
  saved_keys_.clear();
}
