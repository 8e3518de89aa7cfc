/*
 * Tests InstallLogReader by writing XML install logs to a temporary file and reading them back
 * into an InstallLog. Log() joins fragment constants and the With* builders into one document
 * after an XML declaration. The fixture's Read() writes that document to a single fixed file and
 * reads it with the Scope() folders. Other tests call the two-argument ReadFromFile, so the reader
 * takes its folders from the file's location and the path service. Each case checks either the
 * fields that were filled in, or that the read fails with an exact error text and leaves the
 * record at its defaults.
 */
#include "desktop/windows/installer/service/install_log_reader.h"

#include <objbase.h>

#include <windows.h>

#include <string>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace {

// Root element with every attribute the reader checks. The successful reads use "True" and "False"
// as written here, and the version also appears as the subfolder in kPath.
constexpr char kRoot[] =
    "<install_log version=\"1.2.3.4\" copy_only=\"False\" all_users=\"True\" pinned=\"True\" "
    "app_id=\"1700000000\">";
// The text equals Scope().install_folder, so a log built with this element passes the folder
// comparison in Read().
constexpr char kPath[] = "<path subfolder=\"1.2.3.4\">C:\\Program Files\\Varnu</path>";
// Two relative names, the second one inside a subfolder, so the tests can check both the list
// order and backslash-separated relative paths.
constexpr char kFiles[] = "<files><file>varnu.exe</file><file>locales\\en.pak</file></files>";
constexpr char kRootFiles[] = "<root_files><file>launcher.exe</file></root_files>";
// An HKLM block with one key at clean level 1 under Software\Classes, holding one REG_SZ value
// with an empty name. ReadsEveryElement shows that the reader accepts it for this scope.
constexpr char kHklm[] =
    "<registry hive=\"HKLM\"><key path=\"Software\\Classes\\.vnx\" clean=\"1\">"
    "<value name=\"\" type=\"REG_SZ\">VarnuStable.Extension</value></key></registry>";
// Lies inside Scope().common_desktop and ends up in desktop_shortcut.
constexpr char kShortcut[] =
    "<shortcut type=\"SC_DEST_COMMON_DESKTOP\">C:\\Users\\Public\\Desktop\\Varnu.lnk</shortcut>";
// The component path is a direct child of the install folder, named after the component. A path
// one level deeper is rejected in EntriesOutsideTheInstallationRejectTheWholeLog.
constexpr char kComponents[] =
    "<components><component><name>suite</name><path>C:\\Program Files\\Varnu\\suite</path>"
    "</component></components>";
constexpr char kEnd[] = "</install_log>";

// A log made of |parts| after the declaration.
std::string Log(std::initializer_list<std::string_view> parts) {
  // The declaration is exactly 22 characters including its newline.
  // DocumentTypeDeclarationsAreRefused relies on this when it removes the declaration with
  // substr(22).
  std::string log = "<?xml version=\"1.0\"?>\n";
  // Parts are appended as given, with no separator and no escaping. Each part must already be the
  // XML text the test wants, whether well-formed or deliberately broken.
  for (std::string_view part : parts)
    log.append(part);
  return log;
}

// The first entry stays valid, so only |file| can cause a rejection. |file| is inserted unescaped,
// which lets a test place any relative or absolute path there.
std::string WithFile(std::string_view file) {
  return "<files><file>varnu.exe</file><file>" + std::string(file) + "</file></files>";
}

// The clean level is passed as text, so values that are not numbers, are negative or overflow an
// int all reach the reader's own parsing.
std::string WithKey(std::string_view path, std::string_view clean) {
  return "<registry hive=\"HKCU\"><key path=\"" + std::string(path) + "\" clean=\"" +
         std::string(clean) + "\"/></registry>";
}

// The installation that the fixtures' logs describe.
InstallLogScope Scope() {
  InstallLogScope scope;
  scope.install_folder = base::FilePath(L"C:\\Program Files\\Varnu");
  scope.user_desktop = base::FilePath(L"C:\\Users\\u\\Desktop");
  scope.common_desktop = base::FilePath(L"C:\\Users\\Public\\Desktop");
  scope.user_start_menu = base::FilePath(L"C:\\Users\\u\\Start Menu\\Programs");
  scope.common_start_menu = base::FilePath(L"C:\\ProgramData\\Start Menu\\Programs");
  scope.quick_launch = base::FilePath(L"C:\\Users\\u\\Quick Launch");
  // The names come from the library's scope for an empty path. The tests therefore never fix their
  // contents; only the six folders above are set here.
  scope.names = GetInstallLogScope(base::FilePath()).names;
  return scope;
}

