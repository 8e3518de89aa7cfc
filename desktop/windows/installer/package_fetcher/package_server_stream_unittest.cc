// The package-server address of a build of another release stream than the other tests' build:
// this binary carries its own build settings, with the stream VN_TEST_STREAM_NAME. Both servers
// are asked for that stream's packages.

#include <string>

#include "base/command_line.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/package_fetcher/package_server_reply.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

TEST(PackageServerStreamTest, BothServersAreAskedForTheBuildsStream) {
  ASSERT_EQ(VN_TEST_STREAM_NAME, ProductInfo::GetStreamName());
  const std::wstring stream = L"netinstaller/" + base::UTF8ToWide(VN_TEST_STREAM_NAME);
  const std::wstring development = base::UTF8ToWide(VN_INTERNAL_PACKAGE_SERVER_BASE) + stream;
  const struct {
    const wchar_t* command_line;
    bool is_64bit;
    std::wstring url;
  } cases[] = {
      {L"installer.exe", false, L"https://autoupdate.varnu.example/" + stream},
      {L"installer.exe", true, L"https://autoupdate.varnu.example/" + stream + L"/windows/x64/"},
      {L"installer.exe --internal-package-server", false, development},
      {L"installer.exe --internal-package-server", true, development + L"/windows/x64/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.url, GetPackageServerUrl(base::CommandLine::FromString(c.command_line), c.is_64bit))
        << c.command_line << (c.is_64bit ? " (64-bit)" : "");
  }
}

}  // namespace
