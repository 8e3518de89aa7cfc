#ifndef BASE_WIN_SHORTCUT_H_
#define BASE_WIN_SHORTCUT_H_

#include <windows.h>

#include <string>

#include "base/files/file_path.h"

namespace base::win {

// What a shell link (.lnk) holds. Empty members are left out of a new link and left unchanged in an
// existing one.
struct ShortcutProperties {
  FilePath target;
  std::wstring arguments;
  FilePath working_dir;
  std::wstring description;
  FilePath icon;
  int icon_index = 0;
  // The taskbar grouping id (PKEY_AppUserModel_ID).
  std::wstring app_id;
};

// Both functions create COM objects on the calling thread, which must have initialised COM as a
// single-threaded apartment.

// Reads the link at |shortcut_path|. |target| and |args| may be null. False (logged with the
// COM result) when the file is no readable link.
bool ResolveShortcut(const FilePath& shortcut_path, FilePath* target, std::wstring* args);

// Writes |properties| into the link at |shortcut_path|: an existing link is loaded and updated, a
// missing one is created (then |properties.target| is required).
bool CreateOrUpdateShortcutLink(const FilePath& shortcut_path, const ShortcutProperties& properties);

}  // namespace base::win

#endif  // BASE_WIN_SHORTCUT_H_
