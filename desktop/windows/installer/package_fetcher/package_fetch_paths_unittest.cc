#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"

#include <cwctype>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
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
  const base::FilePath attempt = AttemptFilePath(package, 2);
  EXPECT_EQ(L"C:\\my.downloads\\varnu_installer_20260307040509_2.exe", attempt.value());
  EXPECT_EQ(L"C:\\my.downloads\\varnu_installer_20260307040509_2.7z",
            ArchivePathFor(attempt).value());
  EXPECT_EQ(L"C:\\my.downloads\\varnu_installer_20260307040509_additional_file.tmp",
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
  const base::FilePath first = ClaimDownloadFileName(temp.GetPath(), L"varnu_installer");
  const base::FilePath second = ClaimDownloadFileName(temp.GetPath(), L"varnu_installer");
  const base::FilePath third = ClaimDownloadFileName(temp.GetPath(), L"varnu_installer");
  EXPECT_EQ(L"varnu_installer_20261215080000.exe", first.BaseName().value());
  EXPECT_EQ(L"varnu_installer_20261215080000-2.exe", second.BaseName().value());
  EXPECT_EQ(L"varnu_installer_20261215080000-3.exe", third.BaseName().value());
  for (const base::FilePath& claimed : {first, second, third})
    EXPECT_TRUE(base::DirectoryExists(FolderOfDownloadFile(claimed))) << claimed;

  // A file in the way of a name is passed over too.
  ASSERT_TRUE(base::WriteFile(temp.GetPath().Append(L"suite_20261215080000"), "in the way"));
  EXPECT_EQ(L"suite_20261215080000-2.exe",
            ClaimDownloadFileName(temp.GetPath(), L"suite").BaseName().value());

  // Without a download folder nothing can be claimed: the plain name, no folder made.
  const base::FilePath missing = temp.GetPath().Append(L"missing");
  EXPECT_EQ(missing.Append(L"suite_20261215080000.exe"), ClaimDownloadFileName(missing, L"suite"));
  EXPECT_FALSE(base::PathExists(missing));
}

}  // namespace
