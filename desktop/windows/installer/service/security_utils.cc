/*
 * Reads, checks and rewrites the owner and DACL of files and registry keys through the
 * named-security API, addressing each object by the string name GetNamedSecurityInfoW takes.
 * HasAccess runs AccessCheck with a copy of the process token against the object's descriptor.
 * GrantAccess reads the DACL, strips the requested rights from deny entries that match the process
 * user, merges in one grant entry and writes the result back, calling TakeOwnership once when the
 * read or the write is refused. For a temporary grant the old descriptor moves into a
 * SavedSecurityInfo, whose DACL pointer stays valid only while that record lives. RestoreAccess
 * writes that DACL back with the protection flag the old descriptor carried.
 */
#include "desktop/windows/installer/service/security_utils.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/user_utils.h"

namespace {

// SIDs built by AllocateAndInitializeSid are released with FreeSid rather than LocalFree, so they
// get their own deleter.
struct FreeSidDeleter {
  void operator()(void* sid) const { ::FreeSid(sid); }
};
using ScopedSecurityDescriptor = std::unique_ptr<void, base::win::LocalAllocDeleter>;
using ScopedAcl = std::unique_ptr<ACL, base::win::LocalAllocDeleter>;
using ScopedExplicitAccess = std::unique_ptr<EXPLICIT_ACCESSW, base::win::LocalAllocDeleter>;
using ScopedAllocatedSid = std::unique_ptr<void, FreeSidDeleter>;

std::string ErrorText(DWORD error) {
  return logging::SystemErrorCodeToString(error);
}

// Supplies the generic-to-specific rights table that MapGenericMask and AccessCheck need. Only
// files and both registry views have one, so for any other type HasAccess returns false before
// touching the object.
bool GetGenericMapping(SE_OBJECT_TYPE object_type, GENERIC_MAPPING* mapping) {
  switch (object_type) {
    case SE_FILE_OBJECT:
      *mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
      return true;
    case SE_REGISTRY_KEY:
    case SE_REGISTRY_WOW64_32KEY:
      *mapping = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
      return true;
    default:
      return false;
  }
}

// SetNamedSecurityInfoW takes a non-const name pointer, hence the writable copy. The caller's
// protection flag is added so the write keeps the object's inheritance state.
DWORD SetDacl(const std::wstring& object_name, SE_OBJECT_TYPE object_type, PACL dacl,
              SECURITY_INFORMATION protection) {
  std::wstring name = object_name;
  return ::SetNamedSecurityInfoW(name.data(), object_type, DACL_SECURITY_INFORMATION | protection,
                                 nullptr, nullptr, dacl, nullptr);
}

}  // namespace

// Example: a control word with SE_DACL_PROTECTED set yields PROTECTED_DACL_SECURITY_INFORMATION,
// so a rewritten DACL keeps blocking the parent's entries. When the control cannot be read, 0
// leaves SetDacl with DACL_SECURITY_INFORMATION alone.
SECURITY_INFORMATION DaclProtectionOf(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision))
    return 0;
  return (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION;
}

// dacl_ is not owned separately. It points into descriptor_, so it is valid only while this record
// lives.
SavedSecurityInfo::SavedSecurityInfo(std::wstring object_name, SE_OBJECT_TYPE object_type,
                                     PACL dacl, PSECURITY_DESCRIPTOR descriptor)
    : object_name_(std::move(object_name)),
      object_type_(object_type),
      dacl_(dacl),
      descriptor_(descriptor) {}

// Freeing the descriptor also frees the memory dacl_ points into. Nothing is written back to the
// object here.
SavedSecurityInfo::~SavedSecurityInfo() {
  ::LocalFree(descriptor_);
}