// |text| as XML character data.
std::string Escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else
      escaped.push_back(c);
  }
  return escaped;
}

// Same as WithKey but in HKLM with one REG_SZ value named |name|. Tests use it to show that a
// value under a key outside the product's keys is refused even at clean level 0.
std::string WithValue(std::string_view path, std::string_view clean, std::string_view name) {
  return "<registry hive=\"HKLM\"><key path=\"" + std::string(path) + "\" clean=\"" +
         std::string(clean) + "\"><value name=\"" + std::string(name) +
         "\" type=\"REG_SZ\">x</value></key></registry>";
}

// Neither argument is escaped. Callers pass paths that contain no & or <.
std::string WithShortcut(std::string_view type, std::string_view path) {
  return "<shortcut type=\"" + std::string(type) + "\">" + std::string(path) + "</shortcut>";
}

std::string WithComponent(std::string_view name, std::string_view path) {
  return "<components><component><name>" + std::string(name) + "</name><path>" +
         std::string(path) + "</path></component></components>";
}

// Subfolder "1" is a valid subfolder, so only the install path text decides whether the read
// succeeds.
std::string WithInstallPath(std::string_view path) {
  return "<path subfolder=\"1\">" + std::string(path) + "</path>";
}

// Describes the state a rejected read must leave behind. Flags equal those of a freshly
// constructed InstallLog, and every string, path and list is empty, so nothing parsed before the
// failing entry survives.
void ExpectDefaultRecord(const InstallLog& log) {
  const InstallLog defaults;
  EXPECT_EQ(defaults.copy_only, log.copy_only);
  EXPECT_EQ(defaults.all_users, log.all_users);
  EXPECT_EQ(defaults.pinned, log.pinned);
  EXPECT_EQ("", log.app_id);
  EXPECT_EQ("", log.version);
  EXPECT_TRUE(log.install_path.empty());
  EXPECT_TRUE(log.subfolder.empty());
  EXPECT_TRUE(log.files.empty());
  EXPECT_TRUE(log.root_files.empty());
  EXPECT_TRUE(log.hklm_keys.empty());
  EXPECT_TRUE(log.hkcu_keys.empty());
  EXPECT_TRUE(log.desktop_shortcut.empty());
  EXPECT_TRUE(log.start_menu_shortcut.empty());
  EXPECT_TRUE(log.quick_launch_shortcut.empty());
  EXPECT_TRUE(log.components.empty());
}

// Gives every test a new temporary folder, COM on the test thread, and one reader whose error() is
// checked after each failing read.
class InstallLogReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The reader runs with COM initialized as a single-threaded apartment on this thread. The
    // CoUninitialize in TearDown balances this call.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Every Read() overwrites this one file, so each read sees only the contents it was given.
    path_ = temp_dir_.GetPath().Append(L"installation_status.xml");
  }
  void TearDown() override { CoUninitialize(); }

  bool Read(const std::string& contents, InstallLog* log) {
    // EXPECT rather than ASSERT because this helper returns a value. A failed write still marks
    // the test as failed.
    EXPECT_TRUE(base::WriteFile(path_, contents));
    // Passing Scope() makes the folder checks compare against the fixed paths in Scope(), not
    // against the temporary folder that holds the file.
    return reader_.ReadFromFile(log, path_, Scope());
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  // Shared by every read in a test. error() gives the reason for the most recent failure.
  InstallLogReader reader_;
};

