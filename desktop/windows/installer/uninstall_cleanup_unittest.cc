/*
 * Covers which folders IsDeletableProfileFolder lets an uninstallation delete, using a temporary
 * install and profile tree plus real shell folders. It checks that the survey address keeps the
 * welcome page's query, is percent-encoded, and stays one argument when Windows splits the command
 * line. It also checks that the test machine's browser cannot start through WMI, while a recorder
 * program from the build can.
 */
#include "desktop/windows/installer/uninstall_cleanup.h"

#include <windows.h>
#include <shlobj.h>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/transactions/protected_folders.h"
#include "desktop/windows/installer/uninstall_survey.h"
#include "gtest/gtest.h"

namespace {

// Fails the test and returns an empty path when the shell cannot resolve |id|. The buffer is freed
// with CoTaskMemFree either way.
base::FilePath KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  EXPECT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)));
  const base::FilePath folder(path ? path : L"");
  ::CoTaskMemFree(path);
  return folder;
}

TEST(UninstallCleanupTest, OnlyAProfileFolderOfItsOwnIsDeleted) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath install_folder = temp.GetPath().Append(L"Programs\\Varnu");
  const base::FilePath profile = temp.GetPath().Append(L"Data\\Varnu\\profile");
  ASSERT_TRUE(base::CreateDirectory(install_folder.Append(L"5.1")));
  ASSERT_TRUE(base::CreateDirectory(profile));
  const base::FilePath local_app_data = KnownFolder(FOLDERID_LocalAppData);
  // The parent of the user's own profile folder is the folder holding every user's profile.
  const base::FilePath profiles = KnownFolder(FOLDERID_Profile).DirName();

  // A folder inside the install folder stays deletable, since only the install folder and folders
  // above it are refused. A path through .. is refused even though it names the profile.
  const struct {
    const char* name;
    base::FilePath folder;
    bool deletable;
  } kCases[] = {
      {"the profile", profile, true},
      {"the profile spelt with a trailing separator", profile.AsEndingWithSeparator(), true},
      {"a folder that does not exist", profile.Append(L"gone"), false},
      {"a relative folder", base::FilePath(L"Data\\Varnu\\profile"), false},
      {"a folder reached through ..", profile.Append(L"..\\profile"), false},
      {"a drive root", base::FilePath(L"C:\\"), false},
      {"the install folder", install_folder, false},
      {"a folder above the install folder", install_folder.DirName(), false},
      {"a folder inside the install folder", install_folder.Append(L"5.1"), true},
      {"a known shell folder", local_app_data, false},
      {"the folder that holds every user's profile", profiles, false},
      {"the Windows folder", KnownFolder(FOLDERID_Windows), false},
  };
  ProtectedFolders protected_folders;
  for (const auto& c : kCases) {
    EXPECT_EQ(c.deletable, IsDeletableProfileFolder(c.folder, install_folder, &protected_folders))
        << c.name << ": " << c.folder.value();
  }
}

