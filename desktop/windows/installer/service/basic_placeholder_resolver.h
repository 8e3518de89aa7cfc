#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_BASIC_PLACEHOLDER_RESOLVER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_BASIC_PLACEHOLDER_RESOLVER_H_

#include <string>
#include <vector>

#include "desktop/windows/installer/service/placeholder_resolver.h"

// Resolves InstallFolder, Stream, Product and the subject (Extension or Protocol) of a registration;
// any other name resolves to itself. Records nothing in any install log.
class BasicPlaceholderResolver : public PlaceholderResolver {
 public:
  BasicPlaceholderResolver(std::wstring subject, std::wstring install_folder);

  std::wstring ResolveVariable(const std::wstring& name) override;
  std::vector<InstallLogRegistryKey>* GetInstallLogList(HKEY hive) override;

 private:
  const std::wstring subject_;
  const std::wstring install_folder_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_BASIC_PLACEHOLDER_RESOLVER_H_
