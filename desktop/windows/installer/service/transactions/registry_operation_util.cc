/*
 * Registry security helpers for the transactions. They read a key's security descriptor (using the
 * backup privilege when the key itself forbids it), delete a key tree after granting the needed
 * rights, and provide TemporaryKeyAccess, which grants rights on a key and later writes back its
 * access list and owner. Grant must run before Restore: Grant records the key, its original owner
 * and the access list that GrantAccess saves. Restore consumes all of these, so a second Restore
 * does nothing. A test hook can replace the backup-privilege reader.
 */
#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

#include "base/logging.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/user_utils.h"

namespace {

// When set, ReadKeySecurityWithBackupPrivilege forwards to it and touches neither privileges nor
// the registry.
BackupSecurityReader g_backup_security_reader_for_testing = nullptr;

LONG ReadKeySecurity(HKEY key, SECURITY_INFORMATION parts, std::vector<uint8_t>* descriptor) {
  DWORD size = 0;
  // The first call passes no buffer and only asks for the size. A success at this point would
  // leave no descriptor, so it is reported as ERROR_INVALID_DATA; a caller never sees success with
  // an empty buffer.
  LONG result = ::RegGetKeySecurity(key, parts, nullptr, &size);
  if (result != ERROR_INSUFFICIENT_BUFFER)
    return result == ERROR_SUCCESS ? ERROR_INVALID_DATA : result;
  descriptor->resize(size);
  result = ::RegGetKeySecurity(key, parts, descriptor->data(), &size);
  // Shrinks the buffer to the size actually written.
  if (result == ERROR_SUCCESS)
    descriptor->resize(size);
  return result;
}

// The owner SID of |descriptor|; empty when it names none.
std::vector<uint8_t> OwnerOf(const std::vector<uint8_t>& descriptor) {
  if (descriptor.empty())
    return {};
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(const_cast<uint8_t*>(descriptor.data()), &owner,
                                    &defaulted) ||
      !owner || !::IsValidSid(owner)) {
    return {};
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(owner);
  // Copies the SID bytes so the result does not point into |descriptor|.
  return std::vector<uint8_t>(bytes, bytes + ::GetLengthSid(owner));
}

// The key's owner SID; empty when the user may not read it.
std::vector<uint8_t> ReadKeyOwner(HKEY hive, const std::wstring& key_path, REGSAM extra_access) {
  base::win::RegKey key;
  std::vector<uint8_t> descriptor;
  // READ_CONTROL is the right that reading the owner needs; |extra_access| adds view flags such as
  // KEY_WOW64_32KEY. Any failure gives an empty result, which Grant takes as the cue to try the
  // backup privilege.
  if (key.Open(hive, key_path.c_str(), extra_access | READ_CONTROL) != ERROR_SUCCESS ||
      ReadKeySecurity(key.Handle(), OWNER_SECURITY_INFORMATION, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  return OwnerOf(descriptor);
}

}  // namespace

LONG ReadKeySecurityWithBackupPrivilege(HKEY hive, const std::wstring& key_path,
                                        REGSAM extra_access, SECURITY_INFORMATION parts,
                                        std::vector<uint8_t>* descriptor) {
  if (g_backup_security_reader_for_testing)
    return g_backup_security_reader_for_testing(hive, key_path, extra_access, parts, descriptor);
  // If the privilege cannot be enabled, the function returns without opening the key.
  if (!EnablePrivilege(SE_BACKUP_NAME, true))
    return ERROR_PRIVILEGE_NOT_HELD;
  // With this option and the privilege the key opens for reading whatever its access list says.
  HKEY raw_key = nullptr;
  DWORD disposition = 0;
  // REG_OPTION_BACKUP_RESTORE is an option of the create call, so a key that is missing gets
  // created here; that case is handled below.
  LONG result = ::RegCreateKeyExW(hive, key_path.c_str(), 0, nullptr, REG_OPTION_BACKUP_RESTORE,
                                  extra_access | KEY_READ, nullptr, &raw_key, &disposition);
  // Disabled straight after the open, whether or not it succeeded; the handle already carries its
  // access.
  EnablePrivilege(SE_BACKUP_NAME, false);
  if (result != ERROR_SUCCESS)
    return result;
  // The RegKey takes over the raw handle and closes it.
  base::win::RegKey key(raw_key);
  if (disposition == REG_CREATED_NEW_KEY) {
    // The key went away in the meantime; this call must not leave one behind.
    key.Close();
    ::RegDeleteKeyExW(hive, key_path.c_str(), extra_access & KEY_WOW64_RES, 0);
    return ERROR_FILE_NOT_FOUND;
  }
  return ReadKeySecurity(key.Handle(), parts, descriptor);
}

void SetBackupSecurityReaderForTesting(BackupSecurityReader reader) {
  g_backup_security_reader_for_testing = reader;
}

SE_OBJECT_TYPE RegistrySecurityObjectType(REGSAM extra_access) {
  // Only a value equal to KEY_WOW64_32KEY selects the 32-bit view object type; any other value,
  // including KEY_WOW64_32KEY combined with other bits, gives SE_REGISTRY_KEY.
  return extra_access == KEY_WOW64_32KEY ? SE_REGISTRY_WOW64_32KEY : SE_REGISTRY_KEY;
}

std::string HiveText(HKEY hive) {
  char text[32];
  // Keeps the low 32 bits, so a predefined hive prints the same in 32-bit and 64-bit processes.
  // For example, HKEY_LOCAL_MACHINE is sign-extended to 0xffffffff80000002 in a 64-bit process and
  // prints as 0x80000002.
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hive)) & 0xffffffffULL);
  return text;
}