// AccessCheck needs an impersonation token, not the primary one, hence the identification-level
// duplicate. Owner and group are read along with the DACL because AccessCheck needs them in the
// descriptor.
bool HasAccess(const std::wstring& object_name, SE_OBJECT_TYPE object_type,
               ACCESS_MASK desired_access) {
  GENERIC_MAPPING mapping;
  if (!GetGenericMapping(object_type, &mapping))
    return false;

  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw_token)) {
    PLOG(ERROR) << "OpenProcessToken";
    return false;
  }
  base::win::ScopedHandle token(raw_token);
  HANDLE raw_impersonation = nullptr;
  if (!::DuplicateToken(token.get(), SecurityIdentification, &raw_impersonation)) {
    PLOG(ERROR) << "DuplicateToken";
    return false;
  }
  base::win::ScopedHandle impersonation_token(raw_impersonation);

  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  const DWORD error = ::GetNamedSecurityInfoW(
      object_name.c_str(), object_type,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
      nullptr, nullptr, nullptr, &raw_descriptor);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "GetNamedSecurityInfoW(" << object_name << "): " << ErrorText(error);
    return false;
  }
  ScopedSecurityDescriptor descriptor(raw_descriptor);

  // AccessCheck rejects generic rights; map them in case a caller passed some.
  ::MapGenericMask(&desired_access, &mapping);

  // A privilege set with room for one privilege is usually enough; AccessCheck names the size it
  // needs otherwise, and a too-small buffer must not read as "no access".
  std::vector<DWORD> privileges(sizeof(PRIVILEGE_SET) / sizeof(DWORD) + 1);
  // The size is in bytes: room for one PRIVILEGE_SET plus one spare DWORD.
  DWORD privileges_size = static_cast<DWORD>(privileges.size() * sizeof(DWORD));
  DWORD granted_access = 0;
  BOOL access_status = FALSE;
  // There are at most two AccessCheck calls. Example: the first call fails with
  // ERROR_INSUFFICIENT_BUFFER and reports 40 bytes; the buffer becomes 11 DWORDs (44 bytes) and
  // the call is repeated. Any other error, a second failure, or a reported size no larger than the
  // buffer ends in false.
  for (int attempt = 0;; ++attempt) {
    if (::AccessCheck(descriptor.get(), impersonation_token.get(), desired_access, &mapping,
                      reinterpret_cast<PPRIVILEGE_SET>(privileges.data()), &privileges_size,
                      &granted_access, &access_status)) {
      break;
    }
    const DWORD check_error = ::GetLastError();
    if (check_error != ERROR_INSUFFICIENT_BUFFER || attempt > 0 ||
        privileges_size <= privileges.size() * sizeof(DWORD)) {
      LOG(ERROR) << "AccessCheck(" << object_name << "): " << ErrorText(check_error);
      return false;
    }
    privileges.assign(privileges_size / sizeof(DWORD) + 1, 0);
    privileges_size = static_cast<DWORD>(privileges.size() * sizeof(DWORD));
  }
  // access_status is true only when every requested right is granted, so read plus write fails if
  // write alone is missing.
  return access_status != FALSE;
}

// The privilege is enabled only around the owner change and disabled again whether the change
// worked or not. error carries either the SID allocation failure or the SetNamedSecurityInfoW
// result, so one log line covers both.
bool TakeOwnership(const std::wstring& object_name, SE_OBJECT_TYPE object_type) {
  if (!EnablePrivilege(SE_TAKE_OWNERSHIP_NAME, true))
    return false;

  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID raw_administrators = nullptr;
  DWORD error = ERROR_SUCCESS;
  // The two sub-authorities, the built-in domain and the admins alias, make up the
  // BUILTIN\Administrators SID.
  if (::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                 DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &raw_administrators)) {
    ScopedAllocatedSid administrators(raw_administrators);
    std::wstring name = object_name;
    error = ::SetNamedSecurityInfoW(name.data(), object_type, OWNER_SECURITY_INFORMATION,
                                    administrators.get(), nullptr, nullptr, nullptr);
  } else {
    error = ::GetLastError();
  }
  EnablePrivilege(SE_TAKE_OWNERSHIP_NAME, false);

  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "Taking ownership of " << object_name << " failed: " << ErrorText(error);
    return false;
  }
  return true;
}

