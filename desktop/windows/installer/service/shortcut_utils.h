#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SHORTCUT_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SHORTCUT_UTILS_H_

#include <windows.h>

#include <vector>

#include "base/files/file_path.h"

// Which shortcuts lead to a program. These functions read shell links through COM: the calling
// thread must have initialised COM as a single-threaded apartment.

// Whether the shortcut at |shortcut_path| leads to |target|: by path ignoring case, or, when
// |target_info| is given, by file identity (another spelling of the same file).
bool ShortcutPointsTo(const base::FilePath& shortcut_path, const base::FilePath& target,
                      const BY_HANDLE_FILE_INFORMATION* target_info);

// Appends to |pins| every shortcut in the user's taskbar-pins folder that leads to |target| (as
// ShortcutPointsTo decides). Does nothing before Windows 7.
void FindTaskbarPin(const base::FilePath& target, const BY_HANDLE_FILE_INFORMATION* target_info,
                    std::vector<base::FilePath>* pins);

// A 32-bit process on 64-bit Windows reads the targets of shortcuts into the native "Program Files"
// as if they lay in "Program Files (x86)". When |expected_target| lies in the native folder and the
// shortcut's own bytes name the native folder (its 8-bit path, in the system code page), gives
// |resolved_target| with the 32-bit folder put back to the native one; otherwise |resolved_target|
// unchanged. Paths compare ignoring case, letters outside ASCII included.
base::FilePath NormalizeProgramFilesPath(const base::FilePath& expected_target,
                                         const base::FilePath& resolved_target,
                                         const base::FilePath& shortcut_path);

namespace internal {
// NormalizeProgramFilesPath's correction with the two program-files folders given, whatever the
// process's bitness.
base::FilePath RestoreNativeProgramFiles(const base::FilePath& expected_target,
                                         const base::FilePath& resolved_target,
                                         const base::FilePath& shortcut_path,
                                         const base::FilePath& native_program_files,
                                         const base::FilePath& x86_program_files);
}  // namespace internal

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SHORTCUT_UTILS_H_
