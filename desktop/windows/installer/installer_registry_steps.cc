// The steps that register the browser with Windows and take an earlier installation's registration
// away.

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/features/feature_registry.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_reg_ops.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/reg_op_converter.h"
#include "desktop/windows/installer/service/reg_op_owned_keys.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace {

using Flag = SettingsFlag;

constexpr char kHideFromProgramsAndFeaturesFeature[] = "installer-hide-from-program-and-features";
constexpr char kUninstallFailedMessage[] = "Failed writing uninstallation information";

std::wstring Describe(const RegOpConverter& converter, const RegOp& row) {
  const std::wstring key = converter.ExpandPlaceholders(row.key);
  if (!row.value_name || !*row.value_name)
    return L"default value to key " + key;
  return L"value " + converter.ExpandPlaceholders(row.value_name) + L" to key " + key;
}

// Whether the Uninstall entry open in |key| is one of this version for |install_folder|. One
// folder holds one installation, and an upgrade removes the entry that the folder's install log
// names before it chooses the new one: such an entry was left by a run into this folder that ended
// (killed, crashed, the power cut) after it registered and before its install log was in place.
// No log names it, so no uninstallation would ever remove it.
bool IsUninstallEntryOf(const base::win::RegKey& key, const std::wstring& version,
                        const base::FilePath& install_folder) {
  std::wstring entry_version;
  std::wstring location;
  if (key.ReadValue(L"DisplayVersion", &entry_version) != ERROR_SUCCESS ||
      entry_version != version || key.ReadValue(L"InstallLocation", &location) != ERROR_SUCCESS) {
    return false;
  }
  const base::FilePath folder(location);
  return folder.IsAbsolute() && IsSameFolder(folder, install_folder);
}

}  // namespace

bool Installer::ChooseUninstallKey(HKEY hive) {
  const std::wstring version = base::UTF8ToWide(ProductInfo::GetVersion());
  // The first free key, unless an entry of this folder is found: every suffix is looked at, since
  // that entry may lie past a gap that the uninstallation of another installation left.
  std::wstring chosen;
  for (int suffix = 0; suffix < kMaxUninstallKeySuffix; ++suffix) {
    const std::wstring path =
        GetUninstallKeyPath(suffix == 0 ? std::wstring() : std::to_wstring(suffix));
    base::win::RegKey key;
    const LONG result = key.Open(hive, path.c_str(), KEY_READ | KEY_WOW64_32KEY);
    if (result == ERROR_FILE_NOT_FOUND) {
      if (chosen.empty())
        chosen = path;
      continue;
    }
    if (result == ERROR_SUCCESS && IsUninstallEntryOf(key, version, install_folder())) {
      LOG(INFO) << "Taking over the Uninstall entry that an unfinished run into this folder left";
      chosen = path;
      break;
    }
  }
  if (chosen.empty()) {
    LOG(ERROR) << "Every Uninstall key of this product and version is taken";
    return false;
  }
  uninstall_key_path_ = chosen;
  LOG(INFO) << "Uninstall key: " << chosen;
  return true;
}

void Installer::SetUpRegistry() {
  if (settings().GetFlag(Flag::COPY_ONLY)) {
    ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Setting up the registry";
  const HKEY hive =
      settings().GetFlag(Flag::ALL_USERS_FLAG) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (!ChooseUninstallKey(hive)) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(), kUninstallFailedMessage);
    return;
  }
  recording_ = true;
  std::vector<const RegOp*> rows;
  for (const RegOp& row : kInstallerRegOps)
    rows.push_back(&row);
  if (IsFeatureEnabled(kHideFromProgramsAndFeaturesFeature))
    rows.push_back(&kHideFromProgramsAndFeaturesRegOp);

  for (const RegOp* row : rows) {
    const RegOpConverter converter(*row, this);
    std::unique_ptr<Operation> operation;
    bool done = converter.Convert(hive, &operation);
    if (done && !operation) {
      LOG(INFO) << "Skipping inapplicable operation: " << Describe(converter, *row);
      continue;
    }
    if (done) {
      LOG(INFO) << "Writing " << Describe(converter, *row);
      done = transaction_.Execute(std::move(operation));
    }
    if (!done && std::wcscmp(row->key, kUninstallKeyTemplate) == 0) {
      LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(), kUninstallFailedMessage);
      return;
    }
  }
  recording_ = false;
  ScheduleNextStep();
}

void Installer::CleanUpRegistry() {
  LOG(INFO) << "Cleaning up registry";
  const InstallLog& old_log = status().install_log();
  const RegKeyNames names =
      GetRegKeyNames(install_folder(), base::UTF8ToWide(old_log.version));
  CleanUpRegistryKeys(HKEY_CURRENT_USER, old_log.hkcu_keys, names);
  CleanUpRegistryKeys(HKEY_LOCAL_MACHINE, old_log.hklm_keys, names);
  ScheduleNextStep();
}

void Installer::CleanUpRegistryKeys(HKEY hive, const std::vector<InstallLogRegistryKey>& keys,
                                    const RegKeyNames& names) {
  for (const InstallLogRegistryKey& key : keys) {
    LOG(INFO) << "Cleanup for key " << key.path << " with depth " << key.clean_level;
    RegistryCleanUp plan;
    std::vector<std::string> refused;
    const bool planned = PlanRegistryCleanUp(key, names, status().tarvex_installation(),
                                             status().old_product_type(), &plan, &refused);
    for (const std::string& entry : refused)
      LOG(ERROR) << "Not removing " << entry << ": no row of this product writes it";
    if (!planned)
      continue;
    if (plan.delete_key) {
      transaction_.Execute(std::make_unique<RegKeyDeletion>(hive, plan.key_path, plan.access));
      continue;
    }
    for (const std::wstring& name : plan.value_names) {
      transaction_.Execute(std::make_unique<RegValueChange>(
          hive, plan.key_path, name, nullptr, RegValueChange::kDeleteValue, 0, plan.access));
    }
  }
}
