#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/win/registry.h"

SE_OBJECT_TYPE RegistrySecurityObjectType(REGSAM extra_access) {
  return extra_access == KEY_WOW64_32KEY ? SE_REGISTRY_WOW64_32KEY : SE_REGISTRY_KEY;
}

std::string HiveText(HKEY hive) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hive)) & 0xffffffffULL);
  return text;
}

std::wstring ParentKeyPath(const std::wstring& key_path) {
  const size_t separator = key_path.find_last_of(L'\\');
  if (separator == std::wstring::npos)
    return std::wstring();
  return key_path.substr(0, separator);
}

LONG DeleteKeyTree(HKEY hive, const std::wstring& key_path, REGSAM extra_access) {
  const std::wstring parent_path = ParentKeyPath(key_path);
  const std::wstring name =
      parent_path.empty() ? key_path : key_path.substr(parent_path.size() + 1);
  base::win::RegKey parent;
  const LONG result = parent.Open(hive, parent_path.c_str(), extra_access | KEY_ENUMERATE_SUB_KEYS);
  if (result != ERROR_SUCCESS)
    return result;
  return parent.DeleteKey(name.c_str());
}

void RestoreKeyAccess(HKEY hive, const std::wstring& key_path, REGSAM extra_access,
                      std::unique_ptr<SavedSecurityInfo> saved) {
  if (!saved)
    return;
  base::win::RegKey key;
  if (key.Open(hive, key_path.c_str(), extra_access | WRITE_DAC) == ERROR_SUCCESS &&
      ::RegSetKeySecurity(key.Handle(), DACL_SECURITY_INFORMATION, saved->descriptor()) ==
          ERROR_SUCCESS) {
    return;
  }
  RestoreAccess(std::move(saved));
}
