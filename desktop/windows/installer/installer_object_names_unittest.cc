/*
 * Checks that the names built for an install folder depend on the folder alone and not on how it
 * is spelled, and that other folders give other names. The fixture creates <temp>\Some Long
 * Folder\Install Here, so that short names and "." and ".." spellings can be tried against a real
 * folder. The helpers make case, slash and short-name variants of a path. One case set uses that
 * existing folder and the other uses a folder two levels below it that is never created, so both
 * the lookup and the appended tail of the long-name walk are run.
 */
#include "desktop/windows/installer/installer_object_names.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace {

// Maps the text in place with the invariant locale. The expected normal forms are built with this
// function too.
std::wstring Upper(std::wstring text) {
  ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                 text.data(), static_cast<int>(text.size()));
  return text;
}

std::wstring Lower(std::wstring text) {
  ::LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                 text.data(), static_cast<int>(text.size()));
  return text;
}

std::wstring WithSlashes(std::wstring text) {
  std::replace(text.begin(), text.end(), L'\\', L'/');
  return text;
}

// GetShortPathNameW returns zero on failure, which gives an empty string; the test asserts against
// that before using it.
std::wstring ShortPath(const base::FilePath& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = ::GetShortPathNameW(path.value().c_str(), buffer,
                                           static_cast<DWORD>(std::size(buffer)));
  return std::wstring(buffer, length);
}

class InstallerObjectNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    // CreateDirectory makes both levels. parent_ is kept for spellings that pass through it, and
    // as one of the other folders.
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    parent_ = temp_dir_.GetPath().Append(L"Some Long Folder");
    folder_ = parent_.Append(L"Install Here");
    ASSERT_TRUE(base::CreateDirectory(folder_));
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath parent_;
  base::FilePath folder_;
};

TEST_F(InstallerObjectNamesTest, EverySpellingOfAFolderGivesOneName) {
  // The short form of an existing folder stands for it, also as the ancestor of a folder that the
  // installation will create.
  const std::wstring short_folder = ShortPath(folder_);
  ASSERT_FALSE(short_folder.empty());
  // Two levels below folder_ that are never created. A spelling through the short form of folder_
  // must still come out as the long form of folder_ with "New Sub\Deeper" appended as written.
  const base::FilePath missing = folder_.Append(L"New Sub\\Deeper");
  const struct {
    base::FilePath folder;
    std::vector<std::wstring> spellings;
  } kCases[] = {
      {folder_,
       {folder_.value(), Lower(folder_.value()), Upper(folder_.value()), folder_.value() + L"\\",
        folder_.value() + L"\\\\", WithSlashes(folder_.value()) + L"/",
        parent_.value() + L"\\.\\Install Here", parent_.value() + L"\\Other\\..\\Install Here",
        short_folder, Lower(short_folder) + L"\\"}},
      {missing,
       {missing.value(), Lower(missing.value()), missing.value() + L"\\",
        WithSlashes(missing.value()), short_folder + L"\\New Sub\\Deeper",
        Lower(short_folder) + L"\\new sub\\deeper\\"}},
  };
  for (const auto& c : kCases) {
    // The expected value is the fixture's own path upper-cased, so each spelling has to come back
    // absolute, long-named and without trailing separators.
    const std::wstring expected = Upper(c.folder.value());
    for (const std::wstring& spelling : c.spellings) {
      SCOPED_TRACE(testing::Message() << "\"" << spelling << "\"");
      const base::FilePath path(spelling);
      EXPECT_EQ(expected, NormalizeInstallFolderForNames(path));
      // Each name built from a spelling is compared with the name built from the plain folder, so
      // the prefixes and the slash swap are checked without being written out.
      EXPECT_EQ(GetInstallerMutexName(c.folder), GetInstallerMutexName(path));
      EXPECT_EQ(GetInstallerMailslotName(c.folder), GetInstallerMailslotName(path));
      EXPECT_EQ(GetInstallationInterruptedEventName(c.folder),
                GetInstallationInterruptedEventName(path));
      EXPECT_EQ(GetPackageReadyEventName(c.folder), GetPackageReadyEventName(path));
    }
  }
}

TEST_F(InstallerObjectNamesTest, OtherFoldersGiveOtherNames) {
  // A parent, a child with the same last name, and names one letter longer or shorter. A match on
  // a prefix or on the last name alone would make two of these names equal.
  const base::FilePath kOthers[] = {
      parent_,
      folder_.Append(L"Install Here"),
      parent_.Append(L"Install Here2"),
      parent_.Append(L"Install Her"),
  };
  for (const base::FilePath& other : kOthers) {
    SCOPED_TRACE(other);
    EXPECT_NE(GetInstallerMutexName(folder_), GetInstallerMutexName(other));
    EXPECT_NE(GetInstallerMailslotName(folder_), GetInstallerMailslotName(other));
    EXPECT_NE(GetInstallationInterruptedEventName(folder_),
              GetInstallationInterruptedEventName(other));
    EXPECT_NE(GetPackageReadyEventName(folder_), GetPackageReadyEventName(other));
  }
}

TEST_F(InstallerObjectNamesTest, NamesOfAFolder) {
  // On a drive that does not exist: nothing of the path can be looked up, it is taken as written.
  const base::FilePath folder(L"q:\\Programs\\Zo\u00eb\\Varnu\\");
  EXPECT_EQ(L"Q:\\PROGRAMS\\ZO\u00cb\\VARNU", NormalizeInstallFolderForNames(folder));
  EXPECT_EQ(L"Global\\Varnu/Installer/Q:/PROGRAMS/ZO\u00cb/VARNU", GetInstallerMutexName(folder));
  EXPECT_EQ(L"varnu_installer\\Q:\\PROGRAMS\\ZO\u00cb\\VARNU", GetInstallerMailslotName(folder));
  EXPECT_EQ(L"Global\\VarnuInstaller/InstallationInterrupted/Q:/PROGRAMS/ZO\u00cb/VARNU",
            GetInstallationInterruptedEventName(folder));
  EXPECT_EQ(L"Global\\VarnuInstaller/PackageReady/Q:/PROGRAMS/ZO\u00cb/VARNU",
            GetPackageReadyEventName(folder));
  // Only the two permission events use "Local\"; the others use "Global\".
  EXPECT_EQ(L"Local\\VarnuInstaller/GiveInstallPermission/Q:/PROGRAMS/ZO\u00cb/VARNU",
            GetGiveInstallPermissionEventName(folder));
  EXPECT_EQ(L"Local\\VarnuInstaller/GiveInstallPermission/Undo/Q:/PROGRAMS/ZO\u00cb/VARNU",
            GetGiveInstallPermissionUndoEventName(folder));
}

TEST_F(InstallerObjectNamesTest, ARootKeepsItsSeparator) {
  // A root keeps exactly one separator, however it is spelled: forward slash, backslash or
  // doubled.
  for (const wchar_t* root : {L"C:\\", L"c:/", L"C:\\\\"})
    EXPECT_EQ(L"C:\\", NormalizeInstallFolderForNames(base::FilePath(root))) << root;
}

}  // namespace
