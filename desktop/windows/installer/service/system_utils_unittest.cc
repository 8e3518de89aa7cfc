/*
 * Checks the name builders against fixed expected strings and the test binary's own branding and
 * stream.
 */
#include "desktop/windows/installer/service/system_utils.h"

#include <string>

#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

TEST(SystemUtilsTest, KernelObjectNames) {
  const struct {
    const wchar_t* folder;
    const wchar_t* name;
    bool global;
    const wchar_t* expected;
  } kCases[] = {
      {L"C:\\Programs\\X", L"VarnuInstaller/PackageReady", true,
       L"Global\\VarnuInstaller/PackageReady/C:/Programs/X"},
      {L"C:\\Programs\\X", L"VarnuInstaller/PackageReady", false,
       L"Local\\VarnuInstaller/PackageReady/C:/Programs/X"},
      // Every '\' after the prefix goes, also in the name and doubled ones.
      {L"\\\\server\\share\\dir\\", L"A\\B", false, L"Local\\A/B///server/share/dir/"},
      {L"", L"", true, L"Global\\/"},
  };
  // The case with both parts empty shows that the '/' between name and folder is always added.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, GetKernelObjectName(c.folder, c.name, c.global));
  }
}

TEST(SystemUtilsTest, BrandedNames) {
  // The test binary carries the Varnu branding.
  EXPECT_EQ("varnu.exe", GetBrowserExeName());
  EXPECT_EQ(L"Software\\Varnu Software", GetCompanyRegistryKey());
  EXPECT_EQ(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", GetUninstallRegistryKey());
}

TEST(SystemUtilsTest, StreamNames) {
  const std::string own = ProductInfo::GetStreamName();
  // A non-empty own name keeps the fallback cases from passing by comparing two empty strings.
  ASSERT_FALSE(own.empty());
  const struct {
    int id;
    std::string name;
  } kCases[] = {{0, own},         {1, "Nightly"}, {2, "Developer"}, {3, "Next"},
                {4, "Stable"},    {5, own},       {-1, own}};
  // Ids 1 to 4 map to fixed names; 0, 5 and -1 are unknown here and give the build's own name.
  for (const auto& c : kCases)
    EXPECT_EQ(c.name, GetInternalStreamName(c.id)) << c.id;
  EXPECT_EQ(own, GetCurrentInternalStreamName());
}

}  // namespace
