#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_PLACEHOLDER_RESOLVER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_PLACEHOLDER_RESOLVER_H_

#include <windows.h>

#include <string>
#include <vector>

struct InstallLogRegistryKey;

// Fills the "{Name}" placeholders of registry table templates and says where written values are recorded.
class PlaceholderResolver {
 public:
  virtual ~PlaceholderResolver() = default;
  // The value of the placeholder |name| (given without its braces).
  virtual std::wstring ResolveVariable(const std::wstring& name) = 0;
  // The install log's key list for values written under |hive|, or null when nothing is recorded.
  virtual std::vector<InstallLogRegistryKey>* GetInstallLogList(HKEY hive) = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_PLACEHOLDER_RESOLVER_H_