// Puts every optional section into one log, in the order the reader accepts: root files, the HKLM
// block, the HKCU block, shortcuts and finally components.
TEST_F(InstallLogReaderTest, ReadsEveryElement) {
  InstallLog log;
  ASSERT_TRUE(Read(Log({kRoot, kPath, kFiles, kRootFiles, kHklm,
                        "<registry hive=\"HKCU\"><key path=\"Software\\Clients\\"
                        "StartMenuInternet\\VarnuStable\" clean=\"1\"/></registry>",
                        kShortcut,
                        "<shortcut type=\"SC_DEST_MENU\">C:\\Users\\u\\Start Menu\\Programs\\"
                        "Varnu\\Varnu.lnk</shortcut>"
                        "<shortcut type=\"SC_DEST_QUICK_LAUNCH\">C:\\Users\\u\\Quick Launch\\"
                        "Varnu.lnk</shortcut>",
                        kComponents, kEnd}),
                   &log))
      << reader_.error();
  EXPECT_EQ("1.2.3.4", log.version);
  EXPECT_EQ("1700000000", log.app_id);
  EXPECT_FALSE(log.copy_only);
  EXPECT_TRUE(log.all_users);
  EXPECT_TRUE(log.pinned);
  EXPECT_EQ(L"C:\\Program Files\\Varnu", log.install_path.value());
  // The subfolder attribute is stored separately from the install path text.
  EXPECT_EQ(L"1.2.3.4", log.subfolder);
  ASSERT_EQ(2u, log.files.size());
  // Checking the second entry shows that the list keeps the log's order and keeps relative names
  // that contain a backslash.
  EXPECT_EQ(L"locales\\en.pak", log.files[1].value());
  ASSERT_EQ(1u, log.root_files.size());
  EXPECT_EQ(L"launcher.exe", log.root_files[0].value());
  ASSERT_EQ(1u, log.hklm_keys.size());
  EXPECT_EQ("Software\\Classes\\.vnx", log.hklm_keys[0].path);
  EXPECT_EQ(1, log.hklm_keys[0].clean_level);
  ASSERT_EQ(1u, log.hklm_keys[0].values.size());
  EXPECT_EQ("REG_SZ", log.hklm_keys[0].values[0].type_name);
  // An empty name attribute is stored as an empty name rather than treated as a missing attribute.
  EXPECT_EQ("", log.hklm_keys[0].values[0].name);
  EXPECT_EQ("VarnuStable.Extension", log.hklm_keys[0].values[0].data);
  ASSERT_EQ(1u, log.hkcu_keys.size());
  // A self-closing key element yields a key with an empty value list.
  EXPECT_TRUE(log.hkcu_keys[0].values.empty());
  // Each shortcut type has its own field: SC_DEST_COMMON_DESKTOP goes to desktop_shortcut,
  // SC_DEST_MENU to start_menu_shortcut and SC_DEST_QUICK_LAUNCH to quick_launch_shortcut.
  EXPECT_EQ(L"C:\\Users\\Public\\Desktop\\Varnu.lnk", log.desktop_shortcut.value());
  EXPECT_EQ(L"C:\\Users\\u\\Start Menu\\Programs\\Varnu\\Varnu.lnk",
            log.start_menu_shortcut.value());
  EXPECT_EQ(L"C:\\Users\\u\\Quick Launch\\Varnu.lnk", log.quick_launch_shortcut.value());
  ASSERT_EQ(1u, log.components.size());
  EXPECT_EQ("suite", log.components[0].name);
  EXPECT_EQ(L"C:\\Program Files\\Varnu\\suite", log.components[0].path.value());
}

// Install folders are named by users: characters that mean something in a URL are plain characters.
TEST_F(InstallLogReaderTest, ReadsFromFoldersWithAnyName) {
  // Each name becomes a real folder. The two-argument ReadFromFile takes its scope from the file's
  // location, so a read succeeds only if the reader opens exactly this path and matches the <path>
  // text to the same folder. For example, "a%20b" must stay distinct from "a b".
  for (const wchar_t* folder : {L"C#", L"100%", L"a%20b", L"a&b", L"\x0412\x0430\x0440 \x20AC"}) {
    const base::FilePath dir = temp_dir_.GetPath().Append(folder);
    ASSERT_TRUE(base::CreateDirectory(dir));
    const base::FilePath path = dir.Append(L"installation_status.xml");
    ASSERT_TRUE(base::WriteFile(
        path, Log({kRoot, "<path>" + Escape(dir.AsUTF8Unsafe()) + "</path>", kFiles, kEnd})));
    InstallLog log;
    EXPECT_TRUE(reader_.ReadFromFile(&log, path)) << path << ": " << reader_.error();
    // A filled app id shows that the record was read, not merely accepted.
    EXPECT_EQ("1700000000", log.app_id);
  }
}

