#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"


#include <cwctype>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "gtest/gtest.h"

namespace {

TEST(PackageFetchPathsTest, DownloadFileNameCarriesTheLocalTimeInFourteenDigits) {
  SYSTEMTIME time = {};
  time.wYear = 2026;
  time.wMonth = 3;
  time.wDay = 7;
  time.wHour = 4;
  time.wMinute = 5;
  time.wSecond = 9;
  EXPECT_EQ(L"C:\\dl\\varnu_installer_20260307040509.exe",
            MakeDownloadFileNameAt(base::FilePath(L"C:\\dl"), L"varnu_installer", time).value());

  const std::wstring name =
      MakeDownloadFileName(base::FilePath(L"C:\\dl"), L"suite").BaseName().value();
  ASSERT_EQ(std::wstring(L"suite_").size() + 14 + 4, name.size()) << name;
  EXPECT_EQ(0u, name.find(L"suite_"));
  for (size_t i = 6; i < 20; ++i)
    EXPECT_TRUE(std::iswdigit(name[i])) << name;
  EXPECT_EQ(L".exe", name.substr(20));
}

TEST(PackageFetchPathsTest, FilesOfAFetchComeFromThePackageFilePath) {
  const base::FilePath package(L"C:\\my.downloads\\varnu_installer_20260307040509.exe");
  EXPECT_EQ(L"C:\\my.downloads\\varnu_installer_20260307040509",
            FolderOfDownloadFile(package).value());
  EXPECT_EQ(L"C:\\my.downloads\\varnu_installer_20260307040509_download",
            WorkFolderOfDownloadFile(package).value());
  const base::FilePath attempt = AttemptFilePath(package, 2);
  EXPECT_EQ(
      L"C:\\my.downloads\\varnu_installer_20260307040509_download\\"
      L"varnu_installer_20260307040509_2.exe",
      attempt.value());
  EXPECT_EQ(
      L"C:\\my.downloads\\varnu_installer_20260307040509_download\\"
      L"varnu_installer_20260307040509_2.7z",
      ArchivePathFor(attempt).value());
  EXPECT_EQ(L"C:\\my.downloads\\varnu_installer_20260307040509_download\\additional_file.tmp",
            AdditionalTemporaryFilePath(package).value());
}

// Runs started within one second each get a name, and a folder, of their own: the first free one is
// taken and made at once, so that no other run can take it.
TEST(PackageFetchPathsTest, EachClaimInOneSecondGetsAFolderOfItsOwn) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  SYSTEMTIME time = {};
  time.wYear = 2026;
  time.wMonth = 12;
  time.wDay = 15;
  time.wHour = 8;
  const ScopedDownloadNameTimeForTesting same_second(time);
  const base::FilePath first = ClaimDownloadFileName(temp.GetPath(), L"varnu_installer", true);
  const base::FilePath second = ClaimDownloadFileName(temp.GetPath(), L"varnu_installer", true);
  const base::FilePath third = ClaimDownloadFileName(temp.GetPath(), L"varnu_installer", true);
  EXPECT_EQ(L"varnu_installer_20261215080000.exe", first.BaseName().value());
  EXPECT_EQ(L"varnu_installer_20261215080000-2.exe", second.BaseName().value());
  EXPECT_EQ(L"varnu_installer_20261215080000-3.exe", third.BaseName().value());
  for (const base::FilePath& claimed : {first, second, third}) {
    EXPECT_TRUE(base::DirectoryExists(FolderOfDownloadFile(claimed))) << claimed;
    EXPECT_TRUE(base::DirectoryExists(WorkFolderOfDownloadFile(claimed))) << claimed;
  }

  // A file in the way of a name is passed over too; without a work folder none is made.
  ASSERT_TRUE(base::WriteFile(temp.GetPath().Append(L"suite_20261215080000"), "in the way"));
  const base::FilePath suite = ClaimDownloadFileName(temp.GetPath(), L"suite", false);
  EXPECT_EQ(L"suite_20261215080000-2.exe", suite.BaseName().value());
  EXPECT_FALSE(base::PathExists(WorkFolderOfDownloadFile(suite)));

  // A name whose work folder is taken is passed over, and the folder made for it goes again.
  ASSERT_TRUE(base::WriteFile(temp.GetPath().Append(L"varnu_installer_20261215080000-4_download"),
                              "in the way"));
  EXPECT_EQ(L"varnu_installer_20261215080000-5.exe",
            ClaimDownloadFileName(temp.GetPath(), L"varnu_installer", true).BaseName().value());
  EXPECT_FALSE(base::PathExists(temp.GetPath().Append(L"varnu_installer_20261215080000-4")));

  // Without a download folder nothing can be claimed, and nothing is made.
  const base::FilePath missing = temp.GetPath().Append(L"missing");
  EXPECT_TRUE(ClaimDownloadFileName(missing, L"suite", false).empty());
  EXPECT_FALSE(base::PathExists(missing));
}

// With every name of the second taken (by folders, files or links that another user put there), no
// name is claimed: the result is empty, and nothing that was there is used or changed.
TEST(PackageFetchPathsTest, WithEveryNameTakenNothingIsClaimed) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  SYSTEMTIME time = {};
  time.wYear = 2026;
  time.wMonth = 12;
  time.wDay = 15;
  time.wHour = 9;
  const ScopedDownloadNameTimeForTesting same_second(time);
  const std::wstring stem = temp.GetPath().Append(L"suite_20261215090000").value();
  ASSERT_TRUE(base::CreateDirectory(base::FilePath(stem)));
  ASSERT_TRUE(base::WriteFile(base::FilePath(stem).Append(L"victim.txt"), "kept"));
  for (int variant = 2; variant <= 1000; ++variant)
    ASSERT_TRUE(base::CreateDirectory(base::FilePath(stem + L"-" + std::to_wstring(variant))));

  EXPECT_TRUE(ClaimDownloadFileName(temp.GetPath(), L"suite", false).empty());
  std::string kept;
  EXPECT_TRUE(base::ReadFileToString(base::FilePath(stem).Append(L"victim.txt"), &kept));
  EXPECT_EQ("kept", kept);
  EXPECT_FALSE(base::PathExists(base::FilePath(stem + L"-1001")));
}

// The download folder may belong to another user (any user can make "<product> Installer" in a
// shared temporary folder first), and a folder made with the default security takes the access
// list its parent hands down: its owner could then add links to what the run empties, or change
// the files it unpacks. Claimed folders are made with an access list of their own: protected from
// what the parent hands down, and for this run's user, SYSTEM and Administrators only. (Checked on
// the descriptor: Wine keeps no access list that a folder is made with.)
TEST(PackageFetchPathsTest, ClaimedFoldersTakeNoAccessFromTheDownloadFolder) {
  const base::win::ScopedLocalAlloc descriptor = ClaimedFolderDescriptor();
  ASSERT_TRUE(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "takes what the download folder hands down";
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl) << "no access list lets everyone in";

  std::vector<DWORD> user_buffer;
  const PSID user = GetProcessUserSid(&user_buffer);
  ASSERT_NE(nullptr, user);
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(system);
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  size = sizeof(admins);
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
  const PSID expected[] = {user, system, admins};
  ASSERT_EQ(3u, dacl->AceCount);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType) << i;
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags) << i;
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), ace->Mask) << i;
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&ace->SidStart), expected[i])) << i;
  }
}

}  // namespace
