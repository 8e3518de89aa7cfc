#include "desktop/windows/installer/service/install_log_reader.h"

#include <objbase.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace {

constexpr char kRoot[] =
    "<install_log version=\"1.2.3.4\" copy_only=\"False\" all_users=\"True\" pinned=\"True\" "
    "app_id=\"1700000000\">";
constexpr char kPath[] = "<path subfolder=\"1.2.3.4\">C:\\Program Files\\Varnu</path>";
constexpr char kFiles[] = "<files><file>varnu.exe</file><file>locales\\en.pak</file></files>";
constexpr char kRootFiles[] = "<root_files><file>launcher.exe</file></root_files>";
constexpr char kHklm[] =
    "<registry hive=\"HKLM\"><key path=\"Software\\Classes\\.vnx\" clean=\"1\">"
    "<value name=\"\" type=\"REG_SZ\">VarnuStable.Extension</value></key></registry>";
constexpr char kShortcut[] =
    "<shortcut type=\"SC_DEST_COMMON_DESKTOP\">C:\\Users\\Public\\Desktop\\Varnu.lnk</shortcut>";
constexpr char kComponents[] =
    "<components><component><name>suite</name><path>C:\\Program Files\\Varnu\\suite</path>"
    "</component></components>";
constexpr char kEnd[] = "</install_log>";

// A log made of |parts| after the declaration.
std::string Log(std::initializer_list<std::string_view> parts) {
  std::string log = "<?xml version=\"1.0\"?>\n";
  for (std::string_view part : parts)
    log.append(part);
  return log;
}

std::string WithFile(std::string_view file) {
  return "<files><file>varnu.exe</file><file>" + std::string(file) + "</file></files>";
}

std::string WithKey(std::string_view path, std::string_view clean) {
  return "<registry hive=\"HKCU\"><key path=\"" + std::string(path) + "\" clean=\"" +
         std::string(clean) + "\"/></registry>";
}

class InstallLogReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(L"installation_status.xml");
  }
  void TearDown() override { CoUninitialize(); }

  bool Read(const std::string& contents, InstallLog* log) {
    EXPECT_TRUE(base::WriteFile(path_, contents));
    return reader_.ReadFromFile(log, path_);
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  InstallLogReader reader_;
};

TEST_F(InstallLogReaderTest, ReadsEveryElement) {
  InstallLog log;
  ASSERT_TRUE(Read(Log({kRoot, kPath, kFiles, kRootFiles, kHklm,
                        "<registry hive=\"HKCU\"><key path=\"Software\\Varnu\\Settings\" "
                        "clean=\"0\"/></registry>",
                        kShortcut,
                        "<shortcut type=\"SC_DEST_MENU\">C:\\Menu\\Varnu.lnk</shortcut>"
                        "<shortcut type=\"SC_DEST_QUICK_LAUNCH\">C:\\Quick\\Varnu.lnk</shortcut>",
                        kComponents, kEnd}),
                   &log))
      << reader_.error();
  EXPECT_EQ("1.2.3.4", log.version);
  EXPECT_EQ("1700000000", log.app_id);
  EXPECT_FALSE(log.copy_only);
  EXPECT_TRUE(log.all_users);
  EXPECT_TRUE(log.pinned);
  EXPECT_EQ(L"C:\\Program Files\\Varnu", log.install_path.value());
  EXPECT_EQ(L"1.2.3.4", log.subfolder);
  ASSERT_EQ(2u, log.files.size());
  EXPECT_EQ(L"locales\\en.pak", log.files[1].value());
  ASSERT_EQ(1u, log.root_files.size());
  EXPECT_EQ(L"launcher.exe", log.root_files[0].value());
  ASSERT_EQ(1u, log.hklm_keys.size());
  EXPECT_EQ("Software\\Classes\\.vnx", log.hklm_keys[0].path);
  EXPECT_EQ(1, log.hklm_keys[0].clean_level);
  ASSERT_EQ(1u, log.hklm_keys[0].values.size());
  EXPECT_EQ("REG_SZ", log.hklm_keys[0].values[0].type_name);
  EXPECT_EQ("", log.hklm_keys[0].values[0].name);
  EXPECT_EQ("VarnuStable.Extension", log.hklm_keys[0].values[0].data);
  ASSERT_EQ(1u, log.hkcu_keys.size());
  EXPECT_TRUE(log.hkcu_keys[0].values.empty());
  EXPECT_EQ(L"C:\\Users\\Public\\Desktop\\Varnu.lnk", log.desktop_shortcut.value());
  EXPECT_EQ(L"C:\\Menu\\Varnu.lnk", log.start_menu_shortcut.value());
  EXPECT_EQ(L"C:\\Quick\\Varnu.lnk", log.quick_launch_shortcut.value());
  ASSERT_EQ(1u, log.components.size());
  EXPECT_EQ("suite", log.components[0].name);
  EXPECT_EQ(L"C:\\Program Files\\Varnu\\suite", log.components[0].path.value());
}