// Without a scope of its own, a log belongs to the folder that holds it, and its shortcuts lie in
// the folders that the path service gives.
TEST_F(InstallLogReaderTest, ALogBelongsToItsFolderAndTheShellFolders) {
  // The name has spaces and more than eight characters, so the file system may give it a separate
  // short name, which the last part of the test uses.
  const base::FilePath install = temp_dir_.GetPath().Append(L"Long Folder Name");
  const base::FilePath shell = temp_dir_.GetPath().Append(L"shell");
  ASSERT_TRUE(base::CreateDirectory(install));
  const struct {
    int key;
    const wchar_t* folder;
  } kFolders[] = {
      {base::DIR_USER_DESKTOP, L"Desktop"},
      {base::DIR_COMMON_DESKTOP, L"Public Desktop"},
      {base::DIR_START_MENU, L"Programs"},
      {base::DIR_COMMON_START_MENU, L"Common Programs"},
      {base::DIR_ROAMING_APP_DATA, L"Roaming"},
  };
  // Redirects every shell folder the reader asks the path service for into the temporary folder.
  // The expected shortcut folders are then known, and no real user folder is touched.
  for (const auto& folder : kFolders)
    ASSERT_TRUE(base::PathService::Override(folder.key, shell.Append(folder.folder)));
  // Escaped once here because these strings only ever go into element text.
  const std::string shell_utf8 = Escape(shell.AsUTF8Unsafe());
  const std::string install_utf8 = Escape(install.AsUTF8Unsafe());
  // Used only in failure messages.
  const std::string path = install.Append(L"installation_status.xml").AsUTF8Unsafe();

  // Case one: a common desktop shortcut, a start-menu shortcut one folder down, and a quick launch
  // shortcut under the roaming folder's Microsoft\Internet Explorer\Quick Launch; all are
  // accepted. Case two: a user desktop shortcut and a common start-menu shortcut. The next two
  // cases put a desktop shortcut under Roaming and a start-menu shortcut at the shell root. The
  // last case names the parent of the log's folder as the install path.
  const struct {
    std::string install_path;
    std::string shortcuts;
    bool valid;
  } kCases[] = {
      {install_utf8,
       WithShortcut("SC_DEST_COMMON_DESKTOP", shell_utf8 + "\\Public Desktop\\Varnu.lnk") +
           WithShortcut("SC_DEST_MENU", shell_utf8 + "\\Programs\\Varnu\\Varnu.lnk") +
           WithShortcut("SC_DEST_QUICK_LAUNCH",
                        shell_utf8 + "\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\"
                                     "Varnu.lnk"),
       true},
      {install_utf8,
       WithShortcut("SC_DEST_DESKTOP", shell_utf8 + "\\Desktop\\Varnu.lnk") +
           WithShortcut("SC_DEST_COMMON_MENU", shell_utf8 + "\\Common Programs\\Varnu.lnk"),
       true},
      {install_utf8, WithShortcut("SC_DEST_DESKTOP", shell_utf8 + "\\Roaming\\Varnu.lnk"), false},
      {install_utf8, WithShortcut("SC_DEST_MENU", shell_utf8 + "\\Varnu.lnk"), false},
      {Escape(temp_dir_.GetPath().AsUTF8Unsafe()), "", false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.install_path + test_case.shortcuts);
    // Every case overwrites the same log inside |install|, so the folder the reader derives is the
    // same for all cases.
    ASSERT_TRUE(base::WriteFile(install.Append(L"installation_status.xml"),
                                Log({kRoot, "<path>" + test_case.install_path + "</path>", kFiles,
                                     test_case.shortcuts, kEnd})));
    InstallLog log;
    EXPECT_EQ(test_case.valid,
              reader_.ReadFromFile(&log, install.Append(L"installation_status.xml")))
        << path << ": " << reader_.error();
  }
  // Overrides apply to the whole process, so they are removed before later tests run.
  for (const auto& folder : kFolders)
    base::PathService::RemoveOverride(folder.key);

  // The folder under another name of its own (its short name, where the file system has one).
  wchar_t short_name[MAX_PATH];
  // GetShortPathNameW returns the length without the terminating null on success, 0 on failure,
  // and the buffer size it needs when the buffer is too small. That is why the length is checked
  // on both sides.
  const DWORD length = ::GetShortPathNameW(install.value().c_str(), short_name, MAX_PATH);
  // Skipped where no short name exists or the call returns the same path. Otherwise the log names
  // the folder by its short form, and the read must still accept it.
  if (length > 0 && length < MAX_PATH && base::FilePath(short_name) != install) {
    ASSERT_TRUE(base::WriteFile(
        install.Append(L"installation_status.xml"),
        Log({kRoot, "<path>" + Escape(base::WideToUTF8(short_name)) + "</path>", kFiles, kEnd})));
    InstallLog log;
    EXPECT_TRUE(reader_.ReadFromFile(&log, install.Append(L"installation_status.xml")))
        << reader_.error();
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
  // Lower-case "true" reads as false, and so does "x" for pinned. Elsewhere, kRoot's "True" reads
  // as true.
  EXPECT_FALSE(log.copy_only);
  EXPECT_FALSE(log.all_users);
  EXPECT_FALSE(log.pinned);
  // Sections that are absent leave their lists empty instead of failing the read.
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
                        "<shortcut type=\"SC_DEST_DESKTOP\"> C:\\Users\\u\\Desktop\\Varnu.lnk "
                        "</shortcut>",
                        kEnd}),
                   &log))
      << reader_.error();
  ASSERT_EQ(1u, log.files.size());
  EXPECT_EQ(L"varnu.exe", log.files[0].value());
  // The blanks and line breaks around 00000002 are removed. The text is kept as written, not
  // converted to a number.
  EXPECT_EQ("00000002", log.hklm_keys.at(0).values.at(0).data);
  // kShortcut's common desktop path is replaced by the later user desktop path. Both desktop types
  // therefore write to desktop_shortcut.
  EXPECT_EQ(L"C:\\Users\\u\\Desktop\\Varnu.lnk", log.desktop_shortcut.value());
}

