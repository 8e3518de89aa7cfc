/*
 * Test helpers that lay out a fake installation on disk and point the shell-folder paths at
 * private folders. ScopedShellFolders overrides PathService's desktop, start menu and roaming
 * folders with folders below a root for its lifetime. The free functions then put a shortcut, a
 * minimal install log and the files that log names into such folders. Failures are reported
 * through gtest. WriteInstallation uses ASSERT, so a failure returns from that helper alone, and
 * the caller's test goes on unless it checks for fatal failures.
 */
#ifndef DESKTOP_WINDOWS_INSTALLER_TEST_INSTALLATION_H_
#define DESKTOP_WINDOWS_INSTALLER_TEST_INSTALLATION_H_

#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "gtest/gtest.h"

namespace installer_test {

// The user's shell folders (desktops, start menus, the roaming folder that holds quick launch) as
// private folders below |root| while it lives.
class ScopedShellFolders {
 public:
  explicit ScopedShellFolders(const base::FilePath& root) : root_(root) {
    for (const auto& [key, name] : kFolders) {
      const base::FilePath folder = root.Append(name);
      EXPECT_TRUE(base::CreateDirectory(folder));
      EXPECT_TRUE(base::PathService::Override(key, folder));
    }
    // Quick Launch lies several levels below the overridden roaming folder, so it is made on its
    // own; the loop creates only the top-level folders.
    EXPECT_TRUE(base::CreateDirectory(quick_launch()));
  }
  ScopedShellFolders(const ScopedShellFolders&) = delete;
  ScopedShellFolders& operator=(const ScopedShellFolders&) = delete;
  ~ScopedShellFolders() {
    // Only the overrides are removed, so later code sees the real folders again; the folders and
    // anything written into them stay below the root.
    for (const auto& [key, name] : kFolders) base::PathService::RemoveOverride(key);
  }

  // These accessors must use the same names as kFolders, or they point beside the overridden
  // folders; only the per-user desktop and start menu are exposed.
  base::FilePath desktop() const { return root_.Append(L"Desktop"); }
  base::FilePath start_menu() const { return root_.Append(L"Programs"); }
  base::FilePath quick_launch() const {
    return root_.Append(L"Roaming\\Microsoft\\Internet Explorer\\Quick Launch");
  }

 private:
  // Each PathService key paired with the folder name it gets below the root.
  static constexpr std::pair<int, const wchar_t*> kFolders[] = {
      {base::DIR_USER_DESKTOP, L"Desktop"},
      {base::DIR_COMMON_DESKTOP, L"Public Desktop"},
      {base::DIR_START_MENU, L"Programs"},
      {base::DIR_COMMON_START_MENU, L"Common Programs"},
      {base::DIR_ROAMING_APP_DATA, L"Roaming"},
  };
  const base::FilePath root_;
};

// A shell link to |target|.
inline void MakeShortcut(const base::FilePath& shortcut, const base::FilePath& target) {
  base::win::ShortcutProperties properties;
  properties.target = target;
  // The shortcut path is streamed into the failure message, so a failed creation names the link.
  EXPECT_TRUE(base::win::CreateOrUpdateShortcutLink(shortcut, properties)) << shortcut;
}

// The browser executable, named by GetBrowserExeName, inside |folder|.
inline base::FilePath BrowserExe(const base::FilePath& folder) {
  return folder.Append(base::UTF8ToWide(GetBrowserExeName()));
}

// A minimal log of an installation in |folder|, as the installer writes it.
inline InstallLog MakeInstallLog(const base::FilePath& folder) {
  InstallLog log;
  // The version and the subfolder are the same text, so the browser executable lands in the
  // versioned folder.
  log.version = "100.0.1.2";
  log.app_id = "1700000000";
  log.install_path = folder;
  log.subfolder = L"100.0.1.2";
  log.files = {base::FilePath(L"varnu.dll")};
  log.root_files = {base::FilePath(L"launcher.exe")};
  return log;
}

// Writes the installation's executables and |log| (under |log_name|) into |folder|.
inline void WriteInstallation(const base::FilePath& folder, const InstallLog& log,
                              const wchar_t* log_name = L"installation_status.xml") {
  // The versioned subfolder is made before the browser is written into it. Only the two
  // executables and the log are written; entries of log.files such as the DLL from MakeInstallLog
  // get no file.
  ASSERT_TRUE(base::CreateDirectory(folder.Append(log.subfolder)));
  ASSERT_TRUE(base::WriteFile(folder.Append(L"launcher.exe"), "launcher"));
  ASSERT_TRUE(base::WriteFile(BrowserExe(folder.Append(log.subfolder)), "browser"));
  ASSERT_TRUE(InstallLogWriter().WriteToFile(log, folder.Append(log_name)));
}

}  // namespace installer_test

#endif  // DESKTOP_WINDOWS_INSTALLER_TEST_INSTALLATION_H_
