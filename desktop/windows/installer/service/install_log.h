#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

// What an installation put on the machine, as kept in "installation_status.xml" of the install
// folder. Key paths, value names, the app id and the version are UTF-8; paths are wide.

struct InstallLogRegistryValue {
  // "REG_SZ", "REG_DWORD", ...
  std::string type_name;
  // Empty for the key's default value.
  std::string name;
  std::string data;
};

struct InstallLogRegistryKey {
  // What the uninstaller removes: 0 only the recorded values; n >= 1 the key (1) or its ancestor
  // n - 1 levels up, with the whole subtree.
  int32_t clean_level = 0;
  // Relative to the hive, as written.
  std::string path;
  std::vector<InstallLogRegistryValue> values;
};

struct InstallLogComponent {
  std::string name;
  base::FilePath path;
};

struct InstallLog {
  bool copy_only = false;
  bool all_users = true;
  bool pinned = false;
  std::string app_id;
  base::FilePath install_path;
  // The installation subfolder of the install folder (a relative name; may be empty).
  std::wstring subfolder;
  std::string version;
  base::FilePath desktop_shortcut;
  base::FilePath start_menu_shortcut;
  base::FilePath quick_launch_shortcut;
  // Relative to install folder \ subfolder.
  std::vector<base::FilePath> files;
  // Relative to the install folder.
  std::vector<base::FilePath> root_files;
  std::vector<InstallLogComponent> components;
  std::vector<InstallLogRegistryKey> hklm_keys;
  std::vector<InstallLogRegistryKey> hkcu_keys;
};

// Adds a registry value that is being written to |keys| (the list of one hive): under the last key
// whose path equals |key_path| ignoring ASCII case, raising its clean level to |clean_level| when
// that is higher, or under a new key at the end. |type| is the Windows value type of |data| (|size|
// bytes); deletions (-1) and types that have no type name are not recorded. Values are never
// merged: the same name recorded twice is listed twice.
void RecordRegistryValue(std::wstring_view key_path, std::vector<InstallLogRegistryKey>* keys,
                         std::wstring_view value_name, const void* data, int32_t type,
                         uint32_t size, int32_t clean_level);

// The name of Windows value type |type| ("REG_NONE" for 0 to "REG_QWORD" for 11); empty for others.
std::string_view GetRegistryTypeName(int32_t type);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_H_
