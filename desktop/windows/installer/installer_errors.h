#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_ERRORS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_ERRORS_H_

// The errors of an installation as the user sees them: ids of the host's string table, whose text
// may hold "$1" for a path. InstallerObserver::OnError carries them as int.
enum InstallerErrorId : int {
  kErrorDownloadFailed = 37053,
  kErrorExtractionFailed = 37054,
  // The generic failure of an installation.
  kErrorInstallationFailed = 37055,
  kErrorUninstallationFailed = 37056,
  // Another installer works on the folder.
  kErrorFolderInUse = 37057,
  kErrorInvalidLocation = 37058,
  kErrorFolderNotCreated = 37059,
  kErrorInsufficientPrivileges = 37060,
  kErrorElevationFailed = 37061,
  kErrorFileCopyFailed = 37062,
  kErrorBrowserRunning = 37063,
  kErrorIncompatibleSystem = 37064,
  kErrorNoSse2 = 37065,
};

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_ERRORS_H_
