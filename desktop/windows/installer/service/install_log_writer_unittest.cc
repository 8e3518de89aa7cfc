/*
 * Checks InstallLogWriter by writing logs into a fresh temporary folder, reading them back with
 * InstallLogReader and comparing every field, and by inspecting the raw bytes of the written file.
 * FullLog supplies a log that fills each element with non-ASCII and XML-special text. ScopeOf
 * turns a log into the scope the reader needs, and ExpectSameLogs and ExpectSameKeys compare the
 * logs field by field. Each SetUp enters a single-threaded COM apartment before the writer is
 * used, and TearDown leaves it. Several tests also list the folder to show that no temporary file
 * is left beside the target.
 */
#include "desktop/windows/installer/service/install_log_writer.h"

#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "gtest/gtest.h"

namespace {

constexpr wchar_t kCyrillic[] = L"\x041f\x0440\x0438\x0432\x0435\x0442";  // Привет
constexpr wchar_t kCjk[] = L"\x4e2d\x6587";                                // 中文
constexpr wchar_t kEmoji[] = L"\xd83d\xde00";                              // U+1F600

// Concatenates the parts in order, so the wide constants can be spliced between literal path
// pieces; e.g. {L"x", L"y"} gives L"xy".
std::wstring Join(std::initializer_list<std::wstring_view> parts) {
  std::wstring joined;
  for (std::wstring_view part : parts)
    joined.append(part);
  return joined;
}

// A log with every element the writer can produce, and non-ASCII paths.
InstallLog FullLog() {
  InstallLog log;
  log.copy_only = false;
  log.all_users = true;
  log.pinned = true;
  log.app_id = "1700000000";
  log.version = "1.2.3.4";
  // The install folder mixes Cyrillic text with '&' and an apostrophe, which XML must escape, so a
  // round trip exercises both encoding and escaping.
  log.install_path = base::FilePath(Join({L"C:\\Program Files\\", kCyrillic, L" & Co's"}));
  log.subfolder = L"1.2.3.4_0";
  log.files = {base::FilePath(L"varnu.exe"), base::FilePath(Join({L"locales\\", kCjk, L".pak"})),
               base::FilePath(Join({kEmoji, L"\\", kCyrillic, L".dll"}))};
  // Root files stay relative; this name carries an apostrophe, an ampersand and brackets.
  log.root_files = {base::FilePath(L"launcher.exe"), base::FilePath(L"it's & [odd].txt")};
  log.desktop_shortcut =
      base::FilePath(Join({L"C:\\Users\\Public\\Desktop\\", kCjk, L"\\Varnu.lnk"}));
  log.start_menu_shortcut = base::FilePath(L"C:\\ProgramData\\Menu\\Varnu.lnk");
  log.quick_launch_shortcut = base::FilePath(Join({L"C:\\Quick\\", kEmoji, L"\\Varnu 12.lnk"}));
  // Component paths are built from install_path, so they lie inside the installation.
  log.components = {{"suite", log.install_path.Append(L"suite")},
                    {"helper", log.install_path.Append(L"helper")}};
  const DWORD kTwo = 2;
  const unsigned char kBytes[] = {1, 171, 0};
  const std::wstring command = Join({L"\"C:\\", kCyrillic, L"\\Launcher.exe\" -- \"%1\""});
  // The size of a REG_SZ value counts the terminating null: (command.size() + 1) * sizeof(wchar_t)
  // bytes.
  RecordRegistryValue(L"Software\\Classes\\VarnuStable\\shell\\open\\command", &log.hklm_keys, L"",
                      command.c_str(), REG_SZ,
                      static_cast<uint32_t>((command.size() + 1) * sizeof(wchar_t)), 2);
  // Two values are recorded with the same key path: a DWORD, and three raw bytes that include a
  // zero byte.
  RecordRegistryValue(L"Software\\Classes\\.vnx", &log.hklm_keys, L"EditFlags", &kTwo, REG_DWORD,
                      sizeof(kTwo), 1);
  RecordRegistryValue(L"Software\\Classes\\.vnx", &log.hklm_keys, L"Bytes", kBytes, REG_BINARY,
                      sizeof(kBytes), 1);
  // A value with no data: a null pointer, REG_NONE and size 0.
  RecordRegistryValue(L"Software\\Classes\\.vnx\\OpenWithProgIDs", &log.hklm_keys,
                      L"VarnuStable", nullptr, REG_NONE, 0, 0);
  // An HKCU value whose name holds CJK text and whose REG_SZ data is empty with size 0.
  RecordRegistryValue(L"Software\\Clients\\StartMenuInternet\\VarnuStable\\Capabilities",
                      &log.hkcu_keys, Join({L"Name ", kCjk}), L"", REG_SZ, 0, 1);
  return log;
}

// The installation that |log| describes: its install path, and its shortcuts' folders.
InstallLogScope ScopeOf(const InstallLog& log) {
  // Starts from the scope GetInstallLogScope derives from the install path, then sets the three
  // shortcut folders to the folders that hold the log's own shortcuts, e.g. C:\ProgramData\Menu
  // for the start-menu shortcut.
  InstallLogScope scope = GetInstallLogScope(log.install_path);
  scope.user_desktop = log.desktop_shortcut.DirName();
  scope.user_start_menu = log.start_menu_shortcut.DirName();
  scope.quick_launch = log.quick_launch_shortcut.DirName();
  return scope;
}

// Compares keys and their values index by index, so the reader must return them in the order they
// were written.
void ExpectSameKeys(const std::vector<InstallLogRegistryKey>& expected,
                    const std::vector<InstallLogRegistryKey>& actual) {
  // ASSERT_EQ only leaves this helper, so a size mismatch stops the loop from indexing past the
  // shorter vector while the test carries on.
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].path, actual[i].path);
    EXPECT_EQ(expected[i].clean_level, actual[i].clean_level);
    ASSERT_EQ(expected[i].values.size(), actual[i].values.size());
    for (size_t j = 0; j < expected[i].values.size(); ++j) {
      EXPECT_EQ(expected[i].values[j].type_name, actual[i].values[j].type_name);
      EXPECT_EQ(expected[i].values[j].name, actual[i].values[j].name);
      EXPECT_EQ(expected[i].values[j].data, actual[i].values[j].data);
    }
  }
}

