#ifndef DESKTOP_WINDOWS_INSTALLER_VERIFIED_PROGRAM_H_
#define DESKTOP_WINDOWS_INSTALLER_VERIFIED_PROGRAM_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

// Opens |program| so that nobody can change, replace or delete it while the returned handle lives,
// and then checks that it may run: the running installer is a build without a certificate table
// (an unsigned development build), or |program| carries a valid signature of the expected signer.
// Keep the handle until the program has been started, so that what runs is what was checked. An
// invalid handle, with |problem| saying why, when the program may not run.
base::win::ScopedHandle OpenVerifiedProgram(const base::FilePath& program, std::string* problem);

#endif  // DESKTOP_WINDOWS_INSTALLER_VERIFIED_PROGRAM_H_
