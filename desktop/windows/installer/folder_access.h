#ifndef DESKTOP_WINDOWS_INSTALLER_FOLDER_ACCESS_H_
#define DESKTOP_WINDOWS_INSTALLER_FOLDER_ACCESS_H_

#include <windows.h>
#include <accctrl.h>

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"

// What the folder-permission process, an administrator's process, does to the access list of an
// install folder that a user chose: it changes the folder it was named and nothing a link leads
// to, it grants to one account's SID, and it can put the previous list back.

// Opens the existing |folder| for changing its access list (READ_CONTROL | WRITE_DAC), without
// following a link at its end. Refused (invalid handle, logged) when the folder or a folder above
// it is a reparse point (a junction, a symbolic link, a mount point), when it is no folder, or when
// the opened folder is not the one named (a link that appeared on the way).
base::win::ScopedHandle OpenFolderForAccessChange(const base::FilePath& folder);

// Whether |path| or an existing folder above it is a reparse point. Also true when an existing
// part cannot be examined.
bool HasReparsePointOnPath(const base::FilePath& path);

// Merges an entry that gives |user| full control (GENERIC_ALL), inherited by subfolders and
// files, into the access list of |object| (a handle with READ_CONTROL | WRITE_DAC). |previous|
// receives the object's security descriptor as it was, for RestoreAccessList.
bool GrantFullAccessToUser(HANDLE object, SE_OBJECT_TYPE type, PSID user,
                           base::win::ScopedLocalAlloc* previous);

// Puts the access list of |previous| (from GrantFullAccessToUser) back on |object|, with its
// protection from inheritance as it was.
bool RestoreAccessList(HANDLE object, SE_OBJECT_TYPE type, PSECURITY_DESCRIPTOR previous);

// The rights by which an account changes what a folder holds, or may give itself that right.
inline constexpr ACCESS_MASK kFolderChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA |
                                                   FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                                   WRITE_OWNER;
// The rights by which an account replaces a folder below this one (renames or deletes it).
inline constexpr ACCESS_MASK kFolderReplaceRights =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

// Whether the file object's security descriptor gives an account that need not be an
// administrator any of |rights| (file rights; generic rights in the entries are mapped): no access
// list at all, an owner other than the administrators, SYSTEM or TrustedInstaller (an owner may
// change the access list), or an allowing entry for any other account that holds one of them,
// also one that only its files and subfolders inherit. Entries for CREATOR OWNER and CREATOR GROUP
// do not count: they give the rights to whoever creates an object there.
bool AllowsNonAdministrators(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights);

// Whether an account that need not be an administrator can change what the existing |folder|
// holds (kFolderChangeRights on it) or replace it (kFolderReplaceRights on a folder above it).
// True when a security descriptor on the way cannot be read.
bool IsFolderChangeableByNonAdministrators(const base::FilePath& folder);

#endif  // DESKTOP_WINDOWS_INSTALLER_FOLDER_ACCESS_H_