bool GrantAccess(const std::wstring& object_name, SE_OBJECT_TYPE object_type,
                 ACCESS_MASK access_rights, bool permanent,
                 std::unique_ptr<SavedSecurityInfo>* saved) {
  // Cleared first so that every early return, including the no-DACL case, leaves the caller with
  // no record.
  saved->reset();

  // The token's own SID: a login name looked up by name can resolve to another account.
  std::vector<DWORD> user_sid_buffer;
  PSID user_sid = GetProcessUserSid(&user_sid_buffer);
  if (!user_sid)
    return false;

  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  // The lambda fills old_dacl and raw_descriptor by reference, so the retry after TakeOwnership
  // refills the same variables.
  auto read_dacl = [&] {
    return ::GetNamedSecurityInfoW(object_name.c_str(), object_type, DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, &old_dacl, nullptr, &raw_descriptor);
  };
  DWORD error = read_dacl();
  if (error == ERROR_ACCESS_DENIED) {
    if (!TakeOwnership(object_name, object_type))
      return false;
    error = read_dacl();
  }
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "GetNamedSecurityInfoW(" << object_name << "): " << ErrorText(error);
    return false;
  }
  // old_descriptor owns the memory old_dacl points into. It must outlive every use of old_dacl,
  // including the saved record.
  ScopedSecurityDescriptor old_descriptor(raw_descriptor);
  if (!old_dacl) {
    // No DACL grants everyone everything; adding one entry would lock everybody else out.
    return true;
  }

  ULONG entry_count = 0;
  EXPLICIT_ACCESSW* raw_entries = nullptr;
  // Only explicit entries are taken; inherited ones are handled through the protection flag passed
  // when writing.
  error = ::GetExplicitEntriesFromAclW(old_dacl, &entry_count, &raw_entries);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "GetExplicitEntriesFromAclW(" << object_name << "): " << ErrorText(error);
    return false;
  }
  ScopedExplicitAccess entries(raw_entries);
  // Matching deny entries are narrowed, never removed. Example: a deny of KEY_ALL_ACCESS for the
  // user, with access_rights KEY_SET_VALUE, keeps denying every other right. Entries for SIDs the
  // user neither is nor belongs to are left untouched. CheckTokenMembership with a null token
  // checks the caller's own token.
  for (ULONG i = 0; i < entry_count; ++i) {
    EXPLICIT_ACCESSW& entry = raw_entries[i];
    if (entry.grfAccessMode != DENY_ACCESS || entry.Trustee.TrusteeForm != TRUSTEE_IS_SID)
      continue;
    // The user's own SID is compared directly: not every CheckTokenMembership counts the token's
    // user among its members (Wine looks at the groups only).
    const PSID trustee = reinterpret_cast<PSID>(entry.Trustee.ptstrName);
    BOOL is_member = FALSE;
    if (::EqualSid(trustee, user_sid) ||
        (::CheckTokenMembership(nullptr, trustee, &is_member) && is_member)) {
      entry.grfAccessPermissions &= ~access_rights;
    }
  }

  // The grant is first built into an ACL of its own. The old explicit entries, deny entries
  // already narrowed, are then merged into it by the second SetEntriesInAclW call.
  EXPLICIT_ACCESSW grant = {};
  grant.grfAccessPermissions = access_rights;
  grant.grfAccessMode = GRANT_ACCESS;
  // Inheritance only matters when the object is a folder or key; for a plain file the flags have
  // nothing to propagate to.
  grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  ::BuildTrusteeWithSidW(&grant.Trustee, user_sid);
  grant.Trustee.TrusteeType = TRUSTEE_IS_USER;
  PACL raw_grant_acl = nullptr;
  error = ::SetEntriesInAclW(1, &grant, nullptr, &raw_grant_acl);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "SetEntriesInAclW: " << ErrorText(error);
    return false;
  }
  ScopedAcl grant_acl(raw_grant_acl);
  PACL raw_new_dacl = nullptr;
  error = ::SetEntriesInAclW(entry_count, raw_entries, grant_acl.get(), &raw_new_dacl);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "SetEntriesInAclW: " << ErrorText(error);
    return false;
  }
  ScopedAcl new_dacl(raw_new_dacl);

  // The protection is taken from the descriptor read above. The write is retried once after
  // TakeOwnership, mirroring the read.
  const SECURITY_INFORMATION protection = DaclProtectionOf(old_descriptor.get());
  error = SetDacl(object_name, object_type, new_dacl.get(), protection);
  if (error == ERROR_ACCESS_DENIED) {
    if (!TakeOwnership(object_name, object_type))
      return false;
    error = SetDacl(object_name, object_type, new_dacl.get(), protection);
  }
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "SetNamedSecurityInfoW(" << object_name << "): " << ErrorText(error);
    return false;
  }

  // For a permanent change old_descriptor is freed on return. Otherwise release() hands it to the
  // record, together with old_dacl, which points into it.
  if (!permanent) {
    *saved = std::make_unique<SavedSecurityInfo>(object_name, object_type, old_dacl,
                                                 old_descriptor.release());
  }
  return true;
}

