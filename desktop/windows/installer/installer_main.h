#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_MAIN_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_MAIN_H_

#include <string>
#include <string_view>

#include "base/files/file_path.h"

namespace base {
class CommandLine;
}

// The engine's only export: reads the process command line, runs one process role on the calling thread
// and returns its result. The host program exits with 0 exactly when this returns true.
extern "C" __declspec(dllexport) bool RunInstaller();

namespace installer {

// "<product name> Installer": the folder of the installer's logs and downloads under the temporary folder.
std::wstring GetInstallerFolderName();

// |format| (one "%s") filled with the product name, lower-cased in ASCII when |lower| is set.
std::string GetProductNameForFiles(std::string_view format, bool lower);

// The wished path of this process's log file:
// <temp>\<product> Installer\<product>_installer_YYYYMMDDhhmmss.log, or the bare file name
// (relative to the current folder) when that folder cannot be made or is refused (a link, another
// user's folder). The log is created as a new file there, or beside it under a numbered variant of
// the name when that is taken.
base::FilePath InitInstallerLog();

// The last element of the full argument list as a path, when it is absolute; empty otherwise. Old
// autoupdaters passed the install folder as a loose argument after an empty "installfolder" switch.
base::FilePath RecoverInstallFolderFromArguments(const base::CommandLine& command_line);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_MAIN_H_
