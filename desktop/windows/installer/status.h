#ifndef DESKTOP_WINDOWS_INSTALLER_STATUS_H_
#define DESKTOP_WINDOWS_INSTALLER_STATUS_H_

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/features/feature_registry.h"
#include "base/files/file_path.h"
#include "desktop/windows/installer/service/install_log.h"

// What the installer needs to know about one candidate install folder before it decides what to do
// there: whether the path can take an installation, whether one (and of which generation) is there
// already, whether the user may write there, which of its shortcuts and taskbar pins exist and must
// be made again, and the choices the installation stored.
//
// Filled once by Initialize, on one thread, which must have initialised COM as a single-threaded
// apartment (shortcuts and the install log are read through COM); read-only afterwards.
class Status {
 public:
  // The install logs of the current and of the earlier engine generation.
  static constexpr wchar_t kInstallLogName[] = L"installation_status.xml";
  static constexpr wchar_t kTarvexInstallLogName[] = L"varnu_install_log.xml";
  // At most this much of an install log that cannot be parsed is kept (it goes to the statistics).
  static constexpr size_t kMaxFaultyTextSize = 64 * 1024;

  explicit Status(bool replace_tarvex_installation);
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status();

  // Examines |path| and fills the facts. Never fails as such: an unusable path leaves
  // valid_install_path() false, an unreadable install log existing_installation() false with the
  // reason in install_log_parse_error().
  void Initialize(const base::FilePath& path);

  const InstallLog& install_log() const { return install_log_; }
  bool desktop_shortcut_exists() const { return desktop_shortcut_exists_; }
  bool start_menu_shortcut_exists() const { return start_menu_shortcut_exists_; }
  bool quick_launch_shortcut_exists() const { return quick_launch_shortcut_exists_; }
  bool temporary_shortcut_folder_exists() const { return temporary_shortcut_folder_exists_; }
  bool has_write_access() const { return has_write_access_; }
  const std::vector<base::FilePath>& pinned_shortcut_paths() const { return pinned_shortcut_paths_; }
  bool recreate_desktop_shortcut() const { return recreate_desktop_shortcut_; }
  bool recreate_start_menu_shortcut() const { return recreate_start_menu_shortcut_; }
  bool recreate_quick_launch_shortcut() const { return recreate_quick_launch_shortcut_; }
  bool recreate_pinned_shortcut() const { return recreate_pinned_shortcut_; }
  bool is_http_handler() const { return is_http_handler_; }
  // -1 when the installation stored none, else 0 or 1.
  int import_browser_data() const { return import_browser_data_; }
  int enable_stats() const { return enable_stats_; }
  int single_profile() const { return single_profile_; }
  // -1 when not read; 0, 1 or 2 from the earlier engine's preferences.
  int old_product_type() const { return old_product_type_; }
  const std::wstring& language() const { return language_; }
  const std::string& welcome_url() const { return welcome_url_; }
  const std::string& tracking_data() const { return tracking_data_; }
  const base::FilePath& profile_path() const { return profile_path_; }
  const base::FilePath& temporary_shortcut_folder() const { return temporary_shortcut_folder_; }
  // The installer features with the states stored by the installation.
  bool IsFeatureEnabled(std::string_view name) const { return feature_registry_.IsEnabled(name); }
  const base::FilePath& install_folder() const { return install_folder_; }
  // The install folder when it exists as a folder, else its nearest existing ancestor; empty when
  // there is none.
  const base::FilePath& valid_parent_folder() const { return valid_parent_folder_; }
  const std::string& install_log_parse_error() const { return install_log_parse_error_; }
  // The start of an install log that could not be parsed (at most kMaxFaultyTextSize bytes).
  const std::string& faulty_install_log_text() const { return faulty_install_log_text_; }
  bool valid_install_path() const { return valid_install_path_; }
  // An installation that this installer may upgrade or uninstall is there.
  bool existing_installation() const { return existing_installation_; }
  // The installation is of the earlier engine generation.
  bool tarvex_installation() const { return tarvex_installation_; }
  // No install log, but the launcher is there.
  bool existing_installation_traces() const { return existing_installation_traces_; }
  bool replace_tarvex_installation() const { return replace_tarvex_installation_; }

 private:
  // Reads the install log |name| of the folder; false (with the reason recorded) when there is
  // none or it cannot be read. |what| names the log in the reason.
  bool ReadInstallLog(const wchar_t* name, const char* what);
  void ReadInstallation();
  void ReadInstallationPreferences();
  void ReadOldPreferences(bool preferences_read);
  void AddShortcut(const base::FilePath& target, bool is_launcher);
  void NormalizeInstallModes();

  InstallLog install_log_;
  bool desktop_shortcut_exists_ = false;
  bool start_menu_shortcut_exists_ = false;
  bool quick_launch_shortcut_exists_ = false;
  bool temporary_shortcut_folder_exists_ = false;
  bool has_write_access_ = false;
  std::vector<base::FilePath> pinned_shortcut_paths_;
  bool recreate_desktop_shortcut_ = false;
  bool recreate_start_menu_shortcut_ = false;
  bool recreate_quick_launch_shortcut_ = false;
  bool recreate_pinned_shortcut_ = false;
  bool is_http_handler_ = false;
  int import_browser_data_ = -1;
  int enable_stats_ = -1;
  std::wstring language_;
  std::string welcome_url_;
  std::string tracking_data_;
  int single_profile_ = -1;
  int old_product_type_ = -1;
  base::FilePath profile_path_;
  base::FilePath temporary_shortcut_folder_;
  FeatureRegistry feature_registry_;
  base::FilePath install_folder_;
  base::FilePath valid_parent_folder_;
  std::string install_log_parse_error_;
  std::string faulty_install_log_text_;
  bool valid_install_path_ = false;
  bool existing_installation_ = false;
  bool tarvex_installation_ = false;
  bool existing_installation_traces_ = false;
  const bool replace_tarvex_installation_;
};

// The folder in the user's start menu where shortcuts wait while an installation replaces them:
// the start-menu programs folder \ "Varnu Software". False when the start menu cannot be had.
bool GetTemporaryShortcutFolder(base::FilePath* folder);

namespace internal {

// The system facts that a test cannot arrange for real: the type of a drive, and the access check
// of a folder (file access lists are not enforced everywhere).
struct StatusHooks {
  StatusHooks();
  StatusHooks(const StatusHooks&);
  StatusHooks& operator=(const StatusHooks&);
  ~StatusHooks();

  // GetDriveTypeW of a root such as "D:\".
  std::function<UINT(const std::wstring& root)> get_drive_type;
  // HasAccess of a folder for |rights|.
  std::function<bool(const base::FilePath& folder, ACCESS_MASK rights)> has_access;
};

// Replaces the hooks of every Status process-wide while it lives (the real ones are used
// otherwise). For tests; not thread-safe against a Status computed meanwhile.
class ScopedStatusHooks {
 public:
  explicit ScopedStatusHooks(StatusHooks hooks);
  ScopedStatusHooks(const ScopedStatusHooks&) = delete;
  ScopedStatusHooks& operator=(const ScopedStatusHooks&) = delete;
  ~ScopedStatusHooks();

 private:
  StatusHooks* previous_;
  StatusHooks hooks_;
};

}  // namespace internal

#endif  // DESKTOP_WINDOWS_INSTALLER_STATUS_H_
