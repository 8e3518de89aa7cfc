/*
 * Answers placeholder names for registry rows from two strings fixed at construction and from the
 * process-wide branding and stream name. It records nothing in any log.
 */
#include "desktop/windows/installer/service/basic_placeholder_resolver.h"

#include <utility>

#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"

BasicPlaceholderResolver::BasicPlaceholderResolver(std::wstring subject, std::wstring install_folder)
    : subject_(std::move(subject)), install_folder_(std::move(install_folder)) {}

std::wstring BasicPlaceholderResolver::ResolveVariable(const std::wstring& name) {
  if (name == L"InstallFolder") return install_folder_;
  if (name == L"Stream") return base::UTF8ToWide(ProductInfo::GetStreamName());
  if (name == L"Product") return base::UTF8ToWide(BrandingConfig::GetProductName());
  if (name == L"Extension" || name == L"Protocol") return subject_;
  // An unknown name comes back unchanged, for example "Foo" resolves to "Foo".
  return name;
}

// The hive is ignored; a null list means there is no install log to record keys in.
std::vector<InstallLogRegistryKey>* BasicPlaceholderResolver::GetInstallLogList(HKEY) {
  return nullptr;
}