std::wstring ParentKeyPath(const std::wstring& key_path) {
  // Software\A\B gives Software\A. A name without a backslash gives an empty string.
  const size_t separator = key_path.find_last_of(L'\\');
  if (separator == std::wstring::npos)
    return std::wstring();
  return key_path.substr(0, separator);
}

LONG DeleteKeyTree(HKEY hive, const std::wstring& key_path, REGSAM extra_access) {
  // DELETE removes the key, KEY_ENUMERATE_SUB_KEYS lists its children, and the same rights are
  // used for the retry after a grant.
  constexpr REGSAM kAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  base::win::RegKey key;
  LONG result = key.Open(hive, key_path.c_str(), extra_access | kAccess);
  if (result == ERROR_ACCESS_DENIED) {
    std::wstring object_name;
    GetSecurityObjectName(hive, key_path, &object_name);
    std::unique_ptr<SavedSecurityInfo> no_restore;
    // The restore holder is discarded, so the grant is never undone here. The key is then opened
    // once more.
    if (GrantAccess(object_name, RegistrySecurityObjectType(extra_access), kAccess, true,
                    &no_restore)) {
      result = key.Open(hive, key_path.c_str(), extra_access | kAccess);
    }
  }
  if (result != ERROR_SUCCESS)
    return result;
  // Always reads index 0, because deleting a child moves the next one into that slot. The loop
  // ends at ERROR_NO_MORE_ITEMS, and any other error aborts the whole deletion.
  for (;;) {
    wchar_t name[256];
    // The buffer holds a name of up to 255 characters plus its terminator.
    DWORD length = static_cast<DWORD>(std::size(name));
    result = ::RegEnumKeyExW(key.Handle(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS)
      return result;
    // Recursion goes as deep as the tree, and a failure in any child stops the parent's deletion.
    result = DeleteKeyTree(hive, key_path + L"\\" + std::wstring(name, length), extra_access);
    if (result != ERROR_SUCCESS)
      return result;
  }
  // The handle is closed before the key it refers to is deleted.
  key.Close();
  return ::RegDeleteKeyExW(hive, key_path.c_str(), extra_access & KEY_WOW64_RES, 0);
}

TemporaryKeyAccess::TemporaryKeyAccess() = default;
TemporaryKeyAccess::~TemporaryKeyAccess() = default;

bool TemporaryKeyAccess::Grant(HKEY hive, const std::wstring& key_path, REGSAM extra_access,
                               ACCESS_MASK rights) {
  // Stored before any check, so Restore works on this key even when Grant fails partway.
  hive_ = hive;
  key_path_ = key_path;
  extra_access_ = extra_access;
  // The original owner is recorded before GrantAccess, which may change the owner.
  owner_ = ReadKeyOwner(hive, key_path, extra_access);
  std::wstring object_name;
  GetSecurityObjectName(hive, key_path, &object_name);
  if (owner_.empty()) {
    // A key that does not let the user read its owner is taken over by making Administrators its
    // owner: without the owner noted first it could never be given back.
    std::vector<uint8_t> descriptor;
    if (ReadKeySecurityWithBackupPrivilege(hive, key_path, extra_access,
                                           OWNER_SECURITY_INFORMATION,
                                           &descriptor) == ERROR_SUCCESS) {
      owner_ = OwnerOf(descriptor);
    }
    // Returns without having changed anything on the key.
    if (owner_.empty()) {
      LOG(ERROR) << "Cannot read the owner of " << object_name << "; it is not taken over";
      return false;
    }
  }
  // The state GrantAccess saves goes into |saved_| for Restore.
  return GrantAccess(object_name, RegistrySecurityObjectType(extra_access), rights, false, &saved_);
}

void TemporaryKeyAccess::Restore() {
  // Members are moved out first, so the work is done at most once and a repeated call returns
  // early.
  std::unique_ptr<SavedSecurityInfo> saved = std::move(saved_);
  const std::vector<uint8_t> owner = std::move(owner_);
  // The moved-from vector is not guaranteed to be empty, so it is cleared explicitly.
  owner_.clear();
  PSID owner_sid = owner.empty() ? nullptr : const_cast<uint8_t*>(owner.data());
  if (owner_sid) {
    // If the current owner already equals the recorded one, the owner is not rewritten and only
    // the access list may be written.
    const std::vector<uint8_t> current = ReadKeyOwner(hive_, key_path_, extra_access_);
    if (!current.empty() && ::EqualSid(const_cast<uint8_t*>(current.data()), owner_sid))
      owner_sid = nullptr;
  }
  // When nothing was saved and the owner is unchanged, the key is not written at all.
  if (!saved && !owner_sid)
    return;

  // Owner and access list in one write: a write of one part alone can reset the other part's
  // flags on some platforms (the list's protection from inherited entries).
  SECURITY_DESCRIPTOR descriptor;
  // The descriptor points into |saved| and |owner|, which both live until this function returns.
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
    return;
  SECURITY_INFORMATION parts = 0;
  REGSAM access = 0;
  if (saved) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(saved->descriptor(), &control, &revision);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, saved->dacl(), FALSE);
    ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED);
    parts |= DACL_SECURITY_INFORMATION;
    access |= WRITE_DAC;
  }
  if (owner_sid) {
    ::SetSecurityDescriptorOwner(&descriptor, owner_sid, FALSE);
    parts |= OWNER_SECURITY_INFORMATION;
    access |= WRITE_OWNER;
  }
  base::win::RegKey key;
  // The key is opened only with the write rights for the parts being set.
  LONG result = key.Open(hive_, key_path_.c_str(), extra_access_ | access);
  if (result == ERROR_SUCCESS) {
    // Making someone else the owner takes the restore privilege.
    const bool may_restore = owner_sid && EnablePrivilege(SE_RESTORE_NAME, true);
    result = ::RegSetKeySecurity(key.Handle(), parts, &descriptor);
    if (may_restore)
      EnablePrivilege(SE_RESTORE_NAME, false);
  }
  // On failure, the saved access list is handed to RestoreAccess; the owner gets no second
  // attempt.
  if (result != ERROR_SUCCESS && saved)
    RestoreAccess(std::move(saved));
}
