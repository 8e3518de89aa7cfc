/*
 * Table-driven tests of the shape predicates of install_log_validation.h: relative paths, device
 * names, absolute and shortcut paths, clean levels, app ids, components and registry type names.
 * Each table row pairs an input with the expected result, and SCOPED_TRACE names the failing row.
 */
#include "desktop/windows/installer/service/install_log_validation.h"

#include "gtest/gtest.h"

namespace {

TEST(InstallLogValidationTest, ContainedRelativePaths) {
  const struct {
    const wchar_t* path;
    bool valid;
  } kCases[] = {
      {L"varnu.exe", true},
      {L"locales\\en-US.pak", true},
      {L"locales/en-US.pak", true},
      {L"\x041f\x0440\x0438\\\x4e2d\x6587\\\xd83d\xde00.dll", true},
      {L"name with blanks.txt", true},
      {L"..\\secret.txt", false},
      {L"a\\..\\..\\b", false},
      {L"a\\.\\b", false},
      {L". \\b", false},
      {L"...", false},
      {L"C:\\Windows\\system32\\kernel32.dll", false},
      {L"C:relative.txt", false},
      {L"\\rooted.txt", false},
      {L"\\\\server\\share\\file", false},
      {L"\\\\?\\C:\\file", false},
      {L"file.txt:stream", false},
      {L"a\\\\b", false},
      {L"folder\\", false},
      {L"", false},
      {L"wild*card", false},
      {L"line\nbreak", false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(testing::Message() << "path " << base::FilePath(test_case.path));
    EXPECT_EQ(test_case.valid, IsContainedRelativePath(test_case.path));
  }
  EXPECT_TRUE(IsValidSubfolder(L""));
  // Dots inside a name are fine; only components of dots and blanks alone fail.
  EXPECT_TRUE(IsValidSubfolder(L"1.2.3.4_0"));
  EXPECT_FALSE(IsValidSubfolder(L".."));
}

TEST(InstallLogValidationTest, DeviceNames) {
  for (const wchar_t* name : {L"CON", L"con", L"PRN", L"AUX", L"NUL", L"nul.txt", L"NUL.tar.gz",
                              L"NUL ", L"nul .txt", L"COM1", L"com9.dll", L"COM0", L"LPT1",
                              L"lpt9", L"COM\x00b9", L"LPT\x00b3.txt", L"CONIN$", L"conout$.log"}) {
    SCOPED_TRACE(testing::Message() << base::FilePath(name));
    EXPECT_TRUE(IsDeviceName(name));
    EXPECT_FALSE(IsContainedRelativePath(name));
    // A device name fails at any depth, not only as the whole path.
    EXPECT_FALSE(IsContainedRelativePath(std::wstring(L"locales\\") + name + L"\\en.pak"));
  }
  // None of these has the device base name before its first dot: "NULL.txt" gives "NULL", "COM10"
  // is five characters long, "COM\x00b4" ends in a character that is not a port digit.
  for (const wchar_t* name : {L"CONSOLE", L"COM10", L"COM", L"LPT", L"COMA", L"xNUL", L"NULL.txt",
                              L"a.CON", L"CONIN", L"CONIN$$", L"COM\x00b4"}) {
    SCOPED_TRACE(testing::Message() << base::FilePath(name));
    EXPECT_FALSE(IsDeviceName(name));
    EXPECT_TRUE(IsContainedRelativePath(name));
  }
}

TEST(InstallLogValidationTest, CleanAbsolutePaths) {
  const struct {
    const wchar_t* path;
    bool valid;
    bool valid_shortcut;
  } kCases[] = {
      {L"C:\\Program Files\\Varnu", true, false},
      {L"d:/Users/\x041f\x0440\x0438/Desktop/Varnu.lnk", true, true},
      {L"C:\\Users\\u\\Desktop\\Varnu.LNK", true, true},
      {L"\\\\server\\share\\Varnu", false, false},
      {L"\\\\server\\share\\Desktop\\Varnu.lnk", false, true},
      {L"\\\\server\\share\\..\\Varnu.lnk", false, false},
      {L"\\\\.\\C:\\Varnu.lnk", false, false},
      {L"C:\\Users\\u\\Desktop\\NUL.lnk", false, false},
      {L"C:\\CON\\Varnu.lnk", false, false},
      {L"C:\\Users\\u\\Desktop\\..\\..\\Windows\\x.lnk", false, false},
      {L"C:\\Users\\u\\Desktop\\Varnu.exe", true, false},
      {L"C:\\", false, false},
      {L"C:", false, false},
      {L"relative\\Varnu.lnk", false, false},
      {L"\\rooted\\Varnu.lnk", false, false},
      {L"\\\\?\\C:\\Varnu.lnk", false, false},
      {L"\\\\.\\PhysicalDrive0", false, false},
      {L"C:\\a\\b:stream.lnk", false, false},
      {L"", false, false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(testing::Message() << "path " << base::FilePath(test_case.path));
    EXPECT_EQ(test_case.valid, IsCleanAbsolutePath(test_case.path));
    EXPECT_EQ(test_case.valid_shortcut, IsValidShortcutPath(test_case.path));
  }
}

TEST(InstallLogValidationTest, CleanLevels) {
  const struct {
    int32_t level;
    const char* key_path;
    bool valid;
  } kCases[] = {
      {0, "Software\\Clients\\StartMenuInternet", true},
      {0, "Software", true},
      {1, "Software\\Classes\\.vnx", true},
      {2, "Software\\Classes\\VarnuStable\\shell\\open\\command", true},
      {4, "Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command", true},
      {1, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu 1.2", true},
      // Deleting "Software\Classes" or above.
      {1, "Software\\Classes", false},
      {2, "Software\\Classes\\.vnx", false},
      {4, "Software\\Classes\\VarnuStable\\shell", false},
      {5, "Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command\\x", false},
      {-1, "Software\\Classes\\.vnx", false},
      {0, "", false},
      {1, "\\Software\\Classes\\.vnx", false},
      {1, "Software\\\\Classes\\.vnx", false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(testing::Message() << test_case.level << " " << test_case.key_path);
    EXPECT_EQ(test_case.valid, IsValidCleanLevel(test_case.level, test_case.key_path));
  }
}

TEST(InstallLogValidationTest, AppIdsComponentsAndTypeNames) {
  EXPECT_TRUE(IsValidAppId(""));
  // Digits alone are allowed, and so is the empty id.
  EXPECT_TRUE(IsValidAppId("1700000000"));
  EXPECT_TRUE(IsValidAppId("{0A1B-c_d}"));
  EXPECT_FALSE(IsValidAppId("..\\..\\Task"));
  EXPECT_FALSE(IsValidAppId("1 2"));
  EXPECT_FALSE(IsValidAppId("a.b"));

  const struct {
    const char* name;
    const wchar_t* path;
    bool valid;
  } kComponents[] = {
      {"suite", L"C:\\Program Files\\Varnu\\suite", true},
      {"suite", L"C:\\Program Files\\Varnu\\SUITE", true},
      {"suite", L"C:\\Program Files\\Varnu\\other", false},
      {"suite", L"C:\\Program Files\\Varnusuite", false},
      {"suite", L"suite", false},
      {"..", L"C:\\Program Files\\Varnu\\..", false},
      {"a\\b", L"C:\\Program Files\\Varnu\\a\\b", false},
      {"", L"C:\\Program Files\\Varnu\\", false},
  };
  for (const auto& component : kComponents) {
    SCOPED_TRACE(component.name);
    EXPECT_EQ(component.valid,
              IsValidComponent({component.name, base::FilePath(component.path)}));
  }

  EXPECT_TRUE(IsValidRegistryTypeName("REG_NONE"));
  EXPECT_TRUE(IsValidRegistryTypeName("REG_QWORD"));
  // Type names match case-sensitively.
  EXPECT_FALSE(IsValidRegistryTypeName("REG_sz"));
  EXPECT_FALSE(IsValidRegistryTypeName(""));
}

}  // namespace
