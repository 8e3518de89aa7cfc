/*
 * Checks and changes folder access so that a folder reached through links, or one open to change
 * by non-administrators, is caught before its access list is touched. OpenFolderForAccessChange
 * refuses any path with a reparse point. It then opens the folder itself without following a link,
 * and checks that the handle's final path matches the long form of the requested path.
 * GrantFullAccessToUser adds a full-access entry for one user through such a handle and hands back
 * the old descriptor, which RestoreAccessList later writes back.
 * IsFolderChangeableByNonAdministrators reads owners and access lists of the folder and each
 * folder above it. When anything cannot be read, it answers true.
 */
#include "desktop/windows/installer/folder_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/service/security_utils.h"

namespace {

using ScopedAcl = std::unique_ptr<ACL, base::win::LocalAllocDeleter>;

constexpr wchar_t kTrustedInstallerSid[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The long form of |path| as a comparison key; the key of |path| itself when it has none.
std::wstring LongPathKey(const base::FilePath& path) {
  // GetLongPathNameW returns the needed size with the terminator when the buffer is too small, and
  // the length without it on success. The loop grows the buffer until the result fits; a failure
  // falls back to the key of the path as given.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetLongPathNameW(path.value().c_str(), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return base::FilePathCompareKey(path.StripTrailingSeparators());
    if (length < buffer.size()) {
      buffer.resize(length);
      return base::FilePathCompareKey(base::FilePath(buffer).StripTrailingSeparators());
    }
    buffer.resize(length);
  }
}

// The path that |handle| was opened on, as a comparison key; empty when it cannot be had.
std::wstring FinalPathKey(HANDLE handle) {
  // Grows the buffer the same way as LongPathKey. A failure yields an empty key, which the caller
  // treats as a mismatch.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0)
      return std::wstring();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocalPrefix = L"\\\\?\\";
  // The UNC prefix is tested first because the local prefix starts it. For example,
  // "\\?\UNC\srv\share" becomes "\\srv\share" and "\\?\C:\Dir" becomes "C:\Dir".
  if (buffer.rfind(kUncPrefix, 0) == 0)
    buffer = L"\\\\" + buffer.substr(kUncPrefix.size());
  else if (buffer.rfind(kLocalPrefix, 0) == 0)
    buffer = buffer.substr(kLocalPrefix.size());
  return base::FilePathCompareKey(base::FilePath(buffer).StripTrailingSeparators());
}

// Well-known SIDs, each in a buffer of its own.
class WellKnownSid {
 public:
  // SECURITY_MAX_SID_SIZE holds any SID. When creation fails, valid_ stays false and Equals never
  // matches.
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) : buffer_(SECURITY_MAX_SID_SIZE) {
    DWORD size = static_cast<DWORD>(buffer_.size());
    valid_ = ::CreateWellKnownSid(type, nullptr, buffer_.data(), &size);
  }
  bool Equals(PSID sid) const { return valid_ && ::EqualSid(sid, const_cast<BYTE*>(buffer_.data())); }

 private:
  std::vector<BYTE> buffer_;
  bool valid_ = false;
};

bool IsAdministrativeSid(PSID sid) {
  // These SIDs are built once and never freed. The kTrustedInstallerSid SID is converted on every
  // call and freed by the deleter.
  static const WellKnownSid* const kAdministrators = new WellKnownSid(WinBuiltinAdministratorsSid);
  static const WellKnownSid* const kSystem = new WellKnownSid(WinLocalSystemSid);
  if (kAdministrators->Equals(sid) || kSystem->Equals(sid))
    return true;
  PSID trusted_installer = nullptr;
  if (!::ConvertStringSidToSidW(kTrustedInstallerSid, &trusted_installer))
    return false;
  std::unique_ptr<void, base::win::LocalAllocDeleter> owned(trusted_installer);
  return ::EqualSid(sid, trusted_installer);
}

bool IsCreatorSid(PSID sid) {
  static const WellKnownSid* const kCreatorOwner = new WellKnownSid(WinCreatorOwnerSid);
  static const WellKnownSid* const kCreatorGroup = new WellKnownSid(WinCreatorGroupSid);
  return kCreatorOwner->Equals(sid) || kCreatorGroup->Equals(sid);
}

// Null when the owner or access list cannot be read; callers treat that as changeable.
base::win::ScopedLocalAlloc ReadOwnerAndDacl(const base::FilePath& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.value().c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return nullptr;
  }
  return base::win::ScopedLocalAlloc(descriptor);
}

}  // namespace

bool HasReparsePointOnPath(const base::FilePath& path) {
  // Checks the path and each folder above it, up to the root, where DirName returns the path
  // unchanged. For C:\a\b that is C:\a\b, C:\a and C:\. Parts that do not exist are passed over,
  // and any other error counts as a link.
  for (base::FilePath part = path.StripTrailingSeparators();; part = part.DirName()) {
    const DWORD attributes = ::GetFileAttributesW(part.value().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return true;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      return true;
    }
    if (part.DirName() == part)
      return false;
  }
}