// The record is taken by value and freed on return whatever the result. Recomputing the protection
// from the saved descriptor also restores its protected or unprotected state.
bool RestoreAccess(std::unique_ptr<SavedSecurityInfo> saved) {
  if (!saved)
    return false;
  const DWORD error = SetDacl(saved->object_name(), saved->object_type(), saved->dacl(),
                              DaclProtectionOf(saved->descriptor()));
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "Restoring the access list of " << saved->object_name()
               << " failed: " << ErrorText(error);
    return false;
  }
  return true;
}

// Example: HKEY_LOCAL_MACHINE with "Software\X" gives "MACHINE\Software\X". Any other hive yields
// the bare key path, which the named-security functions will not resolve to that hive.
void GetSecurityObjectName(HKEY hive, const std::wstring& key_path, std::wstring* name) {
  const wchar_t* prefix = L"";
  if (hive == HKEY_CLASSES_ROOT)
    prefix = L"CLASSES_ROOT\\";
  else if (hive == HKEY_CURRENT_USER)
    prefix = L"CURRENT_USER\\";
  else if (hive == HKEY_LOCAL_MACHINE)
    prefix = L"MACHINE\\";
  else if (hive == HKEY_USERS)
    prefix = L"USERS\\";
  *name = prefix + key_path;
}

PSID GetProcessUserSid(std::vector<DWORD>* buffer) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    PLOG(ERROR) << "OpenProcessToken";
    return nullptr;
  }
  base::win::ScopedHandle token(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // DWORD storage keeps TOKEN_USER aligned; one DWORD is added for rounding. Example: 44 bytes
  // gives 12 DWORDs, 48 bytes.
  buffer->assign(size / sizeof(DWORD) + 1, 0);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer->data(),
                             static_cast<DWORD>(buffer->size() * sizeof(DWORD)), &size)) {
    PLOG(ERROR) << "GetTokenInformation(TokenUser)";
    return nullptr;
  }
  // The SID lies inside |buffer|, so it is valid only while the caller keeps that vector alive and
  // unresized.
  return reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid;
}

std::wstring GetProcessUserSidString() {
  std::vector<DWORD> buffer;
  PSID sid = GetProcessUserSid(&buffer);
  wchar_t* text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text)) {
    PLOG(ERROR) << "ConvertSidToStringSidW";
    return std::wstring();
  }
  // The LocalAlloc'd text is freed after the return statement has copied it into the result.
  std::unique_ptr<wchar_t, base::win::LocalAllocDeleter> owned_text(text);
  return std::wstring(text);
}
