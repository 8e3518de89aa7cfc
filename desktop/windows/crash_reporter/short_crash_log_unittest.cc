/*
 * Checks the exact bytes WriteShortCrashLog puts in a temporary file: the branded header, the
 * process-type metadata and the dump copied unchanged.
 */
#include "desktop/windows/crash_reporter/short_crash_log.h"

#include <cstdio>
#include <string>

#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

TEST(ShortCrashLogTest, HeaderMetadataAndTheRawDump) {
  // Built with an explicit length of 9 so that the NUL, CR LF and 0xFF bytes all stay in, showing
  // that binary data passes through untouched.
  const std::string dump("MDMP\0\r\n\x01\xFF", 9);
  FILE* file = std::tmpfile();
  ASSERT_TRUE(file);
  ASSERT_TRUE(WriteShortCrashLog(file, L"installer.exe", 0xC0000005, 0x401234,
                                 reinterpret_cast<const uint8_t*>(dump.data()), dump.size()));
  // The position after writing is the log's full length.
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  EXPECT_EQ("VARNU-CRASHLOG V1 desktop" + BrandingConfig::GetCrashLogProductSuffix() + " " +
                ProductInfo::GetVersion() + " " + std::to_string(ProductInfo::GetBuildNumber()) +
                " windows  release\r\ninstaller.exe caused exception C0000005 at address "
                "000000401234 (BASE: 00000000)\r\n\r\nmetadata:\r\n"
                "process_type=\"crash_reporter\"\r\n\r\nminidump:\r\n" +
                dump,
            text);
}

}  // namespace
}  // namespace crash_reporter
