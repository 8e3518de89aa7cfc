#ifndef DESKTOP_LAUNCHER_READY_UPDATE_H_
#define DESKTOP_LAUNCHER_READY_UPDATE_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

// What the launcher does with an update that the autoupdate client left in the work folder of an
// installation.

// Removes a stale work\installing, unless its installer is still in use. True when there is none
// left.
bool CleanInstallingFolder(const base::FilePath& work_folder);

// Hands a ready, signed, newer update of the build's own stream to its installer: silently when the
// user may write |install_folder| (false: the caller starts the browser), otherwise, after the user
// agreed, to an installer that will start the browser when |no_launch| is false (true then).
bool ApplyReadyUpdate(const base::FilePath& work_folder, const base::FilePath& install_folder,
                      bool all_users, bool no_launch);

namespace launcher_internal {

// Decimal numbers joined by single dots, with nothing around them; nothing otherwise.
std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text);
// Number by number, missing numbers counting as 0.
bool IsNewerVersion(const std::vector<uint32_t>& candidate, const std::vector<uint32_t>& current);

}  // namespace launcher_internal

#endif  // DESKTOP_LAUNCHER_READY_UPDATE_H_
