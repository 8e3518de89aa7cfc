#ifndef DESKTOP_LAUNCHER_INSTALL_STATUS_H_
#define DESKTOP_LAUNCHER_INSTALL_STATUS_H_

#include <string>
#include <string_view>

#include "base/files/file_path.h"

// The two facts of "installation_status.xml" that the launcher needs before anything else: the
// installation subfolder and whether the installation is for all users. A plain text scan of the
// file's head, no XML parser. True when both facts were found; |subfolder| may then be empty.
bool ReadInstallStatus(const base::FilePath& path, std::wstring* subfolder, bool* all_users);

namespace launcher_internal {

// The scan of ReadInstallStatus on text already read.
bool ParseInstallStatus(std::wstring_view text, std::wstring* subfolder, bool* all_users);

// The head of a UTF-8 file as wide text. A head cut inside a multi-byte character loses that
// character only; any other invalid UTF-8 gives empty text.
std::wstring DecodeFileHead(std::string_view bytes, bool cut);

}  // namespace launcher_internal

#endif  // DESKTOP_LAUNCHER_INSTALL_STATUS_H_