// Only a welcome address with a single '?' and text on both sides adds its query. An empty query,
// an empty part before '?' or a second '?' adds nothing.
TEST(UninstallSurveyTest, TheAddressIsOneArgument) {
  const struct {
    const char* welcome_url;
    const char* uuid;
    std::string url;
  } kCases[] = {
      {"", "u1", "https://s.example/u?version=5.1&uuid=u1"},
      {"https://w.example/welcome", "u1", "https://s.example/u?version=5.1&uuid=u1"},
      {"https://w.example/welcome?ref=a&b=c", "", "https://s.example/u?version=5.1&uuid=&ref=a&b=c"},
      {"https://w.example/welcome?", "u1", "https://s.example/u?version=5.1&uuid=u1"},
      {"?x=1", "u1", "https://s.example/u?version=5.1&uuid=u1"},
      {"https://w.example/?a=1?b=2", "u1", "https://s.example/u?version=5.1&uuid=u1"},
      // What would end the argument, or start another, is encoded.
      {"https://w.example/?x=\" --evil \\\"", "u 1",
       "https://s.example/u?version=5.1&uuid=u%201&x=%22%20--evil%20%5C%22"},
  };
  for (const auto& c : kCases) {
    const std::string url = GetUninstallSurveyUrl("https://s.example/u", "5.1", c.uuid,
                                                  c.welcome_url);
    EXPECT_EQ(c.url, url) << c.welcome_url;
    const std::wstring command_line = GetUninstallSurveyCommandLine(
        base::FilePath(L"C:\\Program Files\\Internet Explorer\\iexplore.exe"), true, url);
    int count = 0;
    // CommandLineToArgvW splits the line as the started program would, so a count of three shows
    // that the quoted address stayed one argument.
    wchar_t** arguments = ::CommandLineToArgvW(command_line.c_str(), &count);
    ASSERT_TRUE(arguments);
    ASSERT_EQ(3, count) << command_line;
    EXPECT_EQ(std::wstring(L"C:\\Program Files\\Internet Explorer\\iexplore.exe"), arguments[0]);
    EXPECT_EQ(std::wstring(L"-private"), arguments[1]);
    // The address is already encoded, and a second encoding leaves '%' and every other printable
    // character alone, so the argument equals the expected address exactly.
    EXPECT_EQ(std::wstring(c.url.begin(), c.url.end()), arguments[2]);
    ::LocalFree(arguments);
  }
  // Without private browsing, the command line is just the quoted browser path and the quoted
  // address.
  EXPECT_EQ(L"\"C:\\IE\\iexplore.exe\" \"https://s.example/\"",
            GetUninstallSurveyCommandLine(base::FilePath(L"C:\\IE\\iexplore.exe"), false,
                                          "https://s.example/"));
}

// The survey opens in the machine's Internet Explorer, started through WMI. On the test machine
// that browser cannot start, so that no test reaches the survey's address, whatever path it takes;
// a program of the build starts through WMI all the same.
TEST(UninstallSurveyTest, TheTestMachineStartsNoBrowserThroughWmi) {
  // LaunchProcessViaWmi creates its WMI locator through COM, so this thread is initialised first.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  base::FilePath program_files;
  ASSERT_TRUE(base::PathService::Get(base::DIR_PROGRAM_FILES, &program_files));
  const base::FilePath iexplore = program_files.Append(L"Internet Explorer\\iexplore.exe");
  ASSERT_TRUE(base::PathExists(iexplore));
  DWORD pid = 0;
  const bool browser_started =
      LaunchProcessViaWmi(GetUninstallSurveyCommandLine(iexplore, false, "about:blank"), &pid);
  // If the browser did start, it is terminated so no window is left behind; the expectation below
  // still fails.
  if (browser_started) {
    base::win::ScopedHandle browser(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    ::TerminateProcess(browser.get(), 1);
  }
  EXPECT_FALSE(browser_started);

  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath output = temp.GetPath().Append(L"recorded.txt");
  // Points the recorder at |output| through this variable, which is cleared again right after the
  // launch. The test then expects that file to hold the recorder's argument.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", output.value().c_str()));
  base::FilePath bin;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &bin));
  pid = 0;
  const bool started = LaunchProcessViaWmi(
      L"\"" + bin.Append(L"installer_service_command_line_recorder.exe").value() +
          L"\" --started-through-wmi",
      &pid);
  ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", nullptr);
  ASSERT_TRUE(started);
  base::win::ScopedHandle recorder(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // Waits up to 30 seconds (30 * 1000 ms) for the recorder to exit before reading its file. If the
  // process is already gone, OpenProcess fails and the file is read at once.
  if (recorder.is_valid()) {
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(recorder.get(), 30 * 1000));
  }
  std::string recorded;
  EXPECT_TRUE(base::ReadFileToString(output, &recorded));
  EXPECT_NE(std::string::npos, recorded.find("--started-through-wmi")) << recorded;
  ::CoUninitialize();
}

}  // namespace
