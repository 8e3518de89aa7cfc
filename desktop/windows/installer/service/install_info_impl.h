#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_IMPL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_IMPL_H_

#include <windows.h>

#include <memory>
#include <span>
#include <string>

#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/reg_op.h"
#include "desktop/windows/installer/service/shell_associations.h"

class InstallInfoImpl : public InstallInfo {
 public:
  // The running program's installation: its own folder, or the parent when only the parent holds
  // "launcher.exe" (the program runs from an installation subfolder).
  InstallInfoImpl();
  explicit InstallInfoImpl(const base::FilePath& install_folder);
  ~InstallInfoImpl() override;

  scoped_refptr<JsonPrefStore> GetPrefStore() override;
  bool GetBoolPref(const std::string& name, bool* value) override;
  bool GetWStringPref(const std::string& name, std::wstring* value) override;
  bool GetStringPref(const std::string& name, std::string* value) override;
  bool GetInt64Pref(const std::string& name, int64_t* value) override;
  const base::FilePath& GetInstallFolder() const override;
  const InstallLog& GetInstallLog() const override;
  bool IsCopyOnly() override;
  bool IsDefaultBrowser() override;
  bool GetOpenCommand(const std::wstring& name, bool machine, std::wstring* command) override;
  bool IsDefaultFor(const std::wstring& name, bool also_browser_executable) override;
  bool IsDefaultStartMenuInternet() override;
  bool IsSingleProfile() override;
  bool GetPreviousDefaultBrowser(std::wstring* command) override;
  bool SetPreviousDefaultBrowser(const std::wstring& command, bool all_users) override;
  void SavePreviousDefaultBrowser(bool all_users) override;
  bool MakeDefaultBrowser(bool all_users) override;
  bool RegisterProgId(bool all_users) override;
  bool SetDefaultFor(const std::wstring& name, bool all_users) override;
  bool SetDefaultStartMenuInternet(bool all_users) override;
  void GetProgId(std::wstring* prog_id) override;
  void GetAutoupdateTaskName(std::wstring* name) override;
  bool GetProfileFolder(base::FilePath* folder) override;
  bool GetDataRootFolder(base::FilePath* folder) override;
  bool GetProfilesParentFolder(base::FilePath* folder) override;
  bool GetProfileFolderForStream(base::FilePath* folder, int stream_id) override;
  void GetCacheFolder(const base::FilePath& profile_folder, base::FilePath* cache_folder) override;

  // Tests put a recording stand-in in place of the Windows shell.
  void SetShellAssociationsForTesting(std::unique_ptr<ShellAssociations> shell);

 protected:
  // The install log as given, never read from the folder.
  InstallInfoImpl(const base::FilePath& install_folder, const InstallLog& install_log);

 private:
  void Init();
  void LoadInstallLog();
  bool ResolveProfilePath(int stream_id, base::FilePath* path);
  bool GetProfileFolderFor(bool strip_user_name, int stream_id, base::FilePath* folder);
  // Converts and executes |rows| for |hive| in one transaction; rolled back on the first failure.
  bool ApplyRegOps(std::span<const RegOp> rows, const std::wstring& subject, HKEY hive);
  // Keeps the value that making the browser the default for |name| (or the Start-menu browser, for
  // kStartMenuInternetAssociation) is about to replace in |hive|, unless it is the browser's own
  // or one is kept already.
  void SaveReplacedAssociation(const std::wstring& name, HKEY hive);
  // Keeps the ProgID of the user's own choice for |name| (not the browser's own class) under
  // GetPreviousUserChoicesKeyPath, unless one is kept already.
  void SaveUserChoice(const std::wstring& name);
  // The "SetDefaultFor" rows of |name|, all of them or without the final UserChoice row.
  bool ApplyDefaultForRows(const std::wstring& name, bool all_users, bool with_user_choice);

  scoped_refptr<JsonPrefStore> pref_store_;
  base::FilePath install_folder_;
  std::wstring profile_path_pref_;
  bool install_log_loaded_ = false;
  InstallLog install_log_;
  std::wstring registered_app_name_;
  std::unique_ptr<ShellAssociations> shell_;
};

// The installation in a given folder.
class FolderInstallInfo : public InstallInfoImpl {
 public:
  explicit FolderInstallInfo(const base::FilePath& install_folder);
  FolderInstallInfo(const base::FilePath& install_folder, const InstallLog& install_log);
};

// The key of the user's own choice of a program for |name|, a protocol or (with its leading dot) a
// file extension: "Software\Microsoft\Windows\...\UserChoice" under HKEY_CURRENT_USER.
std::wstring GetUserChoiceKeyPath(const std::wstring& name);

// Where what making the browser the default replaced in a hive is kept until the uninstallation
// gives it back: a subkey of the company key in that hive whose values map a protocol to its
// previous open command, a file extension (with its dot) to its previous class, and
// kStartMenuInternetAssociation to the previous Start-menu browser (empty: there was none; no data
// of type REG_NONE: not even the key). A protocol's whole class key as it was is kept in the
// subkey of the protocol's name (none when there was no such key).
std::wstring GetPreviousAssociationsKeyPath();
inline constexpr wchar_t kStartMenuInternetAssociation[] = L"StartMenuInternet";

// Where the user's own choices that making the browser the default took away are kept until the
// uninstallation gives them back: a subkey of the company key under HKEY_CURRENT_USER whose values
// map a protocol or extension to the ProgID that its UserChoice named.
std::wstring GetPreviousUserChoicesKeyPath();

// "SystemSettings_DefaultApps_Browser" for http, "..._Email" for mailto, else the protocol view page.
std::wstring GetSettingsPageName(const std::wstring& name);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_IMPL_H_