base::win::ScopedHandle OpenFolderForAccessChange(const base::FilePath& folder) {
  if (!folder.IsAbsolute() || HasReparsePointOnPath(folder)) {
    LOG(ERROR) << "Not changing the access of a folder reached through a link: " << folder.value();
    return base::win::ScopedHandle();
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder. FILE_FLAG_OPEN_REPARSE_POINT opens
  // a link itself instead of its target, so the attribute check below sees it.
  base::win::ScopedHandle handle(::CreateFileW(
      folder.value().c_str(), READ_CONTROL | WRITE_DAC,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.is_valid()) {
    PLOG(ERROR) << "Cannot open " << folder.value();
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    LOG(ERROR) << "Not a plain folder: " << folder.value();
    return base::win::ScopedHandle();
  }
  // A link on the way that appeared after the check above leads elsewhere.
  const std::wstring opened = FinalPathKey(handle.get());
  if (opened.empty() || opened != LongPathKey(folder)) {
    LOG(ERROR) << "The folder opened is not " << folder.value();
    return base::win::ScopedHandle();
  }
  return handle;
}

bool GrantFullAccessToUser(HANDLE object, SE_OBJECT_TYPE type, PSID user,
                           base::win::ScopedLocalAlloc* previous) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(object, type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &raw_descriptor);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "GetSecurityInfo: " << logging::SystemErrorCodeToString(error);
    return false;
  }
  // The descriptor owns the memory the dacl pointer points into, so it must outlive every use of
  // dacl.
  base::win::ScopedLocalAlloc descriptor(raw_descriptor);
  // Without an access list everybody has every right; one entry would lock everybody else out.
  if (dacl) {
    EXPLICIT_ACCESSW entry = {};
    // The entry is inherited by subfolders and files. SetEntriesInAclW merges it with the existing
    // entries, and ptstrName holds the SID because the form is TRUSTEE_IS_SID.
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL raw_new_dacl = nullptr;
    error = ::SetEntriesInAclW(1, &entry, dacl, &raw_new_dacl);
    if (error != ERROR_SUCCESS) {
      LOG(ERROR) << "SetEntriesInAclW: " << logging::SystemErrorCodeToString(error);
      return false;
    }
    ScopedAcl new_dacl(raw_new_dacl);
    error = ::SetSecurityInfo(object, type,
                              DACL_SECURITY_INFORMATION | DaclProtectionOf(descriptor.get()),
                              nullptr, nullptr, new_dacl.get(), nullptr);
    if (error != ERROR_SUCCESS) {
      LOG(ERROR) << "SetSecurityInfo: " << logging::SystemErrorCodeToString(error);
      return false;
    }
  }
  *previous = std::move(descriptor);
  return true;
}

bool RestoreAccessList(HANDLE object, SE_OBJECT_TYPE type, PSECURITY_DESCRIPTOR previous) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!previous || !::GetSecurityDescriptorDacl(previous, &present, &dacl, &defaulted))
    return false;
  const DWORD error =
      ::SetSecurityInfo(object, type, DACL_SECURITY_INFORMATION | DaclProtectionOf(previous),
                        nullptr, nullptr, present ? dacl : nullptr, nullptr);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "SetSecurityInfo: " << logging::SystemErrorCodeToString(error);
    return false;
  }
  return true;
}

bool AllowsNonAdministrators(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights) {
  PSID owner = nullptr;
  BOOL owner_defaulted = FALSE;
  // An owner that cannot be read, or one that is not administrative, can change the access list
  // whatever it says, so the answer is true.
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &owner_defaulted) || !owner ||
      !IsAdministrativeSid(owner)) {
    return true;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // A missing or null access list grants everybody every right.
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
    return true;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header)))
      return true;
    // Deny entries are not weighed: what one takes away, an entry before it may give.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      if (header->AceType == ACCESS_DENIED_ACE_TYPE)
        continue;
      // Any entry type other than allow or deny, which this check does not read, counts as
      // allowing.
      return true;
    }
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &ace->SidStart;
    if (IsAdministrativeSid(sid) || IsCreatorSid(sid))
      continue;
    // Generic bits are mapped to file rights first. An entry granting GENERIC_WRITE thus shows as
    // FILE_GENERIC_WRITE and is caught by rights that include any write bit.
    ACCESS_MASK mask = ace->Mask;
    ::MapGenericMask(&mask, &mapping);
    if (mask & rights)
      return true;
  }
  return false;
}

bool IsFolderChangeableByNonAdministrators(const base::FilePath& folder) {
  base::win::ScopedLocalAlloc own = ReadOwnerAndDacl(folder);
  if (!own || AllowsNonAdministrators(own.get(), kFolderChangeRights))
    return true;
  // Folders above need only be kept from replacing the folder, so they are checked against
  // kFolderReplaceRights, up to the root. For C:\P\App that is C:\P and then C:\, which ends the
  // loop.
  for (base::FilePath above = folder.StripTrailingSeparators().DirName();;
       above = above.DirName()) {
    base::win::ScopedLocalAlloc descriptor = ReadOwnerAndDacl(above);
    if (!descriptor || AllowsNonAdministrators(descriptor.get(), kFolderReplaceRights))
      return true;
    if (above.DirName() == above)
      return false;
  }
}
