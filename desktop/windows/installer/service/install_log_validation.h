#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_VALIDATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_VALIDATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/install_log.h"

// What an install log may hold: the uninstaller deletes files, shortcuts and registry keys and runs
// component uninstallers by what the log says, so an entry that no installation writes must never
// reach it.

// The highest clean level of any registry table row.
inline constexpr int32_t kMaxRegistryCleanLevel = 4;
// Key deletion never reaches above this depth (e.g. "Software\Classes\<name>"): no table row
// deletes a hive's top-level key or its direct subkeys.
inline constexpr size_t kMinDeletedRegistryKeyDepth = 3;

// A non-empty path below a folder: no drive, UNC or root prefix, no ':' (streams, drives), no
// empty, "." or ".." component (nor one of dots and blanks only, which Windows reads the same),
// no trailing separator, no character that Windows forbids in file names.
bool IsContainedRelativePath(std::wstring_view path);
// Empty, or a contained relative path.
bool IsValidSubfolder(std::wstring_view subfolder);
// A drive or UNC path without parent references or forbidden characters.
bool IsCleanAbsolutePath(std::wstring_view path);
// A clean absolute path to a ".lnk" file.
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

// Checks every field as above; on false |problem| says what is wrong first.
bool ValidateInstallLog(const InstallLog& log, std::string* problem);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_VALIDATION_H_
