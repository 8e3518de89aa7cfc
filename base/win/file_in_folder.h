#ifndef BASE_WIN_FILE_IN_FOLDER_H_
#define BASE_WIN_FILE_IN_FOLDER_H_

#include <windows.h>

#include <string>

namespace base {
namespace win {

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

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_FILE_IN_FOLDER_H_
