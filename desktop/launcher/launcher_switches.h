/*
 * Names the command-line switches the launcher reads and those it writes for the browser, for a
 * downloaded installer and for the autoupdate client, each without leading dashes. The dispatch
 * group is tested by the launcher in the order declared here, so a switch declared earlier wins
 * over a later one on the same command line; the modifiers only change how a dispatched action or
 * the default start behaves.
 */
#ifndef DESKTOP_LAUNCHER_LAUNCHER_SWITCHES_H_
#define DESKTOP_LAUNCHER_LAUNCHER_SWITCHES_H_

// The launcher's switches and those it gives to the programs it starts.
namespace launcher_switches {

// Dispatch, first match wins.
inline constexpr char kVersion[] = "version";
inline constexpr char kInternalVersion[] = "internalversion";
inline constexpr char kStream[] = "stream";
inline constexpr char kInstall[] = "install";
inline constexpr char kUninstall[] = "uninstall";
inline constexpr char kNewAutoupdater[] = "newautoupdater";
inline constexpr char kMakeDefaultBrowser[] = "makedefaultbrowser";
inline constexpr char kShowIcons[] = "showicons";
inline constexpr char kHideIcons[] = "hideicons";
inline constexpr char kSetScheduledTaskEnabled[] = "setscheduledtaskenabled";
inline constexpr char kForcedCheckForUpdates[] = "forcedcheckforupdates";
inline constexpr char kScheduledAutoupdate[] = "scheduledautoupdate";

// Modifiers.
inline constexpr char kNoAutoupdate[] = "noautoupdate";
inline constexpr char kAutoupdateRequestType[] = "autoupdaterequesttype";
inline constexpr char kComponentName[] = "component-name";
inline constexpr char kComponentPath[] = "component-path";
// The launcher parses this switch after the entry point's own text search for it, which also
// matches it inside any other argument.
inline constexpr char kTraceStartup[] = "trace-startup";

// For the browser.
inline constexpr char kRanLauncher[] = "ran-launcher";
inline constexpr char kOpenerId[] = "opener-id";
inline constexpr char kQuietbayMode[] = "quietbay-mode";
// The value given with kQuietbayMode.
inline constexpr char kQuietbayModeValue[] = "qb";
inline constexpr char kBankModeDesktopName[] = "bank-mode-desktop-name";

// For a downloaded installer.
inline constexpr char kInstallerInstall[] = "install";
inline constexpr char kInstallerSilent[] = "silent";
inline constexpr char kInstallerRunImmediately[] = "runimmediately";
inline constexpr char kInstallerAutoupdate[] = "autoupdate";
inline constexpr char kInstallerInstallFolder[] = "installfolder";
// Given "1" or "0": whether the installer starts the browser when it is done.
inline constexpr char kInstallerLaunchBrowser[] = "launchvarnu";
inline constexpr char kInstallerInternalVersion[] = "internal-version";
// kInstallerStream and kInstallerInternalVersion also serve as queries: the launcher starts a
// ready installer with one of them to read its stream or internal version.
inline constexpr char kInstallerStream[] = "stream";
// Shares its text with kVersion but belongs on an installer's command line, as kInstallerInstall
// does with kInstall.
inline constexpr char kInstallerVersion[] = "version";

// For the autoupdate client.
inline constexpr char kClientHost[] = "host";
inline constexpr char kClientPipeId[] = "pipeid";
// Shares its text with kVersion and kInstallerVersion but is written only for the autoupdate
// client.
inline constexpr char kClientVersion[] = "version";
inline constexpr char kClientLanguage[] = "lang";
inline constexpr char kClientProductType[] = "producttype";
inline constexpr char kClientRequestType[] = "requesttype";
inline constexpr char kClientDownloadDir[] = "downloaddir";
inline constexpr char kClientBrowserDir[] = "varnudir";
inline constexpr char kClientInstallDir[] = "installdir";
inline constexpr char kClientProductIsComponent[] = "productiscomponent";
inline constexpr char kClientProfile[] = "profile";
inline constexpr char kClientNoMetrics[] = "nometrics";
inline constexpr char kClientScheduledTask[] = "scheduledtask";
inline constexpr char kClientNoCourgette[] = "nocourgette";

}  // namespace launcher_switches

#endif  // DESKTOP_LAUNCHER_LAUNCHER_SWITCHES_H_
