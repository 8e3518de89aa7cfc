#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_UTILS_H_

#include <windows.h>
#include <accctrl.h>

#include <memory>
#include <string>
#include <vector>

// Access checks and temporary or permanent access-list changes on files, folders and registry keys,
// named as the named-security functions expect them (SE_FILE_OBJECT paths, SE_REGISTRY_KEY and
// SE_REGISTRY_WOW64_32KEY names from GetSecurityObjectName).

// What GrantAccess replaced, so that RestoreAccess can put it back. Owns the previous security
// descriptor (which holds the previous DACL); destroying the record without RestoreAccess keeps the
// new access list in place.
class SavedSecurityInfo {
 public:
  // Takes ownership of |descriptor| (LocalFree'd); |dacl| points into it.
  SavedSecurityInfo(std::wstring object_name, SE_OBJECT_TYPE object_type, PACL dacl,
                    PSECURITY_DESCRIPTOR descriptor);
  SavedSecurityInfo(const SavedSecurityInfo&) = delete;
  SavedSecurityInfo& operator=(const SavedSecurityInfo&) = delete;
  ~SavedSecurityInfo();

  const std::wstring& object_name() const { return object_name_; }
  SE_OBJECT_TYPE object_type() const { return object_type_; }
  PACL dacl() const { return dacl_; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  std::wstring object_name_;
  SE_OBJECT_TYPE object_type_;
  PACL dacl_;
  PSECURITY_DESCRIPTOR descriptor_;
};

// Whether the process's user may open the object with |desired_access|. Pass specific rights (such
// as FILE_GENERIC_WRITE or KEY_SET_VALUE). False for object types other than files and registry keys.
bool HasAccess(const std::wstring& object_name, SE_OBJECT_TYPE object_type,
               ACCESS_MASK desired_access);

// Makes BUILTIN\Administrators the object's owner, using "SeTakeOwnershipPrivilege".
bool TakeOwnership(const std::wstring& object_name, SE_OBJECT_TYPE object_type);

// Grants |access_rights| on the object to the process's user (inherited by sub-folders and files),
// and lifts the same rights from deny entries that apply to the user. Unless |permanent|, |saved|
// receives what RestoreAccess needs; it stays empty for a permanent change, and also when the object
// has no DACL at all (everyone has every right already).
bool GrantAccess(const std::wstring& object_name, SE_OBJECT_TYPE object_type,
                 ACCESS_MASK access_rights, bool permanent,
                 std::unique_ptr<SavedSecurityInfo>* saved);

// Puts the saved DACL back on its object. The record is consumed whatever the outcome.
bool RestoreAccess(std::unique_ptr<SavedSecurityInfo> saved);

// The DACL protection of |descriptor| as the flag SetNamedSecurityInfoW takes, so that writing a DACL
// neither adds nor drops the entries inherited from the parent; 0 when it cannot be read.
SECURITY_INFORMATION DaclProtectionOf(PSECURITY_DESCRIPTOR descriptor);

// The named-security form of a registry key: "CURRENT_USER\<key_path>" and the like for the four
// root hives; |key_path| alone for any other hive.
void GetSecurityObjectName(HKEY hive, const std::wstring& key_path, std::wstring* name);

// The process token's user SID, kept in |buffer|; null on failure (logged).
PSID GetProcessUserSid(std::vector<DWORD>* buffer);
// The same as SDDL text ("S-1-5-..."); empty on failure (logged).
std::wstring GetProcessUserSidString();

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SECURITY_UTILS_H_
