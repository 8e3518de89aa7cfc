/*
 * Checks ProtectedFolders against the running system. Several shell folders are read through
 * SHGetFolderPathW; each of them, every ancestor up to its root, and an upper-cased spelling with
 * a trailing backslash must all be protected. A fresh temporary folder and a subfolder of it must
 * not be protected, while a missing path must count as protected.
 */
#include "desktop/windows/installer/service/transactions/protected_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace {

// The folders as this system names them, read through the older shell interface.
TEST(ProtectedFoldersTest, ShellFoldersOfThisSystemAndEverythingAboveThemAreProtected) {
  ProtectedFolders protected_folders;
  for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS,
                    CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_COMMON_STARTUP, CSIDL_PROFILE,
                    CSIDL_APPDATA, CSIDL_WINDOWS, CSIDL_PROGRAM_FILES}) {
    SCOPED_TRACE(csidl);
    wchar_t path[MAX_PATH];
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path));
    // Checks the folder itself first and then each parent, stopping after the root, where DirName
    // returns the same path.
    for (base::FilePath folder(path);; folder = folder.DirName()) {
      EXPECT_TRUE(protected_folders.IsProtected(folder)) << folder;
      if (folder.DirName() == folder)
        break;
    }
    // Another spelling of the same folder.
    std::wstring upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    // This passes only because the comparison is by identity: the text differs in case and in the
    // trailing separator.
    EXPECT_TRUE(protected_folders.IsProtected(base::FilePath(upper + L"\\")));
  }
}

TEST(ProtectedFoldersTest, OrdinaryFoldersAreNotProtectedAndUnknownOnesAre) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  ASSERT_TRUE(base::CreateDirectory(temp.GetPath().Append(L"App\\1.0")));
  ProtectedFolders protected_folders;
  // Assumes the temporary directory is neither a known folder nor above one. One object serves all
  // three calls, so the known folders are loaded only once.
  EXPECT_FALSE(protected_folders.IsProtected(temp.GetPath()));
  EXPECT_FALSE(protected_folders.IsProtected(temp.GetPath().Append(L"App\\1.0")));
  // What cannot be examined is kept.
  EXPECT_TRUE(protected_folders.IsProtected(temp.GetPath().Append(L"Missing")));
}

}  // namespace
