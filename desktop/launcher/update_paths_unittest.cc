/*
 * Checks the shared names against fixed expectations: work folders of several path forms, pipe ids
 * against precomputed digests, the product type under overridden Windows versions, the files_list
 * split, which names count as plain, the suite installer fallback and the need for both component
 * switches.
 */
#include "desktop/launcher/update_paths.h"

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/windows_version.h"
#include "gtest/gtest.h"

namespace {

TEST(UpdatePathsTest, WorkFolderJoinsTheInstallPath) {
  struct Case {
    const wchar_t* install_path;
    const wchar_t* work_folder;
  };
  // A trailing separator changes nothing, and "D:" keeps only "D" once its ':' is dropped.
  const Case cases[] = {
      {L"C:\\Users\\A\\AppData\\Local\\X", L"T:\\base\\CUsersAAppDataLocalX"},
      {L"C:\\Program Files\\X", L"T:\\base\\CProgram FilesX"},
      {L"C:\\Program Files\\X\\", L"T:\\base\\CProgram FilesX"},
      {L"\\\\server\\share\\Varnu", L"T:\\base\\servershareVarnu"},
      {L"D:", L"T:\\base\\D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.install_path);
    EXPECT_EQ(GetInstallWorkFolder(base::FilePath(L"T:\\base"), base::FilePath(c.install_path))
                  .value(),
              c.work_folder);
  }
}

// The second path holds a non-ASCII character, so this checks that the path is hashed as UTF-8.
TEST(UpdatePathsTest, PipeIdIsTheMd5OfTheUtf8InstallPath) {
  // Digests computed outside the program (Python's hashlib).
  EXPECT_EQ(GetAutoupdatePipeId(base::FilePath(L"C:\\Program Files\\Varnu")),
            "vauc_task_pipe52ec70df7ce4f5907ca071cccb9ef8c9");
  EXPECT_EQ(GetAutoupdatePipeId(base::FilePath(L"C:\\Users\\Jos\u00e9\\AppData\\Local\\Varnu")),
            "vauc_task_pipe06c00a94ea2ce3e236c8faaf12112410");
}

TEST(UpdatePathsTest, ProductTypeOfTheBuildStream) {
  // The test build is of the Stable stream: the name depends on the Windows version only.
  base::win::ScopedWindowsVersionOverride vista(base::win::Version::VISTA);
  // The override makes GetVersion report Vista, which takes the "winxpvista" branch of the default
  // case.
  EXPECT_EQ(GetProductTypeName(), "winxpvista");
  // The test expects the later override to take effect: Windows 7 is newer than Vista, so the name
  // is empty.
  base::win::ScopedWindowsVersionOverride seven(base::win::Version::WIN7);
  EXPECT_EQ(GetProductTypeName(), "");
}

TEST(UpdatePathsTest, ClientFileNamesComeFromTheBranding) {
  // The test build's branding gives the file name base "varnu".
  EXPECT_EQ(GetAutoupdateClientName(), L"varnu_autoupdate.exe");
  EXPECT_EQ(GetAutoupdateVersionFileName(), L"varnu_autoupdate.version");
}

TEST(UpdatePathsTest, FilesListLines) {
  // Nothing is trimmed: "b .dll" and " c" keep their blanks, while the empty line between "\n\n"
  // is dropped.
  EXPECT_EQ(ParseFilesList(L"a.exe\r\nb .dll\n\n\r c\r"),
            (std::vector<std::wstring>{L"a.exe", L"b .dll", L" c"}));
  EXPECT_TRUE(ParseFilesList(L"\r\n\r\n").empty());
  EXPECT_TRUE(ParseFilesList(L"").empty());
}

TEST(UpdatePathsTest, PlainFileNames) {
  for (const wchar_t* name : {L"varnu_autoupdate.exe", L"a b.dat", L"x.y.z", L"\u00e9t\u00e9.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsPlainFileName(name));
  }
  // Refused: separators, dot-only names, ':' of drives and streams, device names with or without
  // extension, control and forbidden characters, and trailing dots or blanks.
  for (const wchar_t* name :
       {L"", L".", L"..", L"...", L"..\\x.exe", L"a\\b", L"a/b", L"C:x", L"x:stream", L"CON",
        L"nul.txt", L"COM1.dll", L"lpt9", L"a\tb", L"a?b", L"\\\\server\\x", L"a*",
        L"varnu_autoupdate.exe.", L"a.dat ", L"a.dat. . "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsPlainFileName(name));
  }
}

TEST(UpdatePathsTest, ComponentInstallerOfTheSuiteFallsBackToTheAssistant) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath folder = temp.GetPath();
  EXPECT_EQ(GetComponentInstallerPath(folder, L"sample"), folder.Append(L"sample_installer.exe"));
  // Until suite_installer.exe exists in the folder, "suite" gets the assistant's installer;
  // "sample" never falls back.
  EXPECT_EQ(GetComponentInstallerPath(folder, L"suite"), folder.Append(L"assistant_installer.exe"));
  ASSERT_TRUE(base::WriteFile(folder.Append(L"suite_installer.exe"), "x"));
  EXPECT_EQ(GetComponentInstallerPath(folder, L"suite"), folder.Append(L"suite_installer.exe"));
}

TEST(UpdatePathsTest, ComponentModeNeedsBothSwitches) {
  const ComponentMode both = GetComponentMode(base::CommandLine::FromString(
      L"launcher.exe --component-name=suite \"--component-path=C:\\a b\""));
  EXPECT_TRUE(both.enabled);
  EXPECT_EQ(both.name, L"suite");
  EXPECT_EQ(both.path.value(), L"C:\\a b");
  // Either switch alone leaves component mode off.
  EXPECT_FALSE(
      GetComponentMode(base::CommandLine::FromString(L"launcher.exe --component-name=suite"))
          .enabled);
  EXPECT_FALSE(
      GetComponentMode(base::CommandLine::FromString(L"launcher.exe --component-path=C:\\a"))
          .enabled);
}

}  // namespace
