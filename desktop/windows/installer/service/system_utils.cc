/*
 * Builds names shared by several components from the branding and product information: kernel
 * object names, the executable name, stream names and registry keys.
 */
#include "desktop/windows/installer/service/system_utils.h"

#include <algorithm>

#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"

std::wstring GetKernelObjectName(const std::wstring& folder, const std::wstring& name, bool global) {
  std::wstring object_name = name + L"/" + folder;
  // Replacement runs before the prefix is added, so the prefix keeps its '\'. Folder "C:\X" with
  // name "A" gives "Local\A/C:/X".
  std::replace(object_name.begin(), object_name.end(), L'\\', L'/');
  return (global ? L"Global\\" : L"Local\\") + object_name;
}

std::string GetBrowserExeName() { return BrandingConfig::GetFileNameBase() + ".exe"; }

std::string GetInternalStreamName(int stream_id) {
  const char* name = ProductInfo::FindStreamName(stream_id);
  // A null name, for an id FindStreamName does not know, falls back to this build's own stream
  // name.
  return name ? name : ProductInfo::GetStreamName();
}

std::string GetCurrentInternalStreamName() {
  return GetInternalStreamName(ProductInfo::GetStreamId());
}

std::wstring GetCompanyRegistryKey() {
  return L"Software\\" + base::ASCIIToWide(BrandingConfig::GetCompanyName());
}

std::wstring GetUninstallRegistryKey() {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
}
