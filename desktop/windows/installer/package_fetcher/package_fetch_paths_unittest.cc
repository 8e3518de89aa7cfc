#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"

#include <cwctype>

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
  EXPECT_EQ(L"C:\\my.downloads\\additional_file.tmp",
            AdditionalTemporaryFilePath(base::FilePath(L"C:\\my.downloads")).value());
}

}  // namespace
