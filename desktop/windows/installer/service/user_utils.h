#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_USER_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_USER_UTILS_H_

#include <windows.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <secext.h>

#include <string>

// The current user and the process token: names, administrator and elevation checks, privileges.

// GetUserNameW: the user's login name.
bool GetUserLoginName(std::wstring* name);
// GetUserNameExW in |format|.
bool GetUserNameInFormat(std::wstring* name, EXTENDED_NAME_FORMAT format);
bool GetUserDisplayName(std::wstring* name);

// True when the process token is a member of BUILTIN\Administrators. With |use_linked_token|, a
// limited (UAC-filtered) token is checked through its linked full token, so an administrator who
// has not elevated yet counts as one.
bool IsUserAdmin(bool use_linked_token);

// Enables or disables the privilege |privilege_name| (such as "SeTakeOwnershipPrivilege") in the
// process token. False when the token does not hold it.
bool EnablePrivilege(const wchar_t* privilege_name, bool enable);

namespace internal {
// Whether the installation must run elevated: never for an administrator; otherwise for an
// all-users installation or a folder the user cannot write to. The engine asks NeedsElevation
// (system_facts.h), which takes the administrator fact from the system facts.
bool NeedsElevationFor(bool is_admin, bool all_users, bool folder_writable);
}  // namespace internal

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_USER_UTILS_H_