// Install folders are named by users: characters that mean something in a URL are plain characters.
TEST_F(InstallLogReaderTest, ReadsFromFoldersWithAnyName) {
  for (const wchar_t* folder : {L"C#", L"100%", L"a%20b", L"a&b", L"\x0412\x0430\x0440 \x20AC"}) {
    const base::FilePath dir = temp_dir_.GetPath().Append(folder);
    ASSERT_TRUE(base::CreateDirectory(dir));
    const base::FilePath path = dir.Append(L"installation_status.xml");
    ASSERT_TRUE(base::WriteFile(path, Log({kRoot, kPath, kFiles, kEnd})));
    InstallLog log;
    EXPECT_TRUE(reader_.ReadFromFile(&log, path)) << path << ": " << reader_.error();
    EXPECT_EQ("1700000000", log.app_id);
  }
}

TEST_F(InstallLogReaderTest, LenientFormsReadSuccessfully) {
  InstallLog log;
  // No app id, a lower-case flag, a log that ends after the files.
  ASSERT_TRUE(Read(Log({"<install_log version=\"1\" copy_only=\"true\" all_users=\"False\" "
                        "pinned=\"x\">",
                        kPath, kFiles, kEnd}),
                   &log))
      << reader_.error();
  EXPECT_EQ("", log.app_id);
  EXPECT_FALSE(log.copy_only);
  EXPECT_FALSE(log.all_users);
  EXPECT_FALSE(log.pinned);
  EXPECT_TRUE(log.root_files.empty());
  EXPECT_TRUE(log.hklm_keys.empty());
  EXPECT_TRUE(log.components.empty());

  // Comments, processing instructions and white space between elements; blanks and line breaks
  // around texts; a later shortcut of one kind replaces the earlier one.
  ASSERT_TRUE(Read(Log({"<!-- comment -->\n", kRoot, "\n  <?pi x?>\n  ", kPath, "<!-- c -->\n",
                        "<files>\n  <file>\n    varnu.exe  \n  </file>\n</files>\n",
                        "<registry hive=\"HKLM\"><key path=\"Software\\Classes\\.vnx\" clean=\"0\">"
                        "<value name=\"A\" type=\"REG_DWORD\">\n  00000002 \n</value></key>"
                        "</registry>",
                        kShortcut,
                        "<shortcut type=\"SC_DEST_DESKTOP\"> C:\\Other\\Varnu.lnk </shortcut>",
                        kEnd}),
                   &log))
      << reader_.error();
  ASSERT_EQ(1u, log.files.size());
  EXPECT_EQ(L"varnu.exe", log.files[0].value());
  EXPECT_EQ("00000002", log.hklm_keys.at(0).values.at(0).data);
  EXPECT_EQ(L"C:\\Other\\Varnu.lnk", log.desktop_shortcut.value());
}

TEST_F(InstallLogReaderTest, UnreadableFilesFailWithTheLoaderReason) {
  const char kParseError[] = "Cannot parse the file as XML: Cannot load the document from file";
  InstallLog log;
  EXPECT_FALSE(reader_.ReadFromFile(&log, temp_dir_.GetPath().Append(L"missing.xml")));
  EXPECT_EQ(kParseError, reader_.error());

  const std::string whole = Log({kRoot, kPath, kFiles, kRootFiles, kHklm, kShortcut, kComponents,
                                 kEnd});
  const std::string kBroken[] = {
      "",
      "not XML at all",
      "\xEF\xBB\xBF",
      whole.substr(0, 10),
      whole.substr(0, whole.size() / 3),
      whole.substr(0, whole.size() * 2 / 3),
      whole.substr(0, whole.size() - 3),
      whole + "<second_root/>",
  };
  for (const std::string& contents : kBroken) {
    SCOPED_TRACE(contents);
    InstallLog broken;
    EXPECT_FALSE(Read(contents, &broken));
    EXPECT_EQ(kParseError, reader_.error());
  }
}

