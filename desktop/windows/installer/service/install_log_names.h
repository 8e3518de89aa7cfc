/*
 * Fixes the vocabulary of installation_status.xml that the install log reader matches against: the
 * file name, the names of its elements and attributes, and the fixed attribute values for flags,
 * hives and shortcut kinds. The reader compares with ==, so each text must match the file exactly,
 * case included.
 */
#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_NAMES_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_NAMES_H_

// Element names, attribute names and fixed values of "installation_status.xml".
namespace install_log_names {

inline constexpr char kFileName[] = "installation_status.xml";

inline constexpr char kRootElement[] = "install_log";
inline constexpr char kPathElement[] = "path";
inline constexpr char kFilesElement[] = "files";
inline constexpr char kFileElement[] = "file";
inline constexpr char kRootFilesElement[] = "root_files";
inline constexpr char kRegistryElement[] = "registry";
inline constexpr char kKeyElement[] = "key";
inline constexpr char kValueElement[] = "value";
inline constexpr char kShortcutElement[] = "shortcut";
inline constexpr char kComponentsElement[] = "components";
inline constexpr char kComponentElement[] = "component";
inline constexpr char kComponentNameElement[] = "name";
// Same text as kPathElement, but found only inside a component element.
inline constexpr char kComponentPathElement[] = "path";

inline constexpr char kVersionAttribute[] = "version";
inline constexpr char kCopyOnlyAttribute[] = "copy_only";
inline constexpr char kAllUsersAttribute[] = "all_users";
inline constexpr char kPinnedAttribute[] = "pinned";
inline constexpr char kAppIdAttribute[] = "app_id";
inline constexpr char kSubfolderAttribute[] = "subfolder";
inline constexpr char kHiveAttribute[] = "hive";
inline constexpr char kKeyPathAttribute[] = "path";
inline constexpr char kCleanAttribute[] = "clean";
inline constexpr char kValueNameAttribute[] = "name";
inline constexpr char kValueTypeAttribute[] = "type";
inline constexpr char kShortcutTypeAttribute[] = "type";

// A flag attribute reads as set only when it is exactly "True"; any other text, "true" included,
// reads as unset.
inline constexpr char kTrue[] = "True";
inline constexpr char kFalse[] = "False";
// The two accepted values of a registry element's hive attribute; each may appear once per log.
inline constexpr char kHklm[] = "HKLM";
inline constexpr char kHkcu[] = "HKCU";

// Values of a shortcut's type attribute; desktop and menu each have a per-user and a common form,
// and both forms fill the same field of the log.
inline constexpr char kDesktopShortcut[] = "SC_DEST_DESKTOP";
inline constexpr char kCommonDesktopShortcut[] = "SC_DEST_COMMON_DESKTOP";
inline constexpr char kMenuShortcut[] = "SC_DEST_MENU";
inline constexpr char kCommonMenuShortcut[] = "SC_DEST_COMMON_MENU";
inline constexpr char kQuickLaunchShortcut[] = "SC_DEST_QUICK_LAUNCH";

}  // namespace install_log_names

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_NAMES_H_