TEST_F(InstallLogReaderTest, UnreadableFilesFailWithTheLoaderReason) {
  // A missing file and every malformed document produce this one message, with no position or
  // other detail from the parser.
  const char kParseError[] = "Cannot parse the file as XML: Cannot load the document from file";
  InstallLog log;
  // The temporary folder is empty, so this file does not exist.
  EXPECT_FALSE(reader_.ReadFromFile(&log, temp_dir_.GetPath().Append(L"missing.xml")));
  EXPECT_EQ(kParseError, reader_.error());

  const std::string whole = Log({kRoot, kPath, kFiles, kRootFiles, kHklm, kShortcut, kComponents,
                                 kEnd});
  // Covers empty input, plain text, a UTF-8 byte order mark alone, and the valid log cut at 10
  // characters, at a third, at two thirds and 3 characters short, which ends inside the closing
  // tag. The last entry is the valid log followed by a second root element.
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
    // Read() writes the contents first, so the file exists and the failure comes from parsing
    // rather than opening.
    EXPECT_FALSE(Read(contents, &broken));
    EXPECT_EQ(kParseError, reader_.error());
  }
}

// Each case breaks one layout rule. The root needs its four attributes, checked in the order
// version, copy_only, all_users, pinned. Then come a path and a non-empty files list, at most one
// root files list, one registry block per hive, and shortcuts after the registry. Components come
// last, each with exactly a name and then a path. Texts are compared exactly.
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
  // Each case is valid apart from one entry, so that entry alone causes the rejection. The
  // clean-level cases show the order of checks: 99999999999 does not fit an int and is reported as
  // not a number, while 2147483647 parses and is then refused as a level. Level 1 passes for the
  // three-part .vnx key but not for the two-part Software\Classes.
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
    // A record rejected for its content is left equal to a default InstallLog.
    ExpectDefaultRecord(log);
  }
}

