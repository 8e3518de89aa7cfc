#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_OWNED_KEYS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_OWNED_KEYS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

// The registry keys and values that this product's registry tables write, and how much of each is
// the product's own. The uninstaller removes what an install log records; a log is trusted only
// where it stays inside these keys.

// How much of a key belongs to the product.
enum class RegKeyScope {
  // The key and its whole subtree: any value may be removed, the key or any subkey deleted.
  kTree,
  // A key that others share: only the one listed value may be removed, the key stays.
  kValue,
};

// One key that the tables write, as a template over the tables' own placeholders ({Product},
// {Stream}, {Executable}, {CompanyRegistryKey}, {InstallFolder}, {Version}) and one of this list:
// {Extension} stands for each of kOpenWithExtensions.
struct OwnedRegKey {
  const wchar_t* key;
  RegKeyScope scope;
  // kValue: the value's name ("" = the default value).
  const wchar_t* value_name;
  // The key's last component may carry a decimal suffix (the Uninstall entry, which takes one when
  // a key of its name exists already).
  bool numbered = false;
};

// The file types whose "OpenWithProgIDs" list the browser.
extern const wchar_t* const kOpenWithExtensions[7];

extern const OwnedRegKey kOwnedRegKeys[11];

// The names that fill the templates for one installation.
struct RegKeyNames {
  std::wstring product;
  std::wstring stream;
  std::wstring executable;
  std::wstring company_registry_key;
  // The install folder as the tables write it.
  std::wstring install_folder;
  // The installed version; the Uninstall entry is accepted only when it is digits and dots.
  std::wstring version;
};

// This build's product, stream, executable and company, with |install_folder| and |version|.
RegKeyNames GetRegKeyNames(const base::FilePath& install_folder, const std::wstring& version);

// Whether an install log entry of |key_path| with |clean_level| and the value names |value_names|
// removes only what the tables can have written: for level 0 each value must be one of the
// product's (any value below a kTree key, the listed value of a kValue key); for level n >= 1 the
// key n - 1 levels up, which the uninstaller deletes with its subtree, must lie at or below a kTree
// key. Key paths compare as the registry does, without regard to case.
bool IsOwnedRegistryEntry(std::wstring_view key_path, int32_t clean_level,
                          std::span<const std::wstring> value_names, const RegKeyNames& names);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_OWNED_KEYS_H_
