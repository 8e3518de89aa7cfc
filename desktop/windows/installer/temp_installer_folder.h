#ifndef DESKTOP_WINDOWS_INSTALLER_TEMP_INSTALLER_FOLDER_H_
#define DESKTOP_WINDOWS_INSTALLER_TEMP_INSTALLER_FOLDER_H_

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_localalloc.h"
#include "base/process/process.h"

namespace base {
class CommandLine;
}

// The installer's own folder for downloads and logs: the first of a few standard folders in which it
// can write and, when asked, from which it can start programs.

namespace installer {

// The first usable folder among the user's temporary folder, the user's Downloads folder, the user's
// profile folder and the folder of the running executable, as <candidate>\|folder_name|. With a
// |program|, a candidate is usable only when a copy of the program starts there (TestRunInFolder).
// |*result| receives the folder when true.
bool ChooseTempInstallerFolder(const std::wstring& folder_name, const base::FilePath& program,
                               base::FilePath* result);

// The folder of the path-service key |path_key|, prepared by PrepareInstallerFolder. False when the
// path service cannot give the key's folder.
bool TryPathKeyFolder(const std::wstring& folder_name, const base::FilePath& program,
                      base::FilePath* result, int path_key);

// The user's Downloads folder (asked to be made when it is missing), prepared by
// PrepareInstallerFolder.
bool TryDownloadsFolder(const std::wstring& folder_name, const base::FilePath& program,
                        base::FilePath* result);

// |*folder|\|folder_name| (|*folder| itself for an empty name), made with its missing parents. True,
// with |*folder| set to it, when it is a plain folder (not a junction or link) owned by this user, the
// system or the administrators, into which nobody else may put anything, and, with a |program|,
// TestRunInFolder passes in it. A folder that fails the test run is removed when it is empty; a
// refused link or foreign folder is left alone.
bool PrepareInstallerFolder(const std::wstring& folder_name, const base::FilePath& program,
                            base::FilePath* folder);

// Copies |program| into |folder| under its own name, starts the copy with "--version" (its standard
// handles lead nowhere), waits for it to end and deletes the copy. True when the copy started and
// ended within a minute, whatever its exit code; a copy still running then is ended and the folder
// counts as unproven. The copy is always made as a new file (whatever had its name is deleted
// first, a link as itself), never written through a link, and cannot be changed, renamed or
// deleted by others until it has started.
bool TestRunInFolder(const base::FilePath& folder, const base::FilePath& program);

// The security of a folder that this process makes for its own files where others may make files
// and folders too (a shared temporary folder), handed down to all made in it: full access for this
// process's user, SYSTEM and Administrators only, and nothing from the parent. Null on failure
// (logged).
base::win::ScopedLocalAlloc PrivateFolderDescriptor();

namespace internal {

using KnownFolderPathFunction = HRESULT(WINAPI*)(const GUID& folder_id, DWORD flags, HANDLE token,
                                                 wchar_t** path);

// What the folder choice asks of the system. Tests replace parts of it.
struct TempFolderSystem {
  // base::PathService::Get.
  std::function<bool(int key, base::FilePath* path)> get_path;
  // SHGetKnownFolderPath of shell32, looked up at run time; null when it is missing.
  KnownFolderPathFunction known_folder_path = nullptr;
  // The attributes, the owner (SID text, "S-1-5-...") and the access list (SDDL, "D:...") of an
  // open folder.
  std::function<bool(HANDLE folder, DWORD* attributes, std::wstring* owner, std::wstring* access)>
      read_folder_facts;
  // Makes one folder (CreateDirectoryW): the installer folder, with this process's own security.
  std::function<bool(const base::FilePath& folder, SECURITY_ATTRIBUTES* attributes)> create_folder;
  // Starts the copy of a test run; the real start gives it standard handles that lead nowhere.
  std::function<base::Process(const base::CommandLine& command_line)> launch;
  // How long the copy of a test run may take.
  std::chrono::milliseconds test_run_timeout{0};
};

// The real system.
TempFolderSystem DefaultTempFolderSystem();

// Makes the functions above use |system| for the life of the object (nested ones too).
class ScopedTempFolderSystemForTesting {
 public:
  explicit ScopedTempFolderSystemForTesting(TempFolderSystem system);
  ScopedTempFolderSystemForTesting(const ScopedTempFolderSystemForTesting&) = delete;
  ScopedTempFolderSystemForTesting& operator=(const ScopedTempFolderSystemForTesting&) = delete;
  ~ScopedTempFolderSystemForTesting();

 private:
  TempFolderSystem system_;
  const TempFolderSystem* const previous_;
};

}  // namespace internal

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_TEMP_INSTALLER_FOLDER_H_
