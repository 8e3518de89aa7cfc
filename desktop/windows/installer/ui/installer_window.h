#ifndef DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_WINDOW_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_WINDOW_H_

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/observer_list.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/stats.h"
#include "desktop/windows/installer/ui/installer_view.h"

enum class InstallerPage : int {
  WELCOME = 0,
  UNINSTALL = 1,
  TOS = 2,
  OPTIONS = 3,
  PROGRESS = 4,
  ERROR_PAGE = 5,
  NONE = 6,
};

// "WELCOME" to "ERROR"; "invalid" for any other value.
const char* InstallerPageName(int page);

// Control ids of the host's dialogs 101 (the main dialog) and 138 (the options page inside it).
namespace installer_controls {
inline constexpr int kPicture = 1000;
inline constexpr int kOptions = 1001;
inline constexpr int kCancel = 1002;
inline constexpr int kAccept = 1003;
inline constexpr int kGetFullInstaller = 1004;
inline constexpr int kTryAgain = 1005;
inline constexpr int kUninstall = 1006;
inline constexpr int kTitle = 1007;
inline constexpr int kTerms = 1008;
inline constexpr int kInstallHeadline = 1009;
inline constexpr int kInstallErrorHeadline = 1010;
inline constexpr int kProgressText = 1011;
inline constexpr int kTermsText = 1012;
inline constexpr int kBack = 1013;
inline constexpr int kLanguage = 1014;
inline constexpr int kInstallMode = 1015;
inline constexpr int kInstallPath = 1016;
inline constexpr int kMainInstallPath = 1017;
inline constexpr int kBrowse = 1018;
inline constexpr int kMainBrowse = 1019;
inline constexpr int kDefaultBrowser = 1022;
inline constexpr int kImportData = 1023;
inline constexpr int kShareStats = 1024;
inline constexpr int kProgressBar = 1025;
inline constexpr int kInvalidPath = 1027;
inline constexpr int kRedText = 1028;
inline constexpr int kUninstallQuestion = 1029;
inline constexpr int kDeleteProfile = 1030;
inline constexpr int kUninstallErrorHeadline = 1038;
inline constexpr int kMainDialog = 101;
inline constexpr int kOptionsDialog = 138;
}  // namespace installer_controls

// The interactive installer's window: the modeless dialog 101 of the host program with the options
// dialog 138 inside it, six pages that show and hide its controls, the progress bar, the error page
// and two message boxes. It tells its delegates of the user's decisions and writes the options into
// the Settings while they are changeable; it follows the Settings as their observer.
class InstallerWindow : public InstallerView, public SettingsObserver {
 public:
  InstallerWindow(Settings* settings, const Stats& stats_root, bool run_immediately);
  InstallerWindow(const InstallerWindow&) = delete;
  InstallerWindow& operator=(const InstallerWindow&) = delete;
  ~InstallerWindow() override;

  // Creates and shows the dialog; false (with the reason logged) when it cannot be created.
  bool Create();

  // InstallerView:
  void AddDelegate(InstallerWindowDelegate* delegate) override;
  void RemoveDelegate(InstallerWindowDelegate* delegate) override;
  HWND GetHwnd() const override { return dialog_; }
  void SetPhase(int phase) override;
  void StartProgress(int bottom, int top, bool marquee) override;
  void SetProgress(int value) override;
  void DisplayError(const std::wstring& text, bool offer_full_installer,
                    const std::string& failure_reason) override;
  void ShowErrorMessageBox(const std::wstring& text) override;

  void SetPage(InstallerPage page);
  // Asks whether to cancel; on Yes the delegates cancel.
  void ConfirmCancel();
  void BrowseForFolder();
  // Makes the controls show the Settings and the Status of the install folder.
  void RefreshControls();

  // SettingsObserver:
  void OnSettingsChanged() override;
  void OnLanguageChanged() override;
  void OnPathChanged() override;

  InstallerPage current_page() const { return current_page_; }
  HWND options_dialog() const { return options_dialog_; }
  // The control |id| of the main dialog, else of the options dialog.
  HWND GetControl(int id) const;

  // What a click on a link of a rich edit does, with the link's text as read from the control.
  void OnLinkClicked(const std::wstring& link_text);

 private:
  struct BackgroundBrush;

  static INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  static INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wparam,
                                            LPARAM lparam);
  static LRESULT CALLBACK PicturePaintProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam, UINT_PTR id, DWORD_PTR data);

  INT_PTR HandleMainMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleOptionsMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  void HandleMainCommand(int id, int code);
  void HandleOptionsCommand(int id, int code);
  void HandleLinkNotification(const NMHDR* header);
  void LoadResources(HWND dialog);
  void InitOptionsDialog(HWND dialog);
  void CreateFonts(HWND dialog);
  void SetControlText(int id, int string_id);
  void FillLanguages();
  // Selects the entry of the settings' language in the language box |combo|.
  void SelectSettingsLanguage(HWND combo);
  void FillInstallModes();
  void UpdateInstallModeTooltip();
  void ResizeGetFullInstallerButton();
  void RecordNavigation(const char* action);
  void CountInPage(const char* key);
  void OnInstallPathChanged(HWND combo, bool edited);
  // Refills the entries of an install-path box and shows |folder| in it.
  void ShowInstallFolder(HWND combo, const base::FilePath& folder);
  void SetInstallPathText(HWND combo, const std::wstring& path);
  void RebuildBackground(bool force);
  void PaintPicture(HWND window, HDC dc);
  HBRUSH ColorStatic(HWND control, HDC dc, bool options_page);
  // Shows a message box owned by the dialog with the buttons relabelled in the UI language.
  int ShowMessageBox(const std::wstring& text, UINT type);

  Settings* const settings_;
  const bool run_immediately_;
  HWND dialog_ = nullptr;
  HFONT regular_font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HFONT heading_font_ = nullptr;
  HFONT title_font_ = nullptr;
  std::vector<std::wstring> languages_;
  base::ObserverList<InstallerWindowDelegate> delegates_;
  HBITMAP main_image_ = nullptr;
  HBITMAP error_badge_ = nullptr;
  bool on_error_page_ = false;
  HBITMAP background_picture_ = nullptr;
  HBITMAP background_ = nullptr;
  HWND options_dialog_ = nullptr;
  InstallerPage current_page_ = InstallerPage::NONE;
  HWND tooltip_ = nullptr;
  std::map<HWND, std::unique_ptr<BackgroundBrush>> brushes_;
  Stats stats_root_;
  Stats page_stats_;
  bool observing_settings_ = false;
  // False once the window is destroyed: the owner may destroy it from a task that runs inside a
  // message box's loop, and the code after the box must then touch nothing of it.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Creates the window for |settings|; null when it cannot be created.
std::unique_ptr<InstallerView> CreateInstallerWindow(Settings* settings, const Stats& stats_root,
                                                     bool run_immediately);

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_INSTALLER_WINDOW_H_