TEST_F(InstallLogReaderTest, StructuralProblemsAreRejectedWithTheirText) {
  const struct {
    std::string contents;
    const char* error;
  } kCases[] = {
      {Log({"<log/>"}), "The root element's name is invalid"},
      {Log({"<install_log copy_only=\"False\" all_users=\"True\" pinned=\"False\">", kPath, kFiles,
            kEnd}),
       "There's no version attribute on the root element"},
      {Log({"<install_log version=\"1\" all_users=\"True\" pinned=\"False\">", kPath, kFiles,
            kEnd}),
       "There's no copy_only attribute on the root element"},
      {Log({"<install_log version=\"1\" copy_only=\"False\" pinned=\"False\">", kPath, kFiles,
            kEnd}),
       "There's no all_users attribute on the root element"},
      {Log({"<install_log version=\"1\" copy_only=\"False\" all_users=\"True\">", kPath, kFiles,
            kEnd}),
       "There's no pinned attribute on the root element"},
      {Log({kRoot, kEnd}), "Cannot proceed to the path"},
      {Log({kRoot, kFiles, kEnd}), "The path element is not named correctly"},
      {Log({kRoot, kPath, kEnd}), "Cannot go to files element"},
      {Log({kRoot, kPath, kPath, kFiles, kEnd}), "Files element is incorrectly named"},
      {Log({kRoot, kPath, "<files/>", kEnd}), "Cannot proceed to the first file on the list"},
      {Log({kRoot, kPath, "<files><item>a</item></files>", kEnd}),
       "File element is incorrectly named"},
      {Log({kRoot, kPath, kFiles, kFiles, kEnd}),
       "Invalid element in place of the optional root files list"},
      {Log({kRoot, kPath, kFiles, "<unknown/>", kEnd}),
       "Invalid element in place of the optional root files list"},
      {Log({kRoot, kPath, kFiles, "<root_files/>", kEnd}),
       "Cannot proceed to the first root file"},
      {Log({kRoot, kPath, kFiles, "<root_files><x>a</x></root_files>", kEnd}),
       "A root file is incorrectly named"},
      {Log({kRoot, kPath, kFiles, kRootFiles, kRootFiles, kEnd}),
       "Invalid successor of root files list"},
      {Log({kRoot, kPath, kFiles, "<registry><key path=\"A\\B\\C\" clean=\"0\"/></registry>",
            kEnd}),
       "Cannot get the hive attibute of a registry element"},
      {Log({kRoot, kPath, kFiles,
            "<registry hive=\"HKCR\"><key path=\"A\\B\\C\" clean=\"0\"/></registry>", kEnd}),
       "The hive attribute is not HKLM nor HKCU"},
      {Log({kRoot, kPath, kFiles, "<registry hive=\"HKLM\"/>", kEnd}),
       "A registry element has no keys"},
      {Log({kRoot, kPath, kFiles, kHklm, kHklm, kEnd}), "A hive has more than one registry element"},
      {Log({kRoot, kPath, kFiles, kHklm, kFiles, kEnd}), "Invalid successor of the registry element"},
      {Log({kRoot, kPath, kFiles,
            "<registry hive=\"HKLM\"><key path=\"A\\B\\C\" clean=\"zero\"/></registry>", kEnd}),
       "A registry key's clean level is not a number"},
      {Log({kRoot, kPath, kFiles,
            "<registry hive=\"HKLM\"><key path=\"A\\B\\C\" clean=\"1.5\"/></registry>", kEnd}),
       "A registry key's clean level is not a number"},
      {Log({kRoot, kPath, kFiles, "<registry hive=\"HKLM\"><key clean=\"1\"/></registry>", kEnd}),
       "A registry key lacks its path or clean attribute"},
      {Log({kRoot, kPath, kFiles,
            "<registry hive=\"HKLM\"><key path=\"A\\B\\C\" clean=\"0\"><value name=\"a\">x"
            "</value></key></registry>",
            kEnd}),
       "A registry value lacks its name, type or data"},
      {Log({kRoot, kPath, kFiles,
            "<registry hive=\"HKLM\"><key path=\"A\\B\\C\" clean=\"0\"><value name=\"a\" "
            "type=\"REG_WHATEVER\">x</value></key></registry>",
            kEnd}),
       "Invalid registry value type"},
      {Log({kRoot, kPath, kFiles, "<shortcut>C:\\D\\Varnu.lnk</shortcut>", kEnd}),
       "A shortcut element doesn't feature a type attribute"},
      {Log({kRoot, kPath, kFiles, "<shortcut type=\"SC_DEST_STARTUP\">C:\\D\\Varnu.lnk</shortcut>",
            kEnd}),
       "Invalid shortcut type SC_DEST_STARTUP"},
      {Log({kRoot, kPath, kFiles, kShortcut, kHklm, kEnd}),
       "Invalid successor of the shortcut element"},
      {Log({kRoot, kPath, kFiles, "<components/>", kEnd}), "Failed going to the first component"},
      {Log({kRoot, kPath, kFiles, "<components><item/></components>", kEnd}),
       "A component element is not called component"},
      {Log({kRoot, kPath, kFiles, "<components><component/></components>", kEnd}),
       "Cannot go to first child of a component"},
      {Log({kRoot, kPath, kFiles,
            "<components><component><path>C:\\V\\suite</path><name>suite</name></component>"
            "</components>",
            kEnd}),
       "Component's first child is not called name"},
      {Log({kRoot, kPath, kFiles, "<components><component><name>suite</name></component>"
            "</components>",
            kEnd}),
       "Cannot go to component.name sibling"},
      {Log({kRoot, kPath, kFiles,
            "<components><component><name>suite</name><folder>C:\\V\\suite</folder></component>"
            "</components>",
            kEnd}),
       "component.path is not called path"},
      {Log({kRoot, kPath, kFiles,
            "<components><component><name>suite</name><path>C:\\V\\suite</path><run>x.exe</run>"
            "</component></components>",
            kEnd}),
       "A component holds more than a name and a path"},
      {Log({kRoot, kPath, kFiles, kComponents, kShortcut, kEnd}),
       "Components are not the last element in status"},
      {Log({kRoot, kPath, kFiles, kComponents, kComponents, kEnd}),
       "Components are not the last element in status"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.contents);
    InstallLog log;
    EXPECT_FALSE(Read(test_case.contents, &log));
    EXPECT_EQ(test_case.error, reader_.error());
  }
}

