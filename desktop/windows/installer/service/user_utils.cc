/*
 * Answers questions about the current user and the process token: names through GetUserNameW or a
 * GetUserNameExW resolved at run time, membership in BUILTIN\Administrators, and switching one
 * privilege on or off. Each token query opens its own handle in a ScopedHandle, which closes it on
 * every return path. The only state kept between calls is the cached GetUserNameExW pointer.
 */
#include "desktop/windows/installer/service/user_utils.h"

#include <lmcons.h>

#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_library.h"
#include "base/win/windows_version.h"

namespace {

// Secur32 is not one of Windows' known DLLs: imported, it would be looked for in the program's folder
// first. It is loaded from the system folder when first needed instead.
using GetUserNameExWFunction = BOOLEAN(SEC_ENTRY*)(EXTENDED_NAME_FORMAT, LPWSTR, PULONG);

GetUserNameExWFunction GetUserNameExWFromSystem() {
  // Resolved once, on the first call. A missing library or export is cached as null, so every
  // later call fails the same way.
  static const auto function = base::win::GetSystemLibraryFunction<GetUserNameExWFunction>(
      L"secur32.dll", "GetUserNameExW");
  return function;
}

// The process token, opened for what the membership check needs.
base::win::ScopedHandle OpenProcessTokenForQuery() {
  HANDLE token = nullptr;
  // TOKEN_DUPLICATE is needed because IsUserAdmin copies this token for the membership check.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) {
    PLOG(ERROR) << "OpenProcessToken";
    return {};
  }
  return base::win::ScopedHandle(token);
}

}  // namespace

bool GetUserLoginName(std::wstring* name) {
  wchar_t buffer[UNLEN + 1];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  if (!::GetUserNameW(buffer, &size)) {
    PLOG(ERROR) << "GetUserNameW";
    return false;
  }
  name->assign(buffer);
  return true;
}

bool GetUserNameInFormat(std::wstring* name, EXTENDED_NAME_FORMAT format) {
  const GetUserNameExWFunction get_user_name_ex = GetUserNameExWFromSystem();
  if (!get_user_name_ex) {
    LOG(ERROR) << "GetUserNameExW is not available";
    return false;
  }
  ULONG size = 0;
  // The first call only measures. ERROR_MORE_DATA is the expected reply and leaves the needed
  // length in |size|.
  if (!get_user_name_ex(format, nullptr, &size) && ::GetLastError() != ERROR_MORE_DATA) {
    PLOG(ERROR) << "GetUserNameExW(" << static_cast<int>(format) << ")";
    return false;
  }
  std::wstring buffer(size + 1, L'\0');
  // |size| is reset to the whole buffer, one character more than was measured, so the second call
  // has room.
  size = static_cast<ULONG>(buffer.size());
  if (!get_user_name_ex(format, buffer.data(), &size)) {
    PLOG(ERROR) << "GetUserNameExW(" << static_cast<int>(format) << ")";
    return false;
  }
  // On success |size| leaves out the terminator, so resizing drops the spare nulls. For example,
  // "HOST\alice" ends up as 10 characters.
  buffer.resize(size);
  *name = std::move(buffer);
  return true;
}

bool GetUserDisplayName(std::wstring* name) {
  return GetUserNameInFormat(name, NameDisplay);
}

bool IsUserAdmin(bool use_linked_token) {
  base::win::ScopedHandle token = OpenProcessTokenForQuery();
  if (!token.is_valid())
    return false;

  // Only Vista and later pair a limited token with a full linked one.
  if (use_linked_token && base::win::GetVersion() >= base::win::Version::VISTA) {
    TOKEN_ELEVATION_TYPE elevation_type;
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevationType, &elevation_type,
                               sizeof(elevation_type), &size)) {
      PLOG(ERROR) << "GetTokenInformation(TokenElevationType)";
      return false;
    }
    if (elevation_type == TokenElevationTypeLimited) {
      TOKEN_LINKED_TOKEN linked = {};
      if (!::GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof(linked), &size)) {
        PLOG(ERROR) << "GetTokenInformation(TokenLinkedToken)";
        return false;
      }
      // Set closes the limited token and takes ownership of the linked one, which
      // GetTokenInformation returns as a new handle.
      token.Set(linked.LinkedToken);
    }
  }

  HANDLE duplicate = nullptr;
  // When given a handle, CheckTokenMembership needs an impersonation token, and a process token is
  // a primary one, so an identification-level copy is checked instead.
  if (!::DuplicateToken(token.get(), SecurityIdentification, &duplicate)) {
    PLOG(ERROR) << "DuplicateToken";
    return false;
  }
  base::win::ScopedHandle impersonation_token(duplicate);

  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    PLOG(ERROR) << "AllocateAndInitializeSid";
    return false;
  }
  // The SID is freed however the check turns out, and a failed check counts as not a member.
  BOOL is_member = FALSE;
  const BOOL checked = ::CheckTokenMembership(impersonation_token.get(), administrators, &is_member);
  if (!checked)
    PLOG(ERROR) << "CheckTokenMembership";
  ::FreeSid(administrators);
  return checked && is_member;
}

bool EnablePrivilege(const wchar_t* privilege_name, bool enable) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw_token)) {
    PLOG(ERROR) << "OpenProcessToken";
    return false;
  }
  base::win::ScopedHandle token(raw_token);

  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!::LookupPrivilegeValueW(nullptr, privilege_name, &privileges.Privileges[0].Luid)) {
    PLOG(ERROR) << "LookupPrivilegeValueW(" << privilege_name << ")";
    return false;
  }
  // Only the one entry changes, and the previous state is not asked for.
  if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) {
    PLOG(ERROR) << "AdjustTokenPrivileges(" << privilege_name << ")";
    return false;
  }
  // AdjustTokenPrivileges succeeds without changing anything when the token lacks the privilege.
  if (::GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    PLOG(ERROR) << "AdjustTokenPrivileges(" << privilege_name << ")";
    return false;
  }
  return true;
}

namespace internal {

// Example: a non-administrator installing for one user into a writable folder gets false. The same
// user gets true for an all-users installation or for a folder they cannot write to.
bool NeedsElevationFor(bool is_admin, bool all_users, bool folder_writable) {
  if (is_admin)
    return false;
  return all_users || !folder_writable;
}

}  // namespace internal
