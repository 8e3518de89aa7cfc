#ifndef BASE_WIN_FILE_IN_FOLDER_H_
#define BASE_WIN_FILE_IN_FOLDER_H_

#include <windows.h>

#include <string>

#include "base/files/file_path.h"

namespace base {
namespace win {

// What makes a file itself whatever its names: its volume's serial number and its index there.
struct FileIdentity {
  DWORD volume_serial = 0;
  ULONGLONG file_index = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file or folder open as |handle|.
bool ReadFileIdentity(HANDLE handle, FileIdentity* identity);

// NTSTATUS values that callers of OpenFileInFolder tell apart.
inline constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000D);
inline constexpr LONG kStatusObjectNameNotFound = static_cast<LONG>(0xC0000034);
inline constexpr LONG kStatusObjectNameCollision = static_cast<LONG>(0xC0000035);
inline constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
inline constexpr LONG kStatusFileIsADirectory = static_cast<LONG>(0xC00000BA);

// Opens or creates the file |name| (one component, no separators) in the folder open as |folder|,
// without looking up any path again, so that nobody can swap the folder between a check and the
// open. A link at |name| is opened as itself, never followed; a folder at |name| is refused.
// |disposition| is a native one (FILE_OPEN, FILE_CREATE, ...). Returns the NTSTATUS (negative on
// failure); |*file| holds the handle on success and is left alone otherwise.
LONG OpenFileInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, HANDLE* file);

// Creates the folder |name| (one component) in the folder open as |parent|, new (nothing may be at
// the name, a link included), with |descriptor| as its security (null: what the parent hands down),
// and holds it as OpenPlainFolder does: from the moment it exists, nobody can rename or delete it
// while |*folder| is open. Returns the NTSTATUS (kStatusObjectNameCollision when the name is taken);
// |*folder| holds the handle on success.
LONG CreateFolderInFolder(HANDLE parent, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                          HANDLE* folder);

// Reads the file attributes of what a handle refers to (tests replace it to present links that the
// system under test cannot make).
using HandleAttributesReader = bool (*)(HANDLE handle, DWORD* attributes);

// Opens |folder| as itself, never through a link, and refuses it (INVALID_HANDLE_VALUE with
// ERROR_CANT_ACCESS_FILE) unless it is a plain folder: no junction, symbolic link or mount point.
// The handle keeps the folder from being renamed or deleted while it is held (no delete sharing;
// FILE_TRAVERSE makes it take part in sharing checks, which a handle with attribute rights only does
// not). |read_attributes| null: the system's.
HANDLE OpenPlainFolder(const base::FilePath& folder, HandleAttributesReader read_attributes = nullptr);

// For folders that a less privileged user can change (below the user's profile folder): true when
// |folder| and every folder between |top| and it are plain folders (see OpenPlainFolder), so that
// a link on a folder above the last one cannot lead the caller's files elsewhere either. |top|
// itself is not checked (the system's, and a link above the user's folders is not the user's).
// When |folder| is not below |top| (or |top| is empty), only |folder| is checked. The folders are
// told apart by what they are, not by how they are spelled: |folder| is walked up as the system
// resolves it ("\\?\" and "\\.\" forms, short names, a drive letter that stands for a folder),
// each folder on the way is opened as itself and compared with |top| by identity. False when a
// folder on the way cannot be opened.
bool IsPlainFolderPath(const base::FilePath& top, const base::FilePath& folder,
                       HandleAttributesReader read_attributes = nullptr);

// Deletes the file |name| of the folder held as |folder| as itself: a link goes, never what it leads
// to. True when the name is free afterwards, or about to be (a file still open elsewhere is deleted
// when its last handle closes); false for a folder at the name or when it cannot be deleted.
bool DeleteFileInFolder(HANDLE folder, const std::wstring& name);

// Whether the folder open as |folder| is the entry |name| of |parent| (the folder that |parent|
// leads to now) itself, not a folder elsewhere that a link at |name| leads to. Told by the name the
// system resolved for the open folder, so that a link the system follows although asked not to (a
// Unix symbolic link under a compatibility layer) is seen too. |name| is one component, its long
// form.
bool IsFolderEntryOf(HANDLE folder, const base::FilePath& parent, const std::wstring& name);

// What DeletePlainFileInFolder did.
enum class PlainFileDeletion {
  kDeleted,   // the name is free, or about to be (a file still open elsewhere goes when it closes)
  kNotPlain,  // a folder, a link or another reparse point, or a name that leads elsewhere: left
  kFailed,    // a plain file that cannot be deleted now (held without delete sharing, denied)
};

// Deletes the file |name| of the folder held as |folder| only when it is a plain file of that
// folder: neither a folder nor a link or other reparse point, and what the name opens is that very
// name of the folder, not a file elsewhere that it leads to. Whatever is not plain stays, and so
// does what it leads to. The file checked is the file deleted (through one handle). Another name
// of a plain file (a hard link) goes alone; the file's other names stay.
PlainFileDeletion DeletePlainFileInFolder(HANDLE folder, const std::wstring& name);

// The same for |path|, relative to its folder as it is now.
PlainFileDeletion DeletePlainFile(const base::FilePath& path);

// For a process that writes into a folder that a less privileged user can change (the user's
// temporary folder, from an elevated process): a new plain file at |path|, opened with |access| and
// |share|. Whatever was at the name (an earlier file, a link as itself) is deleted first, and the
// file is then created exclusively, relative to the held plain folder: nothing that was there is
// ever opened, truncated or written through. INVALID_HANDLE_VALUE when the folder is no plain folder
// or the name cannot be freed and created.
// |made|, when given, receives the new file's identity (see OpenOwnFile).
HANDLE CreateFreshFile(const base::FilePath& path, ACCESS_MASK access, ULONG share,
                       FileIdentity* made = nullptr);

// Opens the existing plain file at |path|: the folder must be a plain folder, the file no link
// (reparse point) and no folder, and it must have no further names (hard links).
// INVALID_HANDLE_VALUE otherwise. This alone does not tell the caller's file from another plain
// file that was moved onto its name since: see the overload below.
HANDLE OpenOwnFile(const base::FilePath& path, ACCESS_MASK access, ULONG share);
// The same, and the file must be the very one the caller made (|made|, from CreateFreshFile or
// ReadFileIdentity of the handle it wrote through): what a link, another name or a move put at the
// name since is refused.
HANDLE OpenOwnFile(const base::FilePath& path, const FileIdentity& made, ACCESS_MASK access,
                   ULONG share);

// Reads the whole file at |path| that the caller made, opened as OpenOwnFile(path, made, ...) does:
// any other file at the name is refused, never read. False when it cannot be opened or read.
bool ReadOwnFile(const base::FilePath& path, const FileIdentity& made, std::string* contents);

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_FILE_IN_FOLDER_H_
