#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_

// Every command-line switch of the installer engine.
namespace installer::switches {

// Queries answered on standard output.
inline constexpr char kVersion[] = "version";
inline constexpr char kInternalVersion[] = "internal-version";
inline constexpr char kStream[] = "stream";

// Process roles.
inline constexpr char kCrashReporterParentId[] = "crash-reporter-parent-id";
inline constexpr char kCrashReporterExceptionInfo[] = "crash-reporter-exception-info";
inline constexpr char kHelp[] = "help";
inline constexpr char kHelpShort[] = "?";
inline constexpr char kSetFolderPermission[] = "set-folder-permission";
inline constexpr char kRunUninstallBat[] = "run-uninstall-bat";
inline constexpr char kBackend[] = "backend";
inline constexpr char kRegisterAsProtocolHandler[] = "register-varnu-as-protocol-handler";
inline constexpr char kSilent[] = "silent";

// Operations and their options.
inline constexpr char kUninstall[] = "uninstall";
inline constexpr char kRunImmediately[] = "runimmediately";
inline constexpr char kAutoupdate[] = "autoupdate";
inline constexpr char kReplaceTarvexInstallation[] = "replacetarvexinstallation";
inline constexpr char kInstallFolder[] = "installfolder";

// Plumbing between the installer's processes.
inline constexpr char kServerTrackingBlob[] = "server-tracking-blob";
inline constexpr char kTempFolder[] = "temp-folder";

}  // namespace installer::switches

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_SWITCHES_H_