// Entries that no installation writes: whatever else the log holds, nothing of it is trusted.
TEST_F(InstallLogReaderTest, HostileEntriesRejectTheWholeLog) {
  const struct {
    std::string contents;
    const char* error;
  } kCases[] = {
      {Log({kRoot, kPath, WithFile("..\\..\\Windows\\system32\\kernel32.dll"), kEnd}),
       "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("C:\\Windows\\win.ini"), kEnd}),
       "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("\\\\server\\share\\file"), kEnd}),
       "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("\\Windows\\win.ini"), kEnd}),
       "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("D:relative.txt"), kEnd}), "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("locales\\..\\..\\x"), kEnd}),
       "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile(""), kEnd}), "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("  "), kEnd}), "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("."), kEnd}), "Invalid path of an installed file"},
      {Log({kRoot, kPath, WithFile("locales\\"), kEnd}), "Invalid path of an installed file"},
      {Log({kRoot, kPath, kFiles, "<root_files><file>..\\outside.txt</file></root_files>", kEnd}),
       "Invalid path of an installed file"},
      {Log({kRoot, "<path subfolder=\"..\">C:\\Program Files\\Varnu</path>", kFiles, kEnd}),
       "Invalid installation subfolder"},
      {Log({kRoot, "<path subfolder=\"C:\\Windows\">C:\\Program Files\\Varnu</path>", kFiles,
            kEnd}),
       "Invalid installation subfolder"},
      {Log({kRoot, "<path subfolder=\"1\">Varnu</path>", kFiles, kEnd}), "Invalid install path"},
      {Log({kRoot, "<path subfolder=\"1\"></path>", kFiles, kEnd}), "Invalid install path"},
      {Log({"<install_log version=\"1\" copy_only=\"False\" all_users=\"True\" pinned=\"False\" "
            "app_id=\"..\\..\\Other Task\">",
            kPath, kFiles, kEnd}),
       "Invalid app_id attribute on the root element"},
      {Log({kRoot, kPath, kFiles, WithKey("Software\\Classes\\.vnx", "-1"), kEnd}),
       "Invalid clean level of a registry key"},
      {Log({kRoot, kPath, kFiles, WithKey("Software\\Classes\\A\\B\\C\\D", "5"), kEnd}),
       "Invalid clean level of a registry key"},
      {Log({kRoot, kPath, kFiles, WithKey("Software\\Classes\\.vnx", "2147483647"), kEnd}),
       "Invalid clean level of a registry key"},
      {Log({kRoot, kPath, kFiles, WithKey("Software\\Classes", "1"), kEnd}),
       "Invalid clean level of a registry key"},
      {Log({kRoot, kPath, kFiles, WithKey("Software\\Classes\\.vnx", "3"), kEnd}),
       "Invalid clean level of a registry key"},
      {Log({kRoot, kPath, kFiles, WithKey("Software\\Classes\\.vnx", "99999999999"), kEnd}),
       "A registry key's clean level is not a number"},
      {Log({kRoot, kPath, kFiles, WithKey("", "0"), kEnd}), "Invalid registry key path"},
      {Log({kRoot, kPath, kFiles, WithKey("\\Software\\Classes\\.vnx", "1"), kEnd}),
       "Invalid registry key path"},
      {Log({kRoot, kPath, kFiles,
            "<shortcut type=\"SC_DEST_DESKTOP\">C:\\Windows\\system32\\kernel32.dll</shortcut>",
            kEnd}),
       "Invalid shortcut path"},
      {Log({kRoot, kPath, kFiles,
            "<shortcut type=\"SC_DEST_DESKTOP\">C:\\Users\\u\\Desktop\\..\\..\\..\\x.lnk"
            "</shortcut>",
            kEnd}),
       "Invalid shortcut path"},
      {Log({kRoot, kPath, kFiles, "<shortcut type=\"SC_DEST_MENU\">Varnu.lnk</shortcut>", kEnd}),
       "Invalid shortcut path"},
      {Log({kRoot, kPath, kFiles,
            "<components><component><name>suite</name><path>C:\\Windows</path></component>"
            "</components>",
            kEnd}),
       "Invalid component"},
      {Log({kRoot, kPath, kFiles,
            "<components><component><name>..\\..\\evil</name>"
            "<path>C:\\Program Files\\Varnu\\..\\..\\evil</path></component></components>",
            kEnd}),
       "Invalid component"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.contents);
    InstallLog log;
    EXPECT_FALSE(Read(test_case.contents, &log));
    EXPECT_EQ(test_case.error, reader_.error());
    // The rejected entry itself never reaches the record.
    for (const base::FilePath& file : log.files)
      EXPECT_TRUE(file.value() == L"varnu.exe" || file.value() == L"locales\\en.pak") << file;
    EXPECT_TRUE(log.root_files.empty());
    EXPECT_TRUE(log.hkcu_keys.empty());
    EXPECT_TRUE(log.desktop_shortcut.empty());
    EXPECT_TRUE(log.start_menu_shortcut.empty());
    EXPECT_TRUE(log.components.empty());
  }
}

TEST_F(InstallLogReaderTest, AReadReplacesWhatTheRecordHeld) {
  InstallLog log;
  log.files.push_back(base::FilePath(L"stale.exe"));
  log.components.push_back({"stale", base::FilePath(L"C:\\stale")});
  log.desktop_shortcut = base::FilePath(L"C:\\stale.lnk");
  log.hklm_keys.push_back({1, "Software\\Classes\\Stale", {}});
  ASSERT_TRUE(Read(Log({kRoot, kPath, kFiles, kEnd}), &log)) << reader_.error();
  EXPECT_EQ(2u, log.files.size());
  EXPECT_TRUE(log.components.empty());
  EXPECT_TRUE(log.desktop_shortcut.empty());
  EXPECT_TRUE(log.hklm_keys.empty());
}

}  // namespace
