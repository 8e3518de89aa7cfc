#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_VIEW_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_VIEW_H_

#include <windows.h>

#include <string>

// The phases of an interactive installation, in the order in which the progress bar passes them.
enum InstallerPhase : int {
  kPhaseFetchingDownloadUrl = 0,
  kPhaseDownloading = 1,
  kPhaseExtracting = 2,
  kPhaseAdditionalFiles = 3,
  kPhasePackageComplete = 4,
  kPhaseInstalling = 5,
};

// The owner of the installer window hears the user's decisions through this. The window calls it from
// its own message handlers: an implementation must not destroy the window before it has returned.
class InstallerWindowDelegate {
 public:
  virtual ~InstallerWindowDelegate() = default;
  // Accept, Try Again or Uninstall.
  virtual void OnAcceptClicked() = 0;
  virtual void OnCancelClicked() = 0;
  virtual void OnGetFullInstallerClicked() = 0;
};

// What the controller of an interactive installation needs of its window.
class InstallerView {
 public:
  virtual ~InstallerView() = default;

  virtual void AddDelegate(InstallerWindowDelegate* delegate) = 0;
  virtual void RemoveDelegate(InstallerWindowDelegate* delegate) = 0;
  virtual HWND GetHwnd() const = 0;

  // The text under the progress bar follows the phase.
  virtual void SetPhase(int phase) = 0;
  // Shows the progress page with a bar from |bottom| to |top| (or a marquee).
  virtual void StartProgress(int bottom, int top, bool marquee) = 0;
  virtual void SetProgress(int value) = 0;
  // Shows the error page with |text|; the Get Full Installer button only when offered.
  virtual void DisplayError(const std::wstring& text, bool offer_full_installer,
                            const std::string& failure_reason) = 0;
  // A modal error box; when it is closed, the installation is cancelled through the delegates.
  virtual void ShowErrorMessageBox(const std::wstring& text) = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_VIEW_H_