// Compares every field of two logs; components, like registry keys, must match in order.
void ExpectSameLogs(const InstallLog& expected, const InstallLog& actual) {
  EXPECT_EQ(expected.copy_only, actual.copy_only);
  EXPECT_EQ(expected.all_users, actual.all_users);
  EXPECT_EQ(expected.pinned, actual.pinned);
  EXPECT_EQ(expected.app_id, actual.app_id);
  EXPECT_EQ(expected.version, actual.version);
  EXPECT_EQ(expected.install_path, actual.install_path);
  EXPECT_EQ(expected.subfolder, actual.subfolder);
  EXPECT_EQ(expected.files, actual.files);
  EXPECT_EQ(expected.root_files, actual.root_files);
  EXPECT_EQ(expected.desktop_shortcut, actual.desktop_shortcut);
  EXPECT_EQ(expected.start_menu_shortcut, actual.start_menu_shortcut);
  EXPECT_EQ(expected.quick_launch_shortcut, actual.quick_launch_shortcut);
  ASSERT_EQ(expected.components.size(), actual.components.size());
  for (size_t i = 0; i < expected.components.size(); ++i) {
    EXPECT_EQ(expected.components[i].name, actual.components[i].name);
    EXPECT_EQ(expected.components[i].path, actual.components[i].path);
  }
  ExpectSameKeys(expected.hklm_keys, actual.hklm_keys);
  ExpectSameKeys(expected.hkcu_keys, actual.hkcu_keys);
}

class InstallLogWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The writer needs a single-threaded apartment; each SetUp call is paired with the
    // CoUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(L"installation_status.xml");
  }
  void TearDown() override { CoUninitialize(); }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  InstallLogWriter writer_;
};

TEST_F(InstallLogWriterTest, RoundTripsEveryElement) {
  // Both values of all_users run in one test against the same target, so the second pass also
  // replaces an existing file.
  for (bool all_users : {true, false}) {
    SCOPED_TRACE(all_users ? "all users" : "current user");
    InstallLog written = FullLog();
    written.all_users = all_users;
    ASSERT_TRUE(writer_.WriteToFile(written, path_));

    InstallLogReader reader;
    InstallLog read;
    ASSERT_TRUE(reader.ReadFromFile(&read, path_, ScopeOf(written))) << reader.error();
    ExpectSameLogs(written, read);

    std::string contents;
    ASSERT_TRUE(base::ReadFileToString(path_, &contents));
    // The shortcut type names in the file depend on all_users: the COMMON forms are used when it
    // is true.
    const char* const kDesktopType = all_users ? "SC_DEST_COMMON_DESKTOP" : "SC_DEST_DESKTOP";
    const char* const kMenuType = all_users ? "SC_DEST_COMMON_MENU" : "SC_DEST_MENU";
    EXPECT_NE(std::string::npos, contents.find(std::string("type=\"") + kDesktopType + "\""));
    EXPECT_NE(std::string::npos, contents.find(std::string("type=\"") + kMenuType + "\""));
    // Only the target remains in the folder, so the temporary file used for the replacement is
    // gone.
    EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
  }
}