// Entries of a well-formed log that point where no installation of this product in this folder
// writes: whatever else the log holds, nothing of it is kept.
TEST_F(InstallLogReaderTest, EntriesOutsideTheInstallationRejectTheWholeLog) {
  constexpr char kOutsideKeys[] = "A registry entry lies outside the product's keys";
  constexpr char kOutsideShortcuts[] = "A shortcut lies outside the shortcut folders";
  constexpr char kWrongFolder[] = "The install path is not the folder of the installation";
  const struct {
    std::string part;
    const char* error;
  } kCases[] = {
      {WithKey("SYSTEM\\CurrentControlSet\\Services", "1"), kOutsideKeys},
      {WithKey("Software\\Classes\\CLSID", "1"), kOutsideKeys},
      {WithKey("Software\\Other Vendor\\Product", "1"), kOutsideKeys},
      {WithKey("Software\\Classes\\Applications\\other.exe\\shell\\open\\command", "4"),
       kOutsideKeys},
      {WithKey("Software\\Classes\\.htm\\OpenWithProgIDs", "1"), kOutsideKeys},
      {WithValue("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "0", "Varnu"),
       kOutsideKeys},
      {WithValue("SYSTEM\\CurrentControlSet\\Control\\Session Manager", "0",
                 "PendingFileRenameOperations"),
       kOutsideKeys},
      {WithValue("Software\\Classes\\http\\shell\\open\\command", "0", "x"), kOutsideKeys},
      // The uninstaller deletes what a log of the earlier generation names with every old product
      // type text in place of "{Product}": "Software\Classes\" for the empty one.
      {WithKey("Software\\Classes\\{Product}", "1"), kOutsideKeys},
      {WithShortcut("SC_DEST_DESKTOP", "C:\\Windows\\System32\\x.lnk"), kOutsideShortcuts},
      {WithShortcut("SC_DEST_DESKTOP", "\\\\server\\share\\x.lnk"), kOutsideShortcuts},
      {WithShortcut("SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop2\\x.lnk"), kOutsideShortcuts},
      {WithShortcut("SC_DEST_DESKTOP", "C:\\Users\\u\\Quick Launch\\x.lnk"),
       kOutsideShortcuts},
      {WithShortcut("SC_DEST_MENU", "C:\\Users\\u\\Desktop\\x.lnk"), kOutsideShortcuts},
      {WithShortcut("SC_DEST_QUICK_LAUNCH", "C:\\Users\\u\\Quick Launch\\User Pinned\\x.lnk"),
       kOutsideShortcuts},
      {WithShortcut("SC_DEST_COMMON_MENU", "C:\\ProgramData\\x.lnk"), kOutsideShortcuts},
      {WithComponent("System32", "C:\\Windows\\System32"),
       "A component lies outside the install folder"},
      {WithComponent("suite", "C:\\Program Files\\Varnu\\sub\\suite"),
       "A component lies outside the install folder"},
      {WithComponent("suite", "\\\\server\\share\\suite"), "Invalid component"},
  };
  // A component must sit directly in the install folder, so sub\suite counts as outside it. The
  // UNC path fails the earlier path check and gets the message "Invalid component".
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.part);
    InstallLog log;
    EXPECT_FALSE(Read(Log({kRoot, kPath, kFiles, test_case.part, kEnd}), &log));
    EXPECT_EQ(test_case.error, reader_.error());
    ExpectDefaultRecord(log);
  }

  // Absolute paths that parse but name another folder give kWrongFolder. UNC, \\?\-prefixed and
  // drive-relative forms fail as invalid before any comparison is made.
  const struct {
    const char* path;
    const char* error;
  } kInstallPaths[] = {
      {"C:\\Windows\\System32", kWrongFolder},
      {"C:\\Program Files\\Varnu2", kWrongFolder},
      {"C:\\Program Files", kWrongFolder},
      {"\\\\server\\share\\Varnu", "Invalid install path"},
      {"\\\\?\\C:\\Program Files\\Varnu", "Invalid install path"},
      {"C:Program Files\\Varnu", "Invalid install path"},
  };
  for (const auto& test_case : kInstallPaths) {
    SCOPED_TRACE(test_case.path);
    InstallLog log;
    EXPECT_FALSE(Read(Log({kRoot, WithInstallPath(test_case.path), kFiles, kEnd}), &log));
    EXPECT_EQ(test_case.error, reader_.error());
  }
  // Paths that only look as if they were in a shortcut folder reject the log too: path parts, a
  // trailing dot, a stream.
  for (const char* path :
       {"C:\\Users\\u\\Desktop\\Varnu.lnk\\..\\Other.lnk",
        "C:\\Users\\u\\Desktop\\Varnu 12.lnk/../Other.lnk",
        "C:\\Users\\u\\Desktop\\..\\..\\Other\\Varnu.lnk",
        "C:\\Users\\u\\Desktop\\Varnu.lnk.", "C:\\Users\\u\\Desktop\\Varnu.lnk.lnk.",
        "C:\\Users\\u\\Desktop\\Varnu.lnk:x", "C:\\Users\\u\\Desktop\\Other.lnk:Varnu.lnk"}) {
    SCOPED_TRACE(path);
    InstallLog log;
    // Only the failure is checked here, not its message.
    EXPECT_FALSE(Read(Log({kRoot, kPath, kFiles, WithShortcut("SC_DEST_DESKTOP", path), kEnd}), &log));
  }
  // In the folders of their kind, any name: a renamed product's, another edition's, an earlier
  // version's. An upgrade renames such a shortcut and an uninstallation deletes it only when it
  // leads to this installation.
  const struct {
    const char* type;
    const char* path;
  } kAnyName[] = {
      {"SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\Varnu.lnk"},
      {"SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\varnu.LNK"},
      {"SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\Varnu 12.lnk"},
      {"SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\Zorvi Quietbay.lnk"},
      {"SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\Varnu 12b.lnk"},
      {"SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\VARNU~1.LNK"},
      {"SC_DEST_COMMON_DESKTOP", "C:\\Users\\Public\\Desktop\\Other Product.lnk"},
      {"SC_DEST_MENU", "C:\\Users\\u\\Start Menu\\Programs\\Varnu\\Uninstall.lnk"},
      {"SC_DEST_QUICK_LAUNCH", "C:\\Users\\u\\Quick Launch\\Other.lnk"}};
  for (const auto& shortcut : kAnyName) {
    SCOPED_TRACE(shortcut.path);
    InstallLog log;
    EXPECT_TRUE(Read(Log({kRoot, kPath, kFiles, WithShortcut(shortcut.type, shortcut.path), kEnd}),
                     &log))
        << reader_.error();
  }
  // The same folder written another way.
  for (const char* path : {"c:\\program files\\VARNU", "C:/Program Files/Varnu"}) {
    SCOPED_TRACE(path);
    InstallLog log;
    EXPECT_TRUE(Read(Log({kRoot, WithInstallPath(path), kFiles, kEnd}), &log)) << reader_.error();
  }
}

