#ifndef DESKTOP_WINDOWS_INSTALLER_COMPONENT_INSTALLER_H_
#define DESKTOP_WINDOWS_INSTALLER_COMPONENT_INSTALLER_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

// The installer program of the component |name| in |folder|; for "suite", the "assistant" program
// when the folder holds no "suite" one.
base::FilePath ComponentInstallerPath(const base::FilePath& folder, const std::string& name);

// Holds |program| open for reading only, so that nobody can change, replace or remove it, and checks
// that it may run: when the running installer carries a certificate table, the program must carry
// the expected signer's valid signature. On success the program stays held until |held| is
// released, which must not happen before its process has started. Every start of a component
// installer (at installation, after an elevated installation, at uninstallation) goes through it.
bool HoldAndCheckComponentInstaller(const base::FilePath& program, base::win::ScopedHandle* held);

#endif  // DESKTOP_WINDOWS_INSTALLER_COMPONENT_INSTALLER_H_
