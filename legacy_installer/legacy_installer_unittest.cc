#include "legacy_installer/legacy_installer.h"

#include <gtest/gtest.h>

#include "legacy_installer/brenlo_settings.h"

namespace brenlo {
namespace {

TEST(LegacyInstallerSettings, AllowedHostSuffixesInTheirOrder) {
  std::vector<std::wstring> suffixes;
  GetAllowedHostSuffixes(&suffixes);
  EXPECT_EQ((std::vector<std::wstring>{kMakerDomain, kInternalDomainSuffix1, L"localhost",
                                       L"127.0.0.1", kInternalDomainSuffix2}),
            suffixes);
  EXPECT_EQ(L'.', kMakerDomain[0]);
}

// This test build has the shipping build's settings but for the signer: its address is fixed and
// no environment variable stands in for it.
TEST(LegacyInstallerSettings, ShippingAddressIsFixed) {
  ::SetEnvironmentVariableW(L"VN_TEST_LEGACY_DOWNLOAD_URL", L"http://127.0.0.1:1/elsewhere");
  const LegacyInstallerSettings settings = GetBuildSettings();
  ::SetEnvironmentVariableW(L"VN_TEST_LEGACY_DOWNLOAD_URL", nullptr);
  EXPECT_EQ(kDownloadUrl, settings.download_url);
  EXPECT_EQ(0u, settings.download_url.rfind(L"https://", 0));
  EXPECT_EQ(settings.download_url.size() - 25, settings.download_url.rfind(L"/varnu/winxpvista/windows"));
  EXPECT_EQ(L"Expected Firm", settings.expected_signer);
  EXPECT_EQ(kExpectedBuildNumber, settings.expected_build_number);
  EXPECT_EQ(kMinimumPatchNumber, settings.minimum_patch_number);
  EXPECT_EQ(6000u, settings.retry_delay_ms);
  EXPECT_EQ(5u, settings.allowed_host_suffixes.size());
}

}  // namespace
}  // namespace brenlo