// Windows opens these names as devices in every folder, whatever the extension or case.
TEST_F(InstallLogReaderTest, DeviceNamesRejectTheWholeLog) {
  // Each name is tried as a file, as a folder in the files list, as a root file, as a folder in a
  // shortcut path, as a component's name and folder, and as a folder in the install path. Each
  // place rejects it with its own message. "CON .txt" shows that a blank before the extension does
  // not turn it into an ordinary name.
  for (const char* device : {"CON", "nul", "NUL.txt", "com1", "COM9.dll", "LPT1", "lpt3.lnk",
                             "CONIN$", "conout$.log", "AUX", "prn.exe", "CON .txt"}) {
    SCOPED_TRACE(device);
    const std::string name(device);
    const struct {
      std::string part;
      const char* error;
    } kCases[] = {
        {WithFile(name), "Invalid path of an installed file"},
        {WithFile("locales\\" + name + "\\en.pak"), "Invalid path of an installed file"},
        {std::string(kFiles) + "<root_files><file>" + name + "</file></root_files>",
         "Invalid path of an installed file"},
        {std::string(kFiles) + WithShortcut("SC_DEST_DESKTOP", "C:\\Users\\u\\Desktop\\" + name +
                                                                   "\\Varnu.lnk"),
         "Invalid shortcut path"},
        {std::string(kFiles) +
             WithComponent(name, "C:\\Program Files\\Varnu\\" + name),
         "Invalid component"},
    };
    for (const auto& test_case : kCases) {
      SCOPED_TRACE(test_case.part);
      InstallLog log;
      EXPECT_FALSE(Read(Log({kRoot, kPath, test_case.part, kEnd}), &log));
      EXPECT_EQ(test_case.error, reader_.error());
    }
    InstallLog log;
    EXPECT_FALSE(Read(Log({kRoot, WithInstallPath("C:\\" + name + "\\Varnu"), kFiles, kEnd}),
                      &log));
    EXPECT_EQ("Invalid install path", reader_.error());
  }
  // Names that only begin like a device are ordinary names.
  InstallLog log;
  // com10, nulls and lpt, which has no digit, are all accepted. The device check therefore
  // compares whole names, not prefixes.
  EXPECT_TRUE(Read(Log({kRoot, kPath, WithFile("console.dll"),
                        "<root_files><file>com10.txt</file><file>nulls.txt</file>"
                        "<file>lpt.dll</file></root_files>",
                        kEnd}),
                   &log))
      << reader_.error();
}

