#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_H_

#include <cstdint>
#include <string>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "components/prefs/json_pref_store.h"

struct InstallLog;

// Questions about one browser installation folder, and the actions that belong to an installation:
// its preferences ("installer_prefs.json"), its install log, its profile, data and cache folders, and
// the default-browser state and registration. Not thread-safe; the registering operations create COM
// objects on the calling thread, which must be a single-threaded apartment.
class InstallInfo {
 public:
  virtual ~InstallInfo() = default;

  virtual scoped_refptr<JsonPrefStore> GetPrefStore() = 0;
  // Each is true when the preference exists with that JSON type (no conversion).
  virtual bool GetBoolPref(const std::string& name, bool* value) = 0;
  virtual bool GetWStringPref(const std::string& name, std::wstring* value) = 0;
  virtual bool GetStringPref(const std::string& name, std::string* value) = 0;
  // True whenever the string preference exists; |value| is what the decimal conversion produced.
  virtual bool GetInt64Pref(const std::string& name, int64_t* value) = 0;

  virtual const base::FilePath& GetInstallFolder() const = 0;
  // The install log as loaded so far (does not load it).
  virtual const InstallLog& GetInstallLog() const = 0;
  virtual bool IsCopyOnly() = 0;

  virtual bool IsDefaultBrowser() = 0;
  // |name| is a protocol or a file extension (starting with "."); |machine| reads the machine's classes.
  virtual bool GetOpenCommand(const std::wstring& name, bool machine, std::wstring* command) = 0;
  virtual bool IsDefaultFor(const std::wstring& name, bool also_browser_executable) = 0;
  virtual bool IsDefaultStartMenuInternet() = 0;
  virtual bool IsSingleProfile() = 0;
  virtual bool GetPreviousDefaultBrowser(std::wstring* command) = 0;
  virtual bool SetPreviousDefaultBrowser(const std::wstring& command, bool all_users) = 0;
  virtual void SavePreviousDefaultBrowser(bool all_users) = 0;
  // True when the browser is the default afterwards.
  virtual bool MakeDefaultBrowser(bool all_users) = 0;
  virtual bool RegisterProgId(bool all_users) = 0;
  virtual bool SetDefaultFor(const std::wstring& name, bool all_users) = 0;
  virtual bool SetDefaultStartMenuInternet(bool all_users) = 0;
  virtual void GetProgId(std::wstring* prog_id) = 0;
  // The suffix of the scheduled autoupdate task's name.
  virtual void GetAutoupdateTaskName(std::wstring* name) = 0;

  virtual bool GetProfileFolder(base::FilePath* folder) = 0;
  virtual bool GetDataRootFolder(base::FilePath* folder) = 0;
  virtual bool GetProfilesParentFolder(base::FilePath* folder) = 0;
  virtual bool GetProfileFolderForStream(base::FilePath* folder, int stream_id) = 0;
  virtual void GetCacheFolder(const base::FilePath& profile_folder, base::FilePath* cache_folder) = 0;
};

// The running program's installation: created on the first call, deleted at process exit. No lock: the
// first call is made on the main thread before other threads start.
InstallInfo* GetInstallInfo();
InstallInfo* CreateInstallInfo();

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_H_
