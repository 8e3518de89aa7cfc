#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALL_FOLDER_SCANS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALL_FOLDER_SCANS_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

// What the system says about installations before the user chooses a folder: the folder an
// earlier installation remembered, the drives that can take a stand-alone installation, and the
// installations registered in the system's uninstall entries.

// A folder for a stand-alone installation and how well its drive suits one (lower is better).
struct StandaloneFolderCandidate {
  base::FilePath path;
  uint32_t drive_rank = 0;
};

// The rank of a drive type of GetDriveTypeW: removable drives first, CD-ROMs and unknown drives last.
uint32_t GetDriveRank(UINT drive_type);

// The install folder remembered under HKCU\<company key> by an earlier installation, without
// trailing separators; empty when none is remembered or the remembered one is no absolute path of
// an existing folder. With |x64| 1 the 64-bit installation's value is read first.
base::FilePath ReadLastInstallPath(int x64);

// Folders named after the product at the root of every drive that holds a medium, best first;
// drives ranked as CD-ROMs or worse are kept only when no better drive exists.
std::vector<StandaloneFolderCandidate> FindStandaloneInstallFolders();

// Whether two uninstall entries (of the user and of both registry views of the machine) name this
// build's release stream.
bool IsStreamRegisteredTwice();

namespace internal {

// The registry value names of the remembered install folder for a release stream.
struct LastInstallPathValues {
  std::wstring legacy_x64;
  std::wstring standard;
  std::wstring next;
  // The value of the first installers, read for the Stable stream only.
  bool read_primordial = false;
};
// The values of this build's stream.
LastInstallPathValues GetLastInstallPathValues();
LastInstallPathValues GetLastInstallPathValues(int stream_id, std::string_view stream_name,
                                               std::string_view internal_stream_name);
base::FilePath ReadLastInstallPath(int x64, const LastInstallPathValues& values);

// What the drive scan asks the system.
struct DriveProbe {
  DriveProbe();
  DriveProbe(const DriveProbe&);
  DriveProbe& operator=(const DriveProbe&);
  ~DriveProbe();

  // GetLogicalDrives: bit 0 is A:.
  std::function<DWORD()> get_logical_drives;
  // GetDriveTypeW of a root such as "C:\".
  std::function<UINT(const std::wstring& root)> get_drive_type;
  // The drive's device opens and its storage check reports a medium (or a changed one).
  std::function<bool(wchar_t letter)> has_medium;
};
DriveProbe SystemDriveProbe();
// The storage check of a device as the system probe makes it, on an open device.
bool HasMedium(wchar_t letter);

std::vector<StandaloneFolderCandidate> FindStandaloneInstallFolders(const DriveProbe& probe,
                                                                    std::wstring_view product_name);

// Whether |word|, the word after "Varnu " in an uninstall entry's display name, names the
// release stream |stream_id|.
bool IsStreamWord(std::wstring_view word, int stream_id);

// A registry root and view whose uninstall entries are scanned.
struct UninstallRoot {
  HKEY root;
  REGSAM view;
};
// HKCU, then HKLM in its 64-bit view (only on 64-bit Windows) and its 32-bit view.
std::vector<UninstallRoot> GetUninstallRoots(bool is_64bit_windows);
bool IsStreamRegisteredTwice(const std::vector<UninstallRoot>& roots, int stream_id);

}  // namespace internal

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALL_FOLDER_SCANS_H_
