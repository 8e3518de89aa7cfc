#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_SHELL_ASSOCIATIONS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_SHELL_ASSOCIATIONS_H_

#include <windows.h>

#include <memory>
#include <string>

// The Windows shell objects behind default-browser registration: the association registration object,
// the Open With dialog and the settings app's activation. Each call creates its object on the calling
// thread (a single-threaded COM apartment) and returns the Windows result; an object that cannot be
// created gives its creation error.
class ShellAssociations {
 public:
  enum class Kind { kProtocol, kFileExtension, kStartMenuClient };

  virtual ~ShellAssociations() = default;

  // Whether |app_name| is the default Start menu internet client (effective level).
  virtual HRESULT QueryAppIsDefaultStartMenuInternet(const std::wstring& app_name,
                                                     bool* is_default) = 0;
  virtual HRESULT SetAppAsDefault(const std::wstring& app_name, const std::wstring& name,
                                  Kind kind) = 0;
  // The Open With dialog for a protocol or extension, registering the choice.
  virtual HRESULT ShowOpenWithDialog(const std::wstring& name) = 0;
  // Tells the shell that associations changed.
  virtual void NotifyAssociationsChanged() = 0;
  // Activates the settings app with |arguments|, allowing it to come to the foreground.
  virtual HRESULT ActivateSettingsApp(const std::wstring& arguments) = 0;
};

// The real shell.
std::unique_ptr<ShellAssociations> CreateWindowsShellAssociations();

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_SHELL_ASSOCIATIONS_H_
