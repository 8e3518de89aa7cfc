#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_VALIDATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_VALIDATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/reg_op_owned_keys.h"

// What an install log may hold: the uninstaller deletes files, shortcuts and registry keys and runs
// component uninstallers by what the log says, so an entry that no installation of this product
// writes must never reach it. The checks come in two layers: the shape of each entry (any
// installation), and where it points (this installation: its folder, the shell's shortcut folders
// and the registry keys of reg_op_owned_keys.h).

// The highest clean level of any registry table row.
inline constexpr int32_t kMaxRegistryCleanLevel = 4;
// Key deletion never reaches above this depth (e.g. "Software\Classes\<name>"): no table row
// deletes a hive's top-level key or its direct subkeys.
inline constexpr size_t kMinDeletedRegistryKeyDepth = 3;

// A name that Windows opens as a device in any folder: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also
// with the superscript digits 1 to 3), CONIN$ and CONOUT$, in any case, also with an extension or
// trailing blanks ("nul.txt", "CON ").
bool IsDeviceName(std::wstring_view component);
// A non-empty path below a folder: no drive, UNC or root prefix, no ':' (streams, drives), no
// empty, "." or ".." component (nor one of dots and blanks only, which Windows reads the same), no
// device name, no trailing separator, no character that Windows forbids in file names.
bool IsContainedRelativePath(std::wstring_view path);
// Empty, or a contained relative path.
bool IsValidSubfolder(std::wstring_view subfolder);
// A path on a drive ("C:\..."), whose components are all names as above. UNC and device paths
// ("\\?\", "\\.\") are not.
bool IsCleanAbsolutePath(std::wstring_view path);
// A ".lnk" file: a clean absolute path, or a share path ("\\server\share\...") of names only, which
// a shell folder redirected to a share gives.
bool IsValidShortcutPath(std::wstring_view path);
// Letters, digits, '-', '_', '{' and '}' only (empty allowed): it becomes part of task names and
// application ids.
bool IsValidAppId(std::string_view app_id);
// A component name (a single file name, non-empty) and its folder, a clean absolute path whose
// last component is the name.
bool IsValidComponent(const InstallLogComponent& component);
// A key path relative to the hive: non-empty, no empty component.
bool IsValidRegistryKeyPath(std::string_view path);
// |level| within 0..kMaxRegistryCleanLevel, and the key it deletes no shallower than
// kMinDeletedRegistryKeyDepth.
bool IsValidCleanLevel(int32_t level, std::string_view key_path);
// One of the Windows value type names.
bool IsValidRegistryTypeName(std::string_view type_name);

// Whether |a| and |b| name the same folder: the same components (case and separators aside, so
// also with or without a trailing separator), or one folder on disk reached by two names (a short
// name, a link).
bool IsSameFolder(const base::FilePath& a, const base::FilePath& b);

// Checks the shape of every field as above; on false |problem| says what is wrong first.
bool ValidateInstallLog(const InstallLog& log, std::string* problem);

// Where the entries of one installation's log may point.
struct InstallLogScope {
  // The install folder: the log's install path must be this folder.
  base::FilePath install_folder;
  // The shell's shortcut folders (empty when unknown: then no shortcut of that kind is accepted).
  // Shortcuts may lie in subfolders of the desktops and start menus, directly in quick launch.
  base::FilePath user_desktop;
  base::FilePath common_desktop;
  base::FilePath user_start_menu;
  base::FilePath common_start_menu;
  base::FilePath quick_launch;
  // This build's product, stream, executable and company; the install folder and the version are
  // taken from the log.
  RegKeyNames names;
};

// The scope of the installation in |install_folder|, with the shortcut folders of the path service
// and this build's names.
InstallLogScope GetInstallLogScope(const base::FilePath& install_folder);

// Checks that every entry of |log| (whose shape is valid) points where an installation of this
// product in |scope| writes: the install path is the install folder, components lie directly in it,
// shortcuts in the shortcut folders of their kind (under any name: a renamed product's or another
// edition's is renamed by an upgrade; whether a shortcut is this installation's, and may be moved
// or deleted at all, is judged by where it leads), registry entries within the product's keys
// (IsOwnedRegistryEntry; a key path or value name of the earlier engine generation holding
// "{Product}" or "{SPProduct}" must pass for every text the uninstaller may put in its place). On
// false |problem| says what is wrong first.
bool ValidateInstallLogScope(const InstallLog& log, const InstallLogScope& scope,
                             std::string* problem);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_VALIDATION_H_
