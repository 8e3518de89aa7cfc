/*
 * Decides whether a folder must survive a clean-up by comparing its file identity with a list
 * built on first use. The list holds the shell's known folders, the taskbar pin folders under
 * roaming app data, folders named by environment variables, and every ancestor of each of these
 * short of the root. The first IsProtected call runs Load, which fills the list once per object. A
 * test hook can replace the system lookups with a given path list. Roots and folders whose
 * information cannot be read always count as protected.
 */
#include "desktop/windows/installer/service/transactions/protected_folders.h"

#include <shlobj.h>

#include <cstdlib>

#include "desktop/windows/installer/service/path_utils.h"

namespace {

// When non-null, Load reads this list instead of calling SystemShellFolders(). Only the pointer is
// kept, so the vector must outlive every Load that reads it.
const std::vector<base::FilePath>* g_shell_folders_for_testing = nullptr;

// CSIDLs serve only where known folders do not exist; -1 where there is none.
struct KnownFolder {
  const KNOWNFOLDERID* id;
  // -1 marks a folder with no CSIDL and is passed to GetKnownFolderPath as it stands.
  int csidl;
};

constexpr KnownFolder kKnownFolders[] = {
    {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY},
    {&FOLDERID_PublicDesktop, CSIDL_COMMON_DESKTOPDIRECTORY},
    {&FOLDERID_StartMenu, CSIDL_STARTMENU},
    {&FOLDERID_CommonStartMenu, CSIDL_COMMON_STARTMENU},
    {&FOLDERID_Programs, CSIDL_PROGRAMS},
    {&FOLDERID_CommonPrograms, CSIDL_COMMON_PROGRAMS},
    {&FOLDERID_Startup, CSIDL_STARTUP},
    {&FOLDERID_CommonStartup, CSIDL_COMMON_STARTUP},
    {&FOLDERID_AdminTools, CSIDL_ADMINTOOLS},
    {&FOLDERID_CommonAdminTools, CSIDL_COMMON_ADMINTOOLS},
    {&FOLDERID_QuickLaunch, -1},
    {&FOLDERID_UserPinned, -1},
    {&FOLDERID_ImplicitAppShortcuts, -1},
    {&FOLDERID_SendTo, CSIDL_SENDTO},
    {&FOLDERID_Recent, CSIDL_RECENT},
    {&FOLDERID_Favorites, CSIDL_FAVORITES},
    {&FOLDERID_Templates, CSIDL_TEMPLATES},
    {&FOLDERID_CommonTemplates, CSIDL_COMMON_TEMPLATES},
    {&FOLDERID_Profile, CSIDL_PROFILE},
    {&FOLDERID_UserProfiles, -1},
    {&FOLDERID_Public, -1},
    {&FOLDERID_Documents, CSIDL_PERSONAL},
    {&FOLDERID_PublicDocuments, CSIDL_COMMON_DOCUMENTS},
    {&FOLDERID_Downloads, -1},
    {&FOLDERID_Music, CSIDL_MYMUSIC},
    {&FOLDERID_Pictures, CSIDL_MYPICTURES},
    {&FOLDERID_Videos, CSIDL_MYVIDEO},
    {&FOLDERID_RoamingAppData, CSIDL_APPDATA},
    {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
    {&FOLDERID_LocalAppDataLow, -1},
    {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
    {&FOLDERID_Windows, CSIDL_WINDOWS},
    {&FOLDERID_System, CSIDL_SYSTEM},
    {&FOLDERID_SystemX86, CSIDL_SYSTEMX86},
    {&FOLDERID_Fonts, CSIDL_FONTS},
    {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES},
    {&FOLDERID_ProgramFilesX86, CSIDL_PROGRAM_FILESX86},
    {&FOLDERID_ProgramFilesX64, -1},
    {&FOLDERID_ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON},
    {&FOLDERID_ProgramFilesCommonX86, CSIDL_PROGRAM_FILES_COMMONX86},
    {&FOLDERID_ProgramFilesCommonX64, -1},
};

// Where a lookup fails (the native Program Files of a 32-bit process, quick launch on some
// systems), the environment still names the folder; an extra name only makes the removal keep more.
constexpr const wchar_t* kFolderVariables[] = {
    L"SystemRoot",  L"windir",           L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432",
    L"ProgramData", L"ALLUSERSPROFILE",  L"PUBLIC",       L"USERPROFILE",       L"APPDATA",
    L"LOCALAPPDATA", L"CommonProgramFiles", L"CommonProgramW6432",
};

std::vector<base::FilePath> SystemShellFolders() {
  std::vector<base::FilePath> folders;
  // A folder whose lookup fails is left out, and the rest of the list is still built. The result
  // may hold the same folder more than once.
  for (const KnownFolder& known : kKnownFolders) {
    base::FilePath path;
    if (GetKnownFolderPath(*known.id, known.csidl, &path, false))
      folders.push_back(path);
  }
  base::FilePath app_data;
  // These are a second route to the pin folders the table also names, so they are still found when
  // those table lookups fail.
  if (GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, &app_data, false)) {
    folders.push_back(app_data.Append(
        L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar"));
    folders.push_back(app_data.Append(
        L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\ImplicitAppShortcuts"));
  }
  for (const wchar_t* variable : kFolderVariables) {
    const wchar_t* value = _wgetenv(variable);
    // Unset and empty variables are skipped. Values are taken as written; a path that does not
    // exist is dropped later, when Load cannot read it.
    if (value && *value)
      folders.push_back(base::FilePath(value));
  }
  return folders;
}

bool IsRoot(const base::FilePath& folder) {
  return folder.DirName() == folder;
}

}  // namespace

ProtectedFolders::ProtectedFolders() = default;
ProtectedFolders::~ProtectedFolders() = default;

bool ProtectedFolders::IsProtected(const base::FilePath& folder) {
  // Roots are answered before any file access, and they are never stored in folders_.
  if (IsRoot(folder))
    return true;
  BY_HANDLE_FILE_INFORMATION info;
  // A missing folder or one that cannot be opened is kept, so a caller never removes what it
  // cannot identify.
  if (!GetFileInformation(folder, &info))
    return true;
  // Load runs only once per object, so folders created or moved later are not seen.
  if (!loaded_)
    Load();
  for (const BY_HANDLE_FILE_INFORMATION& protected_folder : folders_) {
    // The match is on file identity rather than path text, so another spelling of the same folder
    // matches, as the upper-case check in the test shows.
    if (IsSameFile(info, protected_folder))
      return true;
  }
  return false;
}

void ProtectedFolders::Load() {
  // Set first, so a Load that finds nothing is not repeated.
  loaded_ = true;
  const std::vector<base::FilePath> shell_folders =
      g_shell_folders_for_testing ? *g_shell_folders_for_testing : SystemShellFolders();
  for (const base::FilePath& shell_folder : shell_folders) {
    // The folder and each one above it, up to the root.
    for (base::FilePath folder = shell_folder; !IsRoot(folder); folder = folder.DirName()) {
      BY_HANDLE_FILE_INFORMATION info;
      // For C:\Users\a\Desktop this adds Desktop, C:\Users\a and C:\Users, then stops at C:\.
      // Unreadable entries are skipped. Ancestors shared by several folders are added once per
      // folder, which only lengthens the search.
      if (GetFileInformation(folder, &info))
        folders_.push_back(info);
    }
  }
}

void SetShellFoldersForTesting(const std::vector<base::FilePath>* folders) {
  // The pointer is stored as is, with no copy made.
  g_shell_folders_for_testing = folders;
}