// A document type declaration would let the file define entities (which can expand without end);
// the reader refuses it whatever the XML parser would make of it.
TEST_F(InstallLogReaderTest, DocumentTypeDeclarationsAreRefused) {
  const std::string kDeclared =
      "Cannot parse the file as XML: The document has a document type declaration";
  // The internal subset defines an entity for the app id. If it were expanded, app_id would be
  // filled, so the default-record check below shows that nothing was kept.
  const std::string kEntityLog =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE install_log [<!ENTITY id \"1700000000\">]>\n"
      "<install_log version=\"1.2.3.4\" copy_only=\"False\" all_users=\"False\" "
      "pinned=\"False\" app_id=\"&id;\">" +
      std::string(kPath) + kFiles + kEnd;
  InstallLog log;
  EXPECT_FALSE(Read(kEntityLog, &log));
  EXPECT_EQ(kDeclared, reader_.error());
  ExpectDefaultRecord(log);

  const std::string kLog = Log({kRoot, kPath, kFiles, kEnd});
  const std::string kCases[] = {
      // An external subset only, in lower case, after the root.
      "<?xml version=\"1.0\"?>\n<!doctype install_log SYSTEM \"file:///C:/x.dtd\">" +
          kLog.substr(22),
      kLog + "<!DOCTYPE x>",
  };
  for (const std::string& contents : kCases) {
    SCOPED_TRACE(contents);
    EXPECT_FALSE(Read(contents, &log));
    EXPECT_EQ(kDeclared, reader_.error());
  }
}

TEST_F(InstallLogReaderTest, ARejectedReadLeavesADefaultRecord) {
  InstallLog log;
  // Starts from stale values so the test can tell a reset apart from a record that was left
  // untouched.
  log.app_id = "stale";
  log.all_users = false;
  log.files.push_back(base::FilePath(L"stale.exe"));
  // A forged id and flag come before the entry that gives the log away.
  EXPECT_FALSE(Read(Log({"<install_log version=\"1\" copy_only=\"True\" all_users=\"False\" "
                         "pinned=\"True\" app_id=\"Forged\">",
                         kPath, kFiles, WithKey("Software\\Classes\\CLSID", "1"), kEnd}),
                    &log));
  // The forged id and flags were read before the rejected key, yet neither they nor the stale
  // values remain.
  ExpectDefaultRecord(log);
}

TEST_F(InstallLogReaderTest, AReadReplacesWhatTheRecordHeld) {
  InstallLog log;
  log.files.push_back(base::FilePath(L"stale.exe"));
  log.components.push_back({"stale", base::FilePath(L"C:\\stale")});
  log.desktop_shortcut = base::FilePath(L"C:\\stale.lnk");
  // The initializer lists clean level, path and an empty value list.
  log.hklm_keys.push_back({1, "Software\\Classes\\Stale", {}});
  ASSERT_TRUE(Read(Log({kRoot, kPath, kFiles, kEnd}), &log)) << reader_.error();
  // Only kFiles' two entries remain, and components, the shortcut and the HKLM keys are cleared. A
  // successful read replaces the record rather than merging into it.
  EXPECT_EQ(2u, log.files.size());
  EXPECT_TRUE(log.components.empty());
  EXPECT_TRUE(log.desktop_shortcut.empty());
  EXPECT_TRUE(log.hklm_keys.empty());
}

}  // namespace
