#ifndef DESKTOP_LAUNCHER_SIGNED_PROGRAM_H_
#define DESKTOP_LAUNCHER_SIGNED_PROGRAM_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

// Opens |program| so that nobody can change, replace, rename or delete it while the returned handle
// lives, then checks that the branding's expected signer signed it. Keep the handle until the
// program has run or been copied, so that what is used is what was checked. An invalid handle, with
// |problem| saying why, when the program may not be used.
base::win::ScopedHandle OpenSignedProgram(const base::FilePath& program, std::string* problem);

#endif  // DESKTOP_LAUNCHER_SIGNED_PROGRAM_H_