TEST_F(InstallLogWriterTest, FileIsUtf8WithoutByteOrderMark) {
  ASSERT_TRUE(writer_.WriteToFile(FullLog(), path_));
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path_, &contents));
  // No byte-order mark and no encoding: the declaration line comes first, exactly.
  EXPECT_EQ(0u, contents.find("<?xml version=\"1.0\"?>\n<install_log ")) << contents;
  // No carriage returns or tabs appear: lines end in a bare line feed, and nothing is indented
  // with tabs.
  EXPECT_EQ(std::string::npos, contents.find('\r'));
  EXPECT_EQ(std::string::npos, contents.find('\t'));
  // Non-ASCII text is stored as UTF-8 bytes, the emoji as one four-byte sequence.
  EXPECT_NE(std::string::npos, contents.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));
  EXPECT_NE(std::string::npos, contents.find("\xE4\xB8\xAD\xE6\x96\x87"));
  EXPECT_NE(std::string::npos, contents.find("\xF0\x9F\x98\x80"));
  // The launcher finds these without an XML parser within the first 1023 bytes.
  const std::string head = contents.substr(0, 1023);
  EXPECT_NE(std::string::npos, head.find("all_users=\"True\""));
  EXPECT_NE(std::string::npos, head.find("subfolder=\"1.2.3.4_0\""));
  // Root attributes in their order.
  EXPECT_NE(std::string::npos,
            contents.find("<install_log version=\"1.2.3.4\" copy_only=\"False\" "
                          "all_users=\"True\" pinned=\"True\" app_id=\"1700000000\">"));
}

TEST_F(InstallLogWriterTest, OptionalElementsAreWrittenOnlyWhenNotEmpty) {
  // A minimal log: only the install path and one file, with everything else at its default.
  InstallLog log;
  log.install_path = base::FilePath(L"C:\\Varnu");
  log.files = {base::FilePath(L"varnu.exe")};
  ASSERT_TRUE(writer_.WriteToFile(log, path_));
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path_, &contents));
  for (const char* element : {"<root_files", "<registry", "<shortcut", "<components"})
    EXPECT_EQ(std::string::npos, contents.find(element)) << element;
  // Unlike the optional elements, the subfolder attribute is written even when it is empty.
  EXPECT_NE(std::string::npos, contents.find("subfolder=\"\"")) << contents;

  InstallLogReader reader;
  InstallLog read;
  ASSERT_TRUE(reader.ReadFromFile(&read, path_, ScopeOf(log))) << reader.error();
  ExpectSameLogs(log, read);
}

TEST_F(InstallLogWriterTest, RecordsTheReaderWouldRejectAreNotWritten) {
  // The target starts with known contents, so each refused write can be shown to leave it
  // untouched.
  ASSERT_TRUE(base::WriteFile(path_, "old"));
  const struct {
    const char* label;
    void (*spoil)(InstallLog*);
  } kCases[] = {
      {"no files", [](InstallLog* log) { log->files.clear(); }},
      {"absolute file", [](InstallLog* log) { log->files.push_back(base::FilePath(L"C:\\x")); }},
      {"parent reference",
       [](InstallLog* log) { log->root_files.push_back(base::FilePath(L"..\\x")); }},
      {"relative install path", [](InstallLog* log) { log->install_path = base::FilePath(L"x"); }},
      {"clean level too deep", [](InstallLog* log) { log->hklm_keys[0].clean_level = 9; }},
      {"app id with a separator", [](InstallLog* log) { log->app_id = "a\\b"; }},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.label);
    InstallLog log = FullLog();
    // Each case spoils one field of an otherwise valid FullLog, so the refusal comes from that
    // field alone.
    test_case.spoil(&log);
    EXPECT_FALSE(writer_.WriteToFile(log, path_));
    std::string contents;
    ASSERT_TRUE(base::ReadFileToString(path_, &contents));
    EXPECT_EQ("old", contents);
  }
  // After all the refusals only the target remains, so no temporary file is left behind.
  EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
}

TEST_F(InstallLogWriterTest, ReplacementIsAtomic) {
  const InstallLog first = FullLog();
  ASSERT_TRUE(writer_.WriteToFile(first, path_));
  std::string old_contents;
  ASSERT_TRUE(base::ReadFileToString(path_, &old_contents));

  InstallLog second = FullLog();
  // The second log differs only in its version, which is how the final read tells the two apart.
  second.version = "2.0.0.0";
  {
    // Held open without FILE_SHARE_DELETE, the target cannot be replaced.
    base::win::ScopedHandle held(::CreateFileW(path_.value().c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.is_valid());
    // The open handle makes the replacement fail; the folder still holds only the target, so the
    // temporary file was removed.
    EXPECT_FALSE(writer_.WriteToFile(second, path_));
    EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
  }
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path_, &contents));
  EXPECT_EQ(old_contents, contents);

  // With the handle closed, the same write succeeds and the new version can be read back.
  ASSERT_TRUE(writer_.WriteToFile(second, path_));
  EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
  InstallLogReader reader;
  InstallLog read;
  ASSERT_TRUE(reader.ReadFromFile(&read, path_, ScopeOf(second))) << reader.error();
  EXPECT_EQ("2.0.0.0", read.version);

  // A folder that does not exist: nothing is written anywhere.
  EXPECT_FALSE(writer_.WriteToFile(second, temp_dir_.GetPath().Append(L"missing\\status.xml")));
  // The failed write into a missing folder leaves no file in the existing folder either.
  EXPECT_EQ(std::vector<std::wstring>{L"installation_status.xml"}, base::GetFileNamesInFolder(temp_dir_.GetPath()));
}

}  // namespace
