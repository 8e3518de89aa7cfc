#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_REG_OPS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_REG_OPS_H_

#include <windows.h>

#include <string>
#include <vector>

#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/reg_op.h"
#include "desktop/windows/installer/service/reg_op_owned_keys.h"

// The registry rows of an installation, applied in order by the registry step: the browser's
// class, its file and protocol associations, the Applications and App Paths entries, the
// compatibility flag, the registered application, the Start-menu internet client with its
// capabilities and the Uninstall entry ("{Uninstall}"). Every value they write is recorded in the
// install log with the row's clean level; reg_op_owned_keys.h lists the same keys for the log's
// reader.
inline constexpr int kInstallerRegOpCount = 57;
extern const RegOp kInstallerRegOps[kInstallerRegOpCount];

// "Last {Stream} Install Path" of the company key: where the next installer looks first.
extern const RegOp kSetLastInstallPathRegOp;
// The same value of the 64-bit installers of earlier versions, which no longer exist.
extern const RegOp kDeleteLastInstallPathX64RegOp;
// Hides the Uninstall entry from the list of installed programs.
extern const RegOp kHideFromProgramsAndFeaturesRegOp;

// The key template of the Uninstall entry's rows.
inline constexpr wchar_t kUninstallKeyTemplate[] = L"{Uninstall}";

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\<product> <version><suffix>", the suffix
// empty or a decimal number.
std::wstring GetUninstallKeyPath(const std::wstring& suffix);
// How many Uninstall keys one product and version may take ("" and "1" to this number less one)
// before an installation gives up.
inline constexpr int kMaxUninstallKeySuffix = 100;

// |text| as the uninstaller reads a key path or value name of an install log. In the logs of an
// installation of the earlier engine generation (|tarvex_installation|) the first "{Product}"
// stands for the old product type's text ("" for 0, "Next" for 1, "Labs" for 2, "Invalid" for
// any other) and the first "{SPProduct}" for a blank and that text; other texts are unchanged.
std::wstring ExpandProductPlaceholders(const std::wstring& text, bool tarvex_installation,
                                       int old_product_type);

// What the uninstaller removes for one key of an existing installation's log.
struct RegistryCleanUp {
  // The key itself (with its subtree) is deleted; otherwise the values below.
  bool delete_key = false;
  std::wstring key_path;
  std::vector<std::wstring> value_names;
  // KEY_WOW64_32KEY for the Uninstall entry.
  REGSAM access = 0;
};

// The removal that |key| of the log of the installation |names| asks for: for clean level 0 its
// values, for level n >= 1 the key n - 1 levels up, key paths and value names read with
// ExpandProductPlaceholders. Whatever the log claims, only what this product's rows write is
// planned: values of its keys and its own keys, never a key of fewer than three components. A
// value or key outside that is left out and named in |refused|; false when nothing is left.
bool PlanRegistryCleanUp(const InstallLogRegistryKey& key, const RegKeyNames& names,
                         bool tarvex_installation, int old_product_type, RegistryCleanUp* plan,
                         std::vector<std::string>* refused);

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_REG_OPS_H_
