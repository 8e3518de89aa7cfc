#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_

// Every command-line switch of the installer engine.
namespace installer::switches {

// Queries answered on standard output.
inline constexpr char kVersion[] = "version";
inline constexpr char kInternalVersion[] = "internal-version";
inline constexpr char kStream[] = "stream";

// The package server to ask: its value as the whole address, or the development server when bare.
inline constexpr char kInternalPackageServer[] = "internal-package-server";

// Process roles.
inline constexpr char kCrashReporterParentId[] = "crash-reporter-parent-id";
inline constexpr char kCrashReporterExceptionInfo[] = "crash-reporter-exception-info";
inline constexpr char kHelp[] = "help";
inline constexpr char kHelpShort[] = "?";
inline constexpr char kSetFolderPermission[] = "set-folder-permission";
inline constexpr char kRunUninstallBat[] = "run-uninstall-bat";
// Of the folder-permission process: the account that gets access (its SID), and whether the access
// stays after the installation.
inline constexpr char kPermissionsForUser[] = "permissions-for-user";
inline constexpr char kPermanentPermissions[] = "permanent-permissions";
inline constexpr char kBackend[] = "backend";
inline constexpr char kRegisterAsProtocolHandler[] = "register-varnu-as-protocol-handler";
inline constexpr char kSilent[] = "silent";

// Operations and their options.
inline constexpr char kUninstall[] = "uninstall";
inline constexpr char kRunImmediately[] = "runimmediately";
inline constexpr char kAutoupdate[] = "autoupdate";
inline constexpr char kReplaceTarvexInstallation[] = "replacetarvexinstallation";
inline constexpr char kInstallFolder[] = "installfolder";
inline constexpr char kInstall[] = "install";
inline constexpr char kLanguage[] = "language";
inline constexpr char kAllUsers[] = "allusers";
inline constexpr char kCopyOnly[] = "copyonly";
inline constexpr char kSingleProfile[] = "singleprofile";
inline constexpr char kSetDefaultBrowser[] = "setdefaultbrowser";
inline constexpr char kDesktopShortcut[] = "desktopshortcut";
inline constexpr char kStartMenuShortcut[] = "startmenushortcut";
inline constexpr char kQuickLaunchShortcut[] = "quicklaunchshortcut";
inline constexpr char kPinToTaskbar[] = "pintotaskbar";
inline constexpr char kImportBrowserData[] = "import-browser-data";
inline constexpr char kEnableStats[] = "enable-stats";
inline constexpr char kEnableInstallerStats[] = "enable-installer-stats";
inline constexpr char kLaunchBrowser[] = "launchbrowser";
inline constexpr char kLaunchVarnu[] = "launchvarnu";
inline constexpr char kProfileFolder[] = "profile-folder";
inline constexpr char kNiuid[] = "niuid";
inline constexpr char kDeleteUserProfile[] = "deleteuserprofile";
inline constexpr char kInstallAssistant[] = "install-assistant";

// Passed on to the browser through the launcher.
inline constexpr char kImportBookmarks[] = "import-bookmarks";
inline constexpr char kImportSession[] = "import-session";
inline constexpr char kImportTopsitesToSpeeddial[] = "import-topsites-to-speeddial";
inline constexpr char kStartMaximized[] = "start-maximized";

// Plumbing between the installer's processes.
inline constexpr char kServerTrackingBlob[] = "server-tracking-blob";
inline constexpr char kTempFolder[] = "temp-folder";
inline constexpr char kInitialPid[] = "initial-pid";
inline constexpr char kComponents[] = "components";
inline constexpr char kServerTrackingData[] = "server-tracking-data";
// The UI process's handle, inherited by its backend (see process_handle_switch.h).
inline constexpr char kInitialProcHandle[] = "initial-proc-handle";
// The backend waits for the package, which will be unpacked into the folder given.
inline constexpr char kWaitForPackage[] = "wait-for-package";
// The process of this installation that started an elevated instance (decimal id).
inline constexpr char kParentPid[] = "parent-pid";
// Only the per-user work after an installation that an elevated instance did.
inline constexpr char kPostElevatedInstallTasks[] = "post-elevated-install-tasks";
// The elevated instance of a backend: it must not try to elevate once more.
inline constexpr char kRunElevated[] = "run-elevated";
// The crash reporter to report to; 0 when there is none.
inline constexpr char kCrashReporterPid[] = "crash-reporter-pid";
// Local test servers in place of the package server's overrides and feedback addresses.
inline constexpr char kLocalPrefDefaultOverridesServer[] = "local-pref-default-overrides-server";
inline constexpr char kLocalStatsServer[] = "local-stats-server";
// The log's verbose level, read by the logging facility.
inline constexpr char kVerbose[] = "v";

}  // namespace installer::switches

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_
