#include "desktop/windows/installer/service/transactions/registry_operation_util.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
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
  constexpr REGSAM kAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  base::win::RegKey key;
  LONG result = key.Open(hive, key_path.c_str(), extra_access | kAccess);
  if (result == ERROR_ACCESS_DENIED) {
    std::wstring object_name;
    GetSecurityObjectName(hive, key_path, &object_name);
    std::unique_ptr<SavedSecurityInfo> no_restore;
    if (GrantAccess(object_name, RegistrySecurityObjectType(extra_access), kAccess, true,
                    &no_restore)) {
      result = key.Open(hive, key_path.c_str(), extra_access | kAccess);
    }
  }
  if (result != ERROR_SUCCESS)
    return result;
  for (;;) {
    wchar_t name[256];
    DWORD length = static_cast<DWORD>(std::size(name));
    result = ::RegEnumKeyExW(key.Handle(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS)
      return result;
    result = DeleteKeyTree(hive, key_path + L"\\" + std::wstring(name, length), extra_access);
    if (result != ERROR_SUCCESS)
      return result;
  }
  key.Close();
  return ::RegDeleteKeyExW(hive, key_path.c_str(), extra_access & KEY_WOW64_RES, 0);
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
