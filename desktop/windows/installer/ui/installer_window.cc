/*
 * Drives the installer's Win32 window: a main dialog and a hidden child options dialog, both built
 * from resources. Their controls are shown per page from the kVisibility table and filled from
 * Settings and its Status. The dialog procedures recover the object from DWLP_USER and pass
 * messages to HandleMainMessage or HandleOptionsMessage, which turn clicks into Settings changes
 * or delegate calls. Settings changes return through the observer methods to RefreshControls,
 * which rewrites the controls. The background is drawn from a cached bitmap that RebuildBackground
 * makes. After message boxes and the folder browser, which run nested loops, the code checks a
 * copy of alive_, because a delegate may destroy the window in the meantime.
 */
#include "desktop/windows/installer/ui/installer_window.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/system_library.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/user_utils.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/ui/common_controls.h"
#include "desktop/windows/installer/ui/image_utils.h"
#include "desktop/windows/installer/ui/message_box_labels.h"
#include "desktop/windows/installer/ui/richedit_utils.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "desktop/windows/rc_l10n_handler/available_languages.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace {

namespace ids = installer_controls;

// Indexes the shown arrays and the kNames table in InstallerPageName, with InstallerPage values
// cast to int, so it must cover every page used as an index.
constexpr int kPageCount = 6;

// Which controls each page shows, in the order in which they are applied.
struct PageVisibility {
  // Looked up with GetDlgItem on the main dialog only, so ids that live in the options dialog have
  // no effect here.
  int control;
  bool shown[kPageCount];  // WELCOME, UNINSTALL, TOS, OPTIONS, PROGRESS, ERROR
};
// SetPage applies the rows in order for the target page's column. A control missing from the
// dialog is skipped, and controls absent from the table keep the visibility that other code gives
// them.
constexpr PageVisibility kVisibility[] = {
    {ids::kPicture, {1, 1, 0, 0, 1, 1}},
    {ids::kTermsText, {0, 0, 1, 0, 0, 0}},
    {ids::kBack, {0, 0, 1, 1, 0, 1}},
    {ids::kTitle, {1, 0, 0, 0, 0, 0}},
    {ids::kTerms, {1, 0, 0, 0, 0, 0}},
    {ids::kOptions, {1, 0, 0, 0, 0, 0}},
    {ids::kAccept, {1, 0, 1, 1, 0, 0}},
    {ids::kInstallHeadline, {0, 0, 0, 0, 1, 0}},
    {ids::kProgressText, {0, 0, 0, 0, 1, 1}},
    {ids::kProgressBar, {0, 0, 0, 0, 1, 0}},
    {ids::kInstallErrorHeadline, {0, 0, 0, 0, 0, 1}},
    {ids::kUninstallErrorHeadline, {0, 0, 0, 0, 0, 1}},
    {ids::kTryAgain, {0, 0, 0, 0, 0, 1}},
    {ids::kGetFullInstaller, {0, 0, 0, 0, 0, 1}},
    {ids::kCancel, {0, 1, 0, 0, 0, 0}},
    {ids::kUninstall, {0, 1, 0, 0, 0, 0}},
    {ids::kDeleteProfile, {0, 1, 0, 0, 0, 0}},
    {ids::kUninstallQuestion, {0, 1, 0, 0, 0, 0}},
};

struct ControlText {
  int control;
  int string_id;
};
// Set on every language change for an install. An entry whose localized string is empty keeps the
// text the dialog resource gave it, because SetControlText skips empty strings.
constexpr ControlText kInstallTexts[] = {
    {ids::kOptions, 37006},          {ids::kBack, 37009},
    {1031, 37010},                   {1032, 37011},
    {1033, 37012},                   {ids::kBrowse, 37016},
    {ids::kInvalidPath, 37017},      {ids::kDefaultBrowser, 37018},
    {ids::kImportData, 37019},       {ids::kShareStats, 37020},
    {ids::kInstallHeadline, 37024},  {ids::kInstallErrorHeadline, 37046},
    {ids::kTryAgain, 37048},         {ids::kGetFullInstaller, 37049},
    {ids::kCancel, 37002},
};
// The uninstall counterpart: both error headlines get the same string, since SetPage hides the
// install headline in uninstall runs.
constexpr ControlText kUninstallTexts[] = {
    {ids::kBack, 37009},          {ids::kInstallErrorHeadline, 37047},
    {ids::kUninstallErrorHeadline, 37047}, {ids::kTryAgain, 37048},
    {ids::kCancel, 37002},        {ids::kUninstall, 37037},
    {ids::kUninstallQuestion, 37035}, {ids::kDeleteProfile, 37036},
};

constexpr int kStringTerms = 37005;
constexpr int kStringInstall = 37007;
constexpr int kStringUpgrade = 37008;
constexpr int kStringCaption = 37000;
constexpr int kStringTitle = 37022;
constexpr int kStringTitleProduct = 37023;
constexpr int kStringDownloading = 37025;
constexpr int kStringExtracting = 37026;
constexpr int kStringInstalling = 37027;
constexpr int kStringInstallingForUser = 37028;
constexpr int kStringUninstalling = 37029;
constexpr int kStringBrowseTitle = 37031;
constexpr int kStringModeAllUsers = 37032;
constexpr int kStringModeCurrentUser = 37033;
constexpr int kStringModeStandalone = 37034;
constexpr int kStringConfirmCancel = 37038;
constexpr int kStringConfirmCancelUninstall = 37039;
constexpr int kStringModeTipFirst = 37040;
constexpr int kStringLanguageName = 37051;

constexpr COLORREF kTitleColor = RGB(255, 27, 44);
constexpr COLORREF kLinkColor = RGB(104, 104, 104);
constexpr COLORREF kRed = RGB(255, 0, 0);
// SetProgress jumps straight to a target that lies more than this many units ahead; nearer targets
// are reached one step at a time.
constexpr int kProgressJump = 10;
// Number of pixels by which the error badge reaches past the main image's lower-right corner.
constexpr int kBadgeOffset = 10;
constexpr UINT_PTR kPictureSubclassId = 1;
constexpr wchar_t kTermsResourceType[] = L"TXT";
constexpr int kTermsResource = 142;

bool IsVistaOrLater() { return base::win::GetVersion() >= base::win::Version::VISTA; }

std::wstring GetString(int id) { return rc_l10n::GetLocalizedString(id); }

// Returns the text without its terminator, or empty when the window has no text or the read fails.
// Example: a length of 5 gives a 6-character buffer, GetWindowTextW copies 5 characters, and the
// string is resized to 5.
std::wstring GetWindowTextOf(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return std::wstring();
  std::wstring text(length + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? copied : 0);
  return text;
}

// MapWindowPoints treats the RECT as two POINTs, converting the screen rectangle to the parent's
// client coordinates.
RECT RectInParent(HWND control) {
  RECT rect = {};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The dialog and every control in it: the background is drawn over the whole client area.
void RepaintAll(HWND dialog) {
  ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Also invalidates the parent's area under the control, so a control that paints with a
// transparent background gets the parent's background redrawn behind new text instead of drawing
// over the old text.
void InvalidateControlArea(HWND control) {
  if (!control) return;
  HWND parent = ::GetParent(control);
  RECT rect = RectInParent(control);
  ::InvalidateRect(parent, &rect, TRUE);
  ::InvalidateRect(control, nullptr, TRUE);
}

// Converts |points| to a negative height, which GDI reads as character height, at the dialog's
// vertical DPI. Example: 8 points at 96 DPI gives -MulDiv(8, 96, 72) = -11.
HFONT MakeFont(HWND dialog, const wchar_t* face, int points, int weight, DWORD quality,
               DWORD pitch) {
  HDC dc = ::GetDC(dialog);
  const int height = -::MulDiv(points, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(dialog, dc);
  return ::CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, quality, pitch, face);
}

// Once the dialog is initialized, selects the start folder passed as |data|. The TRUE wParam marks
// it as a path string rather than an ID list.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM /*lparam*/, LPARAM data) {
  if (message == BFFM_INITIALIZED && data)
    ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

// Resolved once through a function-local static. When uxtheme.dll or the export is unavailable,
// the application counts as unthemed.
bool IsAppThemed() {
  using Function = BOOL(WINAPI*)();
  static const auto function =
      base::win::GetSystemLibraryFunction<Function>(L"uxtheme.dll", "IsAppThemed");
  return function && function();
}

// The path of a folder chosen in the folder browser: its parsing name, else its file-system path.
std::wstring PathOfItem(PCIDLIST_ABSOLUTE item) {
  using CreateItemFunction = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, REFIID, void**);
  static const auto create_item = base::win::GetSystemLibraryFunction<CreateItemFunction>(
      L"shell32.dll", "SHCreateItemFromIDList");
  // When SHCreateItemFromIDList cannot be resolved, or gives no name, only the
  // SHGetPathFromIDListW fallback below runs.
  if (create_item) {
    IShellItem* shell_item = nullptr;
    if (SUCCEEDED(create_item(item, IID_IShellItem, reinterpret_cast<void**>(&shell_item)))) {
      wchar_t* name = nullptr;
      std::wstring path;
      if (SUCCEEDED(shell_item->GetDisplayName(SIGDN_DESKTOPABSOLUTEPARSING, &name)) && name) {
        path = name;
        ::CoTaskMemFree(name);
      }
      shell_item->Release();
      // An empty parsing name falls through to the file-system path.
      if (!path.empty()) return path;
    }
  }
  wchar_t path[MAX_PATH] = {};
  if (::SHGetPathFromIDListW(item, path)) return path;
  // An item with no file-system path yields an empty string, which BrowseForFolder ignores.
  return std::wstring();
}

}  // namespace

// Owns a bitmap and the pattern brush made from it, and deletes both in its destructor.
// ColorStatic returns the brush so that a themed control's background matches the piece of dialog
// background behind it.
struct InstallerWindow::BackgroundBrush {
  ~BackgroundBrush() {
    if (brush) ::DeleteObject(brush);
    if (bitmap) ::DeleteObject(bitmap);
  }
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
};

// Gives the name recorded for the page in stats; any value outside 0..kPageCount-1 gives
// "invalid".
const char* InstallerPageName(int page) {
  static const char* const kNames[] = {"WELCOME", "UNINSTALL", "TOS", "OPTIONS", "PROGRESS", "ERROR"};
  return page >= 0 && page < kPageCount ? kNames[page] : "invalid";
}

// A run-immediately window does not observe Settings, so OnSettingsChanged and OnPathChanged never
// reach it. observing_settings_ records whether the destructor has to unregister.
InstallerWindow::InstallerWindow(Settings* settings, const Stats& stats_root, bool run_immediately)
    : settings_(settings),
      run_immediately_(run_immediately),
      languages_(rc_l10n::GetAvailableLanguages()),
      stats_root_(stats_root) {
  if (!run_immediately_) {
    settings_->AddObserver(this);
    observing_settings_ = true;
  }
}

// alive_ is cleared first, so a caller still inside a nested loop (a message box or the folder
// browser) sees on return that the window is gone.
InstallerWindow::~InstallerWindow() {
  *alive_ = false;
  if (tooltip_) ::DestroyWindow(tooltip_);
  if (observing_settings_) settings_->RemoveObserver(this);
  if (dialog_) {
    // Messages of the destruction find no window object any more.
    ::SetWindowLongPtrW(dialog_, DWLP_USER, 0);
    if (options_dialog_) ::SetWindowLongPtrW(options_dialog_, DWLP_USER, 0);
    // Undoes the SwitchToHwnd that WM_ACTIVATE made, as a deactivation would.
    installer::Win32DialogDispatcher::GetInstance()->SwitchAwayFromHwnd(dialog_);
    ::DestroyWindow(dialog_);
  }
  // brushes_ owns its GDI objects. The remaining bitmaps and fonts are deleted only after the
  // dialog that used them has been destroyed.
  brushes_.clear();
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(main_image_), static_cast<HGDIOBJ>(error_badge_),
                         static_cast<HGDIOBJ>(background_picture_),
                         static_cast<HGDIOBJ>(background_), static_cast<HGDIOBJ>(regular_font_),
                         static_cast<HGDIOBJ>(bold_font_), static_cast<HGDIOBJ>(heading_font_),
                         static_cast<HGDIOBJ>(title_font_)}) {
    if (object) ::DeleteObject(object);
  }
}

// The rich edit library is loaded before any dialog is created from its template. Returns null
// when either dialog fails to create.
std::unique_ptr<InstallerView> CreateInstallerWindow(Settings* settings, const Stats& stats_root,
                                                     bool run_immediately) {
  installer::LoadRichEditLibrary();
  auto window = std::make_unique<InstallerWindow>(settings, stats_root, run_immediately);
  if (!window->Create()) {
    PLOG(ERROR) << "Window creation failed.";
    return nullptr;
  }
  return window;
}

// WM_INITDIALOG of the main dialog runs LoadResources and sets dialog_ before CreateDialogParamW
// returns. The options dialog is created as a child of the main dialog and starts hidden, and its
// text and lists are filled by OnLanguageChanged and RefreshControls after the page is chosen.
bool InstallerWindow::Create() {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  dialog_ = ::CreateDialogParamW(module, MAKEINTRESOURCEW(ids::kMainDialog), nullptr,
                                 &InstallerWindow::MainDialogProc, reinterpret_cast<LPARAM>(this));
  if (!dialog_) return false;
  options_dialog_ =
      ::CreateDialogParamW(module, MAKEINTRESOURCEW(ids::kOptionsDialog), dialog_,
                           &InstallerWindow::OptionsDialogProc, reinterpret_cast<LPARAM>(this));
  if (!options_dialog_) return false;
  ::ShowWindow(options_dialog_, SW_HIDE);
  SetPage(settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG) ? InstallerPage::UNINSTALL
                                                           : InstallerPage::WELCOME);
  ::ShowWindow(dialog_, SW_SHOW);
  OnLanguageChanged();
  // While the status is still pending the controls are left as they are, and RefreshControls runs
  // later, for example from OnSettingsChanged.
  if (!settings_->status_pending()) RefreshControls();
  return true;
}

void InstallerWindow::AddDelegate(InstallerWindowDelegate* delegate) {
  delegates_.AddObserver(delegate);
}

void InstallerWindow::RemoveDelegate(InstallerWindowDelegate* delegate) {
  delegates_.RemoveObserver(delegate);
}

// Searches the main dialog first and the options dialog second, so an id present in both resolves
// to the main dialog's control.
HWND InstallerWindow::GetControl(int id) const {
  HWND control = dialog_ ? ::GetDlgItem(dialog_, id) : nullptr;
  if (!control && options_dialog_) control = ::GetDlgItem(options_dialog_, id);
  return control;
}

// WM_INITDIALOG stores |this| in DWLP_USER and sets dialog_ early, because CreateDialogParamW has
// not yet returned the handle. Messages that arrive before WM_INITDIALOG, or after the destructor
// clears DWLP_USER, return FALSE to the dialog manager.
INT_PTR CALLBACK InstallerWindow::MainDialogProc(HWND dialog, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* window = reinterpret_cast<InstallerWindow*>(lparam);
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    window->dialog_ = dialog;
    window->LoadResources(dialog);
    return TRUE;
  }
  auto* window = reinterpret_cast<InstallerWindow*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  return window ? window->HandleMainMessage(dialog, message, wparam, lparam) : FALSE;
}

INT_PTR CALLBACK InstallerWindow::OptionsDialogProc(HWND dialog, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* window = reinterpret_cast<InstallerWindow*>(lparam);
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    // The options controls are set up only when the run is not run-immediately.
    if (!window->run_immediately_) window->InitOptionsDialog(dialog);
    // Returning FALSE means the dialog manager sets no default focus in the options dialog.
    return FALSE;
  }
  auto* window = reinterpret_cast<InstallerWindow*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  return window ? window->HandleOptionsMessage(dialog, message, wparam, lparam) : FALSE;
}

// All four fonts belong to the window and are deleted in its destructor.
void InstallerWindow::CreateFonts(HWND dialog) {
  regular_font_ = MakeFont(dialog, L"MS Shell Dlg", 8, 378, DEFAULT_QUALITY, DEFAULT_PITCH);
  bold_font_ = MakeFont(dialog, L"MS Shell Dlg", 8, FW_BOLD, ANTIALIASED_QUALITY, VARIABLE_PITCH);
  heading_font_ =
      MakeFont(dialog, L"MS Shell Dlg 2", 14, FW_MEDIUM, ANTIALIASED_QUALITY, VARIABLE_PITCH);
  title_font_ = MakeFont(dialog, L"Segoe UI", 22, FW_BLACK, ANTIALIASED_QUALITY, VARIABLE_PITCH);
}

// Runs inside the main dialog's WM_INITDIALOG, before the options dialog exists, so it works
// through GetDlgItem on |dialog| rather than GetControl.
void InstallerWindow::LoadResources(HWND dialog) {
  main_image_ = installer::BitmapFromResource(MAKEINTRESOURCEW(140), L"PNG");
  error_badge_ = installer::BitmapFromResource(MAKEINTRESOURCEW(141), L"PNG");
  background_picture_ = installer::BitmapFromResource(MAKEINTRESOURCEW(139), L"JPG");
  CreateFonts(dialog);

  HINSTANCE module = ::GetModuleHandleW(nullptr);
  // Loads the icon resource at both the small and the large system icon size. WM_SETICON returns
  // the icon it replaced, which is destroyed; a size that fails to load is skipped.
  for (const auto& [size, which] : {std::pair<int, WPARAM>(SM_CXSMICON, ICON_SMALL),
                                    std::pair<int, WPARAM>(SM_CXICON, ICON_BIG)}) {
    const int pixels = ::GetSystemMetrics(size);
    HICON icon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR));
    if (!icon) continue;
    HICON old = reinterpret_cast<HICON>(
        ::SendMessageW(dialog, WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
    if (old) ::DestroyIcon(old);
  }

  // Subclassing routes the picture control's WM_PAINT to PicturePaintProc, with |this| as the
  // reference data.
  if (HWND picture = ::GetDlgItem(dialog, ids::kPicture)) {
    installer::SetControlSubclass(picture, &InstallerWindow::PicturePaintProc,
                                    kPictureSubclassId, reinterpret_cast<DWORD_PTR>(this));
  }
  if (HWND question = ::GetDlgItem(dialog, ids::kUninstallQuestion))
    ::SendMessageW(question, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_), TRUE);
  // ENM_LINK makes the rich edit send EN_LINK notifications, which HandleLinkNotification handles.
  if (HWND terms = ::GetDlgItem(dialog, ids::kTerms)) {
    const LRESULT mask = ::SendMessageW(terms, EM_GETEVENTMASK, 0, 0);
    ::SendMessageW(terms, EM_SETEVENTMASK, 0, mask | ENM_LINK);
    installer::HideCaretOnFocus(terms);
  }
  if (HWND title = ::GetDlgItem(dialog, ids::kTitle)) {
    installer::HideCaretOnFocus(title);
    ::SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(title_font_), TRUE);
  }
  for (int id : {ids::kInstallHeadline, ids::kInstallErrorHeadline, ids::kUninstallErrorHeadline}) {
    if (HWND control = ::GetDlgItem(dialog, id))
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(heading_font_), TRUE);
  }

  // A run-immediately window goes straight to the progress page and loads no terms text.
  if (run_immediately_) {
    SetPage(InstallerPage::PROGRESS);
    return;
  }
  // Uninstall runs load no terms text either.
  if (settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG)) return;
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(kTermsResource), kTermsResourceType);
  HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data) return;
  // The resource is decoded as UTF-8 over exactly SizeofResource bytes, so it needs no terminating
  // null.
  std::wstring text = base::UTF8ToWide(
      std::string_view(static_cast<const char*>(data), ::SizeofResource(module, resource)));
  // Inserts a CR before every LF so that each line break becomes CRLF; a CRLF already in the text
  // becomes CR CR LF. The reserve assumes about one newline per 16 characters, and more newlines
  // only cause a reallocation.
  std::wstring with_returns;
  with_returns.reserve(text.size() + text.size() / 16);
  for (wchar_t c : text) {
    if (c == L'\n') with_returns.push_back(L'\r');
    with_returns.push_back(c);
  }
  ::SetDlgItemTextW(dialog, ids::kTermsText, with_returns.c_str());
}

// Shows the default-browser checkbox only before Windows 8. The browse button keeps its width but
// takes the path combo's client height.
void InstallerWindow::InitOptionsDialog(HWND dialog) {
  if (HWND default_browser = ::GetDlgItem(dialog, ids::kDefaultBrowser)) {
    ::ShowWindow(default_browser,
                 base::win::GetVersion() < base::win::Version::WIN8 ? SW_SHOW : SW_HIDE);
  }
  if (HWND invalid = ::GetDlgItem(dialog, ids::kInvalidPath))
    ::SendMessageW(invalid, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_), TRUE);
  HWND path = ::GetDlgItem(dialog, ids::kInstallPath);
  HWND browse = ::GetDlgItem(dialog, ids::kBrowse);
  if (path && browse) {
    RECT client = {};
    ::GetClientRect(path, &client);
    const RECT rect = RectInParent(browse);
    ::SetWindowPos(browse, nullptr, 0, 0, rect.right - rect.left, client.bottom - client.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND mode = ::GetDlgItem(dialog, ids::kInstallMode);
  if (!mode) return;
  // The tooltip is added with empty text and filled by UpdateInstallModeTooltip on each language
  // change. TTF_SUBCLASS lets it watch the combo's mouse messages itself, and the maximum width of
  // 300 set below enables multi-line tips, so the newlines in the text break lines.
  tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_USEVISUALSTYLE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog,
                               nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!tooltip_) return;
  TOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(mode);
  tool.lpszText = const_cast<wchar_t*>(L"");
  ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 300);
}

// Reads six consecutive strings starting at kStringModeTipFirst as three pairs. Each pair is laid
// out as a heading, then a tab-indented description, with a blank line between pairs.
void InstallerWindow::UpdateInstallModeTooltip() {
  HWND mode = GetControl(ids::kInstallMode);
  if (!tooltip_ || !mode) return;
  std::vector<std::wstring> parts;
  for (int i = 0; i < 6; ++i) parts.push_back(GetString(kStringModeTipFirst + i));
  std::wstring text = base::ReplaceStringPlaceholders(L"$1\n\t$2\n\n$3\n\t$4\n\n$5\n\t$6", parts,
                                                      nullptr);
  TOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = options_dialog_;
  tool.uId = reinterpret_cast<UINT_PTR>(mode);
  tool.lpszText = text.data();
  ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// An empty localized string leaves the control's current text unchanged.
void InstallerWindow::SetControlText(int id, int string_id) {
  HWND control = GetControl(id);
  const std::wstring text = GetString(string_id);
  if (control && !text.empty()) ::SetWindowTextW(control, text.c_str());
}

void InstallerWindow::OnSettingsChanged() { RefreshControls(); }
void InstallerWindow::OnPathChanged() { RefreshControls(); }

// Does nothing before WM_INITDIALOG has set dialog_.
void InstallerWindow::OnLanguageChanged() {
  if (!dialog_) return;
  const bool uninstall = settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG);
  if (uninstall) {
    for (const ControlText& entry : kUninstallTexts) SetControlText(entry.control, entry.string_id);
  } else {
    for (const ControlText& entry : kInstallTexts) SetControlText(entry.control, entry.string_id);
  }

  // The whole title is coloured kTitleColor first, then the first occurrence of the product string
  // is recoloured black. Example: for the text "Install X" with product "X", characters 8 to 9
  // turn black.
  if (HWND title = GetControl(ids::kTitle)) {
    const std::wstring product = GetString(kStringTitleProduct);
    const std::wstring text = rc_l10n::GetLocalizedStringWithArg(kStringTitle, product);
    ::SetWindowTextW(title, text.c_str());
    installer::SetRichEditTextColor(title, kTitleColor);
    const size_t at = product.empty() ? std::wstring::npos : text.find(product);
    if (at != std::wstring::npos) {
      installer::SetRichEditTextColor(title, RGB(0, 0, 0), static_cast<LONG>(at),
                                      static_cast<LONG>(at + product.size()));
    }
  }
  const std::wstring caption = GetString(kStringCaption);
  ::SetWindowTextW(dialog_, caption.c_str());
  RepaintAll(dialog_);

  // The language, mode, tooltip and full-installer controls are filled only for an install.
  if (uninstall) return;
  FillLanguages();
  FillInstallModes();
  UpdateInstallModeTooltip();
  ResizeGetFullInstallerButton();
}

// Rebuilds the language list. Each item's data is its index into languages_, so the list order may
// differ from languages_. The selection falls back to item 0 when the settings' language is not in
// the list.
void InstallerWindow::FillLanguages() {
  HWND combo = GetControl(ids::kLanguage);
  if (!combo) return;
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  int selected = 0;
  for (size_t i = 0; i < languages_.size(); ++i) {
    std::wstring name = rc_l10n::GetLocalizedStringForLanguage(languages_[i], kStringLanguageName);
    // A language without its own table still shows, by its name.
    if (name.empty()) name = languages_[i];
    const LRESULT index =
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // A failed add or item-data set is only logged, and that entry is not considered for
    // selection.
    if (index < 0 || ::SendMessageW(combo, CB_SETITEMDATA, index, static_cast<LPARAM>(i)) == CB_ERR) {
      LOG(ERROR) << "Adding item #" << i << "to the language dropdown failed";
      continue;
    }
    if (languages_[i] == settings_->language()) selected = static_cast<int>(index);
  }
  ::SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

// Selects by item data, which is an index into languages_. Values outside languages_ are skipped,
// and item 0 is the fallback.
void InstallerWindow::SelectSettingsLanguage(HWND combo) {
  const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    const LRESULT language = ::SendMessageW(combo, CB_GETITEMDATA, index, 0);
    if (language >= 0 && static_cast<size_t>(language) < languages_.size() &&
        languages_[language] == settings_->language()) {
      ::SendMessageW(combo, CB_SETCURSEL, index, 0);
      return;
    }
  }
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

// Keeps the selected index across the rebuild, so relabelling does not change the chosen mode; no
// selection (negative) becomes 0. HandleOptionsCommand maps indices 0 to 2 to modes, and
// RefreshControls selects the cast Mode value, so the order of additions must match both.
void InstallerWindow::FillInstallModes() {
  HWND combo = GetControl(ids::kInstallMode);
  if (!combo) return;
  LRESULT selected = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (selected < 0) selected = 0;
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::wstring current_user = GetString(kStringModeCurrentUser);
  std::wstring login;
  // Adds the login name in parentheses only when it can be read and is not empty.
  if (GetUserLoginName(&login) && !login.empty()) current_user += L" (" + login + L")";
  for (const std::wstring& text :
       {GetString(kStringModeAllUsers), current_user, GetString(kStringModeStandalone)}) {
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  ::SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

// Sizes the button to its text in regular_font_ plus 30 pixels, never narrower than Try Again, and
// keeps its right edge so it grows to the left. Example: text 120 wide and Try Again 100 wide
// gives a width of 150, placed at right - 150.
void InstallerWindow::ResizeGetFullInstallerButton() {
  HWND button = GetControl(ids::kGetFullInstaller);
  HWND try_again = GetControl(ids::kTryAgain);
  if (!button || !try_again) return;
  const std::wstring text = GetWindowTextOf(button);
  HDC dc = ::GetDC(button);
  HGDIOBJ old = ::SelectObject(dc, regular_font_);
  SIZE size = {};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(button, dc);
  const RECT rect = RectInParent(button);
  const RECT other = RectInParent(try_again);
  const int width = std::max<int>(size.cx + 30, other.right - other.left);
  ::SetWindowPos(button, nullptr, rect.right - width, rect.top, width, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Asking for the current page does nothing, so no duplicate stats entry is made. Each real switch
// appends a new ui.page_sequence entry, which later counts and navigation actions go to.
void InstallerWindow::SetPage(InstallerPage page) {
  if (page == current_page_) return;
  const int index = static_cast<int>(page);
  page_stats_ = stats_root_.AppendListEntry("ui.page_sequence");
  page_stats_.SetString("page_type", InstallerPageName(index));

  int focus = 0;
  // PROGRESS, and any page not listed, gets no focused control.
  switch (page) {
    case InstallerPage::WELCOME:
    case InstallerPage::TOS:
    case InstallerPage::OPTIONS:
      focus = ids::kAccept;
      break;
    case InstallerPage::UNINSTALL:
      focus = ids::kUninstall;
      break;
    case InstallerPage::ERROR_PAGE:
      focus = ids::kTryAgain;
      break;
    default:
      break;
  }
  // A page outside the table's range skips the visibility rows but is still stored as
  // current_page_.
  if (index >= 0 && index < kPageCount) {
    for (const PageVisibility& row : kVisibility) {
      if (HWND control = ::GetDlgItem(dialog_, row.control))
        ::ShowWindow(control, row.shown[index] ? SW_SHOW : SW_HIDE);
    }
  }
  // The table shows every headline variant on its pages. This step hides the ones that do not fit
  // an install or an uninstall run, so it must come after the table.
  const bool uninstall = settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG);
  for (int id : uninstall ? std::vector<int>{ids::kInstallHeadline, ids::kInstallErrorHeadline}
                          : std::vector<int>{ids::kUninstallErrorHeadline}) {
    if (HWND control = ::GetDlgItem(dialog_, id)) ::ShowWindow(control, SW_HIDE);
  }
  // The options page is a separate child dialog, shown only on OPTIONS and hidden on every other
  // page.
  if (options_dialog_)
    ::ShowWindow(options_dialog_, page == InstallerPage::OPTIONS ? SW_SHOW : SW_HIDE);
  // PaintPicture reads this to draw the error badge; it is set before the repaint is requested.
  on_error_page_ = page == InstallerPage::ERROR_PAGE;
  RepaintAll(dialog_);
  current_page_ = page;
  // WM_NEXTDLGCTL with lParam TRUE focuses the given control and also updates the default push
  // button, which SetFocus would not.
  if (focus) {
    if (HWND control = ::GetDlgItem(dialog_, focus))
      ::SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  } else if (::GetFocus() && ::IsChild(dialog_, ::GetFocus())) {
    // No control of the page takes the keys (a hidden button would otherwise keep them).
    ::SetFocus(dialog_);
  }
}

// Rewrites the controls from Settings and its Status; in uninstall runs only the shield and the
// delete-profile checkbox are touched. The shield is shown when the path is valid and
// NeedsElevation says so for the all-users flag and the write access.
void InstallerWindow::RefreshControls() {
  if (!dialog_) return;
  const Status& status = settings_->GetStatus();
  const bool path_valid = status.valid_install_path();
  const bool shield =
      path_valid && NeedsElevation(settings_->GetFlag(SettingsFlag::ALL_USERS_FLAG),
                                   status.has_write_access());
  if (settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG)) {
    // BCM_SETSHIELD is only sent on Vista or later.
    if (IsVistaOrLater()) {
      if (HWND button = GetControl(ids::kUninstall))
        ::SendMessageW(button, BCM_SETSHIELD, 0, shield);
    }
    // The checkbox is shown only on the uninstall page and only when the profile can be deleted,
    // and its check mark always follows DELETE_PROFILE.
    if (HWND check = GetControl(ids::kDeleteProfile)) {
      ::ShowWindow(check, settings_->can_delete_profile() && current_page_ == InstallerPage::UNINSTALL
                              ? SW_SHOW
                              : SW_HIDE);
      ::SendMessageW(check, BM_SETCHECK,
                     settings_->GetFlag(SettingsFlag::DELETE_PROFILE) ? BST_CHECKED : BST_UNCHECKED,
                     0);
    }
    return;
  }

  // The mode can be changed only for an INSTALL operation, and the Mode value is used directly as
  // the list index.
  if (HWND mode = GetControl(ids::kInstallMode)) {
    ::EnableWindow(mode, settings_->operation() == Settings::Operation::INSTALL);
    ::SendMessageW(mode, CB_SETCURSEL, static_cast<WPARAM>(settings_->GetMode()), 0);
  }
  // Uses the upgrade wording when an installation, or traces of one, exist. The same word is
  // placed into the terms line so that the button and the text agree.
  const std::wstring accept_text = GetString(
      status.existing_installation() || status.existing_installation_traces() ? kStringUpgrade
                                                                              : kStringInstall);
  if (HWND accept = GetControl(ids::kAccept)) ::SetWindowTextW(accept, accept_text.c_str());
  if (HWND terms = GetControl(ids::kTerms)) {
    installer::MarkupToRtf(terms, rc_l10n::GetLocalizedStringWithArg(kStringTerms, accept_text),
                              kLinkColor);
  }
  if (IsVistaOrLater()) {
    for (int id : {ids::kAccept, ids::kTryAgain}) {
      if (HWND button = GetControl(id)) ::SendMessageW(button, BCM_SETSHIELD, 0, shield);
    }
  }

  // Locked when only copying, or when the replace flag is set and the status reports that
  // installation as present and as the HTTP handler. The check mark still follows DEFAULT_BROWSER.
  if (HWND default_browser = GetControl(ids::kDefaultBrowser)) {
    const bool locked = settings_->GetFlag(SettingsFlag::COPY_ONLY) ||
                        (settings_->GetFlag(SettingsFlag::REPLACE_TARVEX_INSTALLATION) &&
                         status.tarvex_installation() && status.is_http_handler());
    ::EnableWindow(default_browser, !locked);
    ::SendMessageW(default_browser, BM_SETCHECK,
                   settings_->GetFlag(SettingsFlag::DEFAULT_BROWSER) ? BST_CHECKED : BST_UNCHECKED,
                   0);
  }
  if (HWND import = GetControl(ids::kImportData)) {
    ::SendMessageW(import, BM_SETCHECK,
                   settings_->GetFlag(SettingsFlag::IMPORT_BROWSER_DATA) ? BST_CHECKED
                                                                         : BST_UNCHECKED,
                   0);
  }
  if (HWND share = GetControl(ids::kShareStats)) {
    // Checked when either stats flag is set; a click sets both flags in HandleOptionsCommand.
    const bool on = settings_->GetFlag(SettingsFlag::ENABLE_VARNU_STATS) ||
                    settings_->GetFlag(SettingsFlag::ENABLE_INSTALLER_STATS);
    ::SendMessageW(share, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }

  // Both path combos, on the options page and on the main page, show the same requested folder.
  for (int id : {ids::kInstallPath, ids::kMainInstallPath}) {
    // While a typed folder is being answered the page shows it, not the one answered before.
    if (HWND combo = GetControl(id)) ShowInstallFolder(combo, settings_->requested_install_folder());
  }

  // Accept and Back are disabled while the path is invalid, and the invalid-path note is shown in
  // their place.
  for (int id : {ids::kAccept, ids::kBack}) {
    if (HWND button = GetControl(id)) ::EnableWindow(button, path_valid);
  }
  if (HWND invalid = GetControl(ids::kInvalidPath)) {
    ::ShowWindow(invalid, path_valid ? SW_HIDE : SW_SHOW);
    InvalidateControlArea(invalid);
  }
}

void InstallerWindow::ShowInstallFolder(HWND combo, const base::FilePath& folder) {
  // The field already reads the folder while the user types it (each answer about the folder comes
  // back here): writing it again would put the caret at the start, and the next key in front of
  // everything typed so far. The entries change one by one, as emptying the list at once would
  // empty the field too.
  const bool shown = GetWindowTextOf(combo) == folder.value();
  while (::SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0) ::SendMessageW(combo, CB_DELETESTRING, 0, 0);
  // Selects the first candidate equal to |folder|. When none matches, the folder is written into
  // the edit field as free text.
  int selected = -1;
  for (const base::FilePath& candidate : settings_->GetInstallFolderCandidates()) {
    const LRESULT index =
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(candidate.value().c_str()));
    if (selected < 0 && index >= 0 && candidate == folder) selected = static_cast<int>(index);
  }
  if (shown) return;
  if (selected >= 0)
    ::SendMessageW(combo, CB_SETCURSEL, selected, 0);
  else
    SetInstallPathText(combo, folder.value());
}

// CB_FINDSTRINGEXACT with -1 searches the whole list and ignores case. When no item matches, the
// selection is cleared and the path is written into the edit field.
void InstallerWindow::SetInstallPathText(HWND combo, const std::wstring& path) {
  const LRESULT index =
      ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(path.c_str()));
  if (index != CB_ERR) {
    ::SendMessageW(combo, CB_SETCURSEL, index, 0);
  } else {
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SetWindowTextW(combo, path.c_str());
  }
}

// Counts go to the entry of the page shown now, because each SetPage replaces page_stats_.
void InstallerWindow::CountInPage(const char* key) { page_stats_.Increment(key); }

// Callers record the action before calling SetPage, so it lands on the page being left rather than
// the next one.
void InstallerWindow::RecordNavigation(const char* action) {
  page_stats_.SetString("navigation_action", action);
  page_stats_.RecordTime("navigation_time");
}

// When settings cannot change, the controls are reset from Settings instead. For a list choice the
// text comes from the selected item, since during CBN_SELCHANGE the edit field may still show the
// old text; for typing it comes from the edit field.
void InstallerWindow::OnInstallPathChanged(HWND combo, bool edited) {
  if (!settings_->changeable()) {
    RefreshControls();
    return;
  }
  std::wstring text;
  const LRESULT selected = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (!edited && selected >= 0) {
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, selected, 0);
    if (length > 0) {
      // Room for the terminator is made first, then the string is trimmed back to the item's
      // length.
      text.resize(length + 1);
      ::SendMessageW(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
      text.resize(length);
    }
  } else {
    text = GetWindowTextOf(combo);
  }
  settings_->SetInstallFolder(base::FilePath(text));
}

// Handles commands and colour messages; all other messages return FALSE to the dialog manager.
INT_PTR InstallerWindow::HandleOptionsMessage(HWND dialog, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      HandleOptionsCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
      return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(
          ColorStatic(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam), true));
    default:
      (void)dialog;
      return FALSE;
  }
}

// Turns options-page notifications into Settings changes. When settings are not changeable,
// RefreshControls puts back what the user changed on screen.
void InstallerWindow::HandleOptionsCommand(int id, int code) {
  HWND control = GetControl(id);
  switch (id) {
    case ids::kLanguage:
      if (code != CBN_SELCHANGE) return;
      CountInPage("changed_language");
      if (settings_->changeable()) {
        const LRESULT index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
        // Item data is the index into languages_; no selection gives -1, which matches no
        // language.
        const LRESULT language = index >= 0 ? ::SendMessageW(control, CB_GETITEMDATA, index, 0) : -1;
        if (language >= 0 && static_cast<size_t>(language) < languages_.size())
          settings_->SetLanguage(languages_[language]);
      } else {
        // The choice is not taken: the box shows the settings' language again.
        SelectSettingsLanguage(control);
      }
      RefreshControls();
      return;
    case ids::kInstallMode: {
      if (code != CBN_SELCHANGE) return;
      CountInPage("changed_install_mode");
      if (!settings_->changeable()) {
        RefreshControls();
        return;
      }
      const LRESULT index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
      // Indices 0 to 2 follow the order in which FillInstallModes adds the items; any other index
      // changes nothing.
      if (index == 0) settings_->SetMode(Settings::Mode::ALL_USERS);
      if (index == 1) settings_->SetMode(Settings::Mode::CURRENT_USER);
      if (index == 2) settings_->SetMode(Settings::Mode::STANDALONE);
      return;
    }
    case ids::kInstallPath:
      if (code == CBN_SELCHANGE) {
        CountInPage("changed_install_path");
        OnInstallPathChanged(control, false);
      } else if (code == CBN_EDITCHANGE) {
        CountInPage("edited_install_path");
        OnInstallPathChanged(control, true);
      }
      return;
    case ids::kBrowse:
      if (code == BN_CLICKED) BrowseForFolder();
      return;
    case ids::kDefaultBrowser:
    case ids::kImportData:
    case ids::kShareStats: {
      if (code != BN_CLICKED) return;
      if (!settings_->changeable()) {
        RefreshControls();
        return;
      }
      // The checkbox's state after the click is taken as the new value.
      const bool on = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (id == ids::kDefaultBrowser) {
        CountInPage("changed_make_default_browser");
        settings_->SetDefaultBrowser(on);
      } else if (id == ids::kImportData) {
        CountInPage("changed_import_data");
        settings_->SetImportBrowserData(on);
      } else {
        CountInPage("changed_enable_stats");
        settings_->SetEnableStats(on);
        // One checkbox sets both stats settings.
        settings_->SetEnableInstallerStats(on);
      }
      // The checkbox area is repainted together with the background behind it.
      InvalidateControlArea(control);
      return;
    }
    default:
      return;
  }
}

// On the options page the three checkboxes get white, and other statics draw transparent text, red
// for the invalid-path note. On the main page the terms text uses the window colour, and a control
// with a prepared brush gets its piece of background. All others draw transparent, with red or
// black text.
HBRUSH InstallerWindow::ColorStatic(HWND control, HDC dc, bool options_page) {
  const int id = ::GetDlgCtrlID(control);
  if (options_page) {
    if (id == ids::kDefaultBrowser || id == ids::kImportData || id == ids::kShareStats)
      return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, id == ids::kInvalidPath ? kRed : RGB(0, 0, 0));
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
  if (id == ids::kTermsText) return ::GetSysColorBrush(COLOR_WINDOW);
  ::SetTextColor(dc, id == ids::kRedText ? kRed : RGB(0, 0, 0));
  const auto brush = brushes_.find(control);
  // The brush's bitmap was copied from the background at the control's rectangle, so it lines up
  // when painted from the control's origin.
  if (brush != brushes_.end() && brush->second->brush) return brush->second->brush;
  ::SetBkMode(dc, TRANSPARENT);
  return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

INT_PTR InstallerWindow::HandleMainMessage(HWND dialog, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  switch (message) {
    // Points the dispatcher at this dialog while it is active and switches it away on
    // deactivation.
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE)
        installer::Win32DialogDispatcher::GetInstance()->SwitchAwayFromHwnd(dialog);
      else
        installer::Win32DialogDispatcher::GetInstance()->SwitchToHwnd(dialog);
      return FALSE;
    // Closing asks for confirmation like Cancel; the window itself is not destroyed here.
    case WM_CLOSE:
      ConfirmCancel();
      return TRUE;
    case WM_SETFOCUS:
      // A page without a focus keeps it on the dialog, instead of the control focused last.
      return current_page_ == InstallerPage::PROGRESS ? TRUE : FALSE;
    case WM_COMMAND:
      HandleMainCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    // All notifications go to the link handler, which ignores everything but EN_LINK.
    case WM_NOTIFY:
      HandleLinkNotification(reinterpret_cast<const NMHDR*>(lparam));
      return TRUE;
    // On the options page the default erase runs instead. Otherwise the cached background is built
    // if it is missing and copied in. DWLP_MSGRESULT TRUE reports the background as erased.
    case WM_ERASEBKGND: {
      if (current_page_ == InstallerPage::OPTIONS) return FALSE;
      RebuildBackground(false);
      if (!background_) return FALSE;
      HDC dc = reinterpret_cast<HDC>(wparam);
      HDC memory = ::CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(memory, background_);
      RECT client = {};
      ::GetClientRect(dialog, &client);
      ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      ::SelectObject(memory, old);
      ::DeleteDC(memory);
      ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    // Any change of position or size forces a rebuild, because the cached bitmap and the control
    // brushes depend on the client size and the control positions.
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lparam);
      if ((position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
        RebuildBackground(true);
      return FALSE;
    }
    // A theme change alters whether a control brush is made, so the background is rebuilt.
    case WM_THEMECHANGED:
      RebuildBackground(true);
      return FALSE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
      return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(
          ColorStatic(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam), false));
    default:
      return FALSE;
  }
}

// In a dialog, IDCANCEL also arrives from the Esc key.
void InstallerWindow::HandleMainCommand(int id, int code) {
  switch (id) {
    case IDCANCEL:
    case ids::kCancel:
      if (code == BN_CLICKED) ConfirmCancel();
      return;
    case ids::kOptions:
      if (code != BN_CLICKED) return;
      RecordNavigation("OPTIONS");
      SetPage(InstallerPage::OPTIONS);
      return;
    case ids::kAccept:
    case ids::kTryAgain:
    case ids::kUninstall:
      if (code != BN_CLICKED) return;
      // Accept, Try Again and Uninstall all reach OnAcceptClicked; only the recorded action
      // differs.
      RecordNavigation(id == ids::kAccept ? "ACCEPT" : id == ids::kTryAgain ? "RETRY" : "UNINSTALL");
      for (InstallerWindowDelegate& delegate : delegates_) delegate.OnAcceptClicked();
      return;
    case ids::kGetFullInstaller:
      if (code != BN_CLICKED) return;
      RecordNavigation("FULL_PACKAGE");
      for (InstallerWindowDelegate& delegate : delegates_) delegate.OnGetFullInstallerClicked();
      return;
    case ids::kBack:
      if (code != BN_CLICKED) return;
      RecordNavigation("BACK");
      SetPage(InstallerPage::WELCOME);
      return;
    // EM_SETSEL with a start of -1 removes any selection, so focusing the terms text does not
    // select all of it.
    case ids::kTermsText:
      if (code == EN_SETFOCUS)
        ::SendMessageW(GetControl(ids::kTermsText), EM_SETSEL, static_cast<WPARAM>(-1), 0);
      return;
    case ids::kMainInstallPath:
      if (code == CBN_SELCHANGE) {
        CountInPage("changed_install_path_from_main_screen");
        OnInstallPathChanged(GetControl(id), false);
      } else if (code == CBN_EDITCHANGE) {
        CountInPage("edited_install_path_from_main_screen");
        OnInstallPathChanged(GetControl(id), true);
      }
      return;
    case ids::kMainBrowse:
      if (code == BN_CLICKED) BrowseForFolder();
      return;
    case ids::kDeleteProfile: {
      if (code != BN_CLICKED) return;
      HWND check = GetControl(id);
      // When settings cannot change, RefreshControls resets the check mark to the DELETE_PROFILE
      // flag.
      if (settings_->changeable()) {
        CountInPage("changed_delete_profile");
        settings_->SetDeleteProfile(::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED);
      } else {
        RefreshControls();
      }
      InvalidateControlArea(check);
      return;
    }
    default:
      return;
  }
}

// Only the mouse button coming up on a link counts, so each click is handled once.
void InstallerWindow::HandleLinkNotification(const NMHDR* header) {
  if (!header || header->code != EN_LINK) return;
  const auto* link = reinterpret_cast<const ENLINK*>(header);
  if (link->msg != WM_LBUTTONUP) return;
  // Read bounded; a longer link never matches.
  OnLinkClicked(installer::ReadLinkText(header->hwndFrom, link->chrg));
}

// Every link click is recorded as TOS navigation, but only the "tos" link changes the page.
void InstallerWindow::OnLinkClicked(const std::wstring& link_text) {
  RecordNavigation("TOS");
  if (link_text == L"tos") SetPage(InstallerPage::TOS);
}

// Builds the background once, or again when forced: the button-face colour is filled and the
// background picture is drawn over the whole client rectangle. A client area of zero width or
// height keeps the old bitmap.
void InstallerWindow::RebuildBackground(bool force) {
  if (!dialog_ || (background_ && !force)) return;
  RECT client = {};
  ::GetClientRect(dialog_, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  HDC screen = ::GetDC(dialog_);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
  HDC memory = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::FillRect(memory, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  if (background_picture_) {
    BITMAP info = {};
    ::GetObjectW(background_picture_, sizeof(info), &info);
    HDC source = ::CreateCompatibleDC(screen);
    HGDIOBJ old_source = ::SelectObject(source, background_picture_);
    const RECT source_rect = {0, 0, info.bmWidth, info.bmHeight};
    installer::DrawAlphaBitmap(memory, client, source, source_rect);
    ::SelectObject(source, old_source);
    ::DeleteDC(source);
  }
  // Old brushes are dropped on every rebuild. A new one is made only with themes active and only
  // for the delete-profile checkbox when it sits in the main dialog, copied from the same spot of
  // the new background.
  brushes_.clear();
  if (IsAppThemed()) {
    HWND check = GetControl(ids::kDeleteProfile);
    if (check && ::GetParent(check) == dialog_) {
      const RECT rect = RectInParent(check);
      auto brush = std::make_unique<BackgroundBrush>();
      brush->bitmap = ::CreateCompatibleBitmap(screen, rect.right - rect.left, rect.bottom - rect.top);
      HDC piece = ::CreateCompatibleDC(screen);
      HGDIOBJ old_piece = ::SelectObject(piece, brush->bitmap);
      ::BitBlt(piece, 0, 0, rect.right - rect.left, rect.bottom - rect.top, memory, rect.left,
               rect.top, SRCCOPY);
      ::SelectObject(piece, old_piece);
      ::DeleteDC(piece);
      brush->brush = ::CreatePatternBrush(brush->bitmap);
      brushes_[check] = std::move(brush);
    }
  }
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ::ReleaseDC(dialog_, screen);
  // The new bitmap replaces the old one only after it has been fully drawn.
  if (background_) ::DeleteObject(background_);
  background_ = bitmap;
}

LRESULT CALLBACK InstallerWindow::PicturePaintProc(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam, UINT_PTR id, DWORD_PTR data) {
  // The subclass is removed when the control is destroyed, and the message still goes on to the
  // default procedure below.
  if (message == WM_NCDESTROY)
    installer::RemoveControlSubclass(window, &InstallerWindow::PicturePaintProc, id);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(window, &paint);
    // |data| is the InstallerWindow that LoadResources registered with the subclass.
    reinterpret_cast<InstallerWindow*>(data)->PaintPicture(window, dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  return installer::CallDefaultSubclassProc(window, message, wparam, lparam);
}

// Centres the main image. Example: a 200x150 client and a 100x50 image give the target
// (50,50)-(150,100). On the error page the badge's bottom-right corner sits kBadgeOffset beyond
// the image's, at (160,110).
void InstallerWindow::PaintPicture(HWND window, HDC dc) {
  if (!main_image_) return;
  RECT client = {};
  ::GetClientRect(window, &client);
  BITMAP image = {};
  ::GetObjectW(main_image_, sizeof(image), &image);
  const RECT target = {(client.right - image.bmWidth) / 2, (client.bottom - image.bmHeight) / 2,
                       (client.right - image.bmWidth) / 2 + image.bmWidth,
                       (client.bottom - image.bmHeight) / 2 + image.bmHeight};
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, main_image_);
  installer::DrawAlphaBitmap(dc, target, source, {0, 0, image.bmWidth, image.bmHeight});
  if (on_error_page_ && error_badge_) {
    BITMAP badge = {};
    ::GetObjectW(error_badge_, sizeof(badge), &badge);
    ::SelectObject(source, error_badge_);
    const RECT badge_rect = {target.right + kBadgeOffset - badge.bmWidth,
                             target.bottom + kBadgeOffset - badge.bmHeight,
                             target.right + kBadgeOffset, target.bottom + kBadgeOffset};
    installer::DrawAlphaBitmap(dc, badge_rect, source, {0, 0, badge.bmWidth, badge.bmHeight});
  }
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

// Switches to the progress page first. A marquee needs PBS_MARQUEE in the style before
// PBM_SETMARQUEE starts it. Otherwise the range is set, with |bottom| and |top| packed into 16
// bits each by MAKELPARAM, and the position resets to 0 with a step of 1.
void InstallerWindow::StartProgress(int bottom, int top, bool marquee) {
  SetPage(InstallerPage::PROGRESS);
  HWND bar = GetControl(ids::kProgressBar);
  if (!bar) return;
  if (marquee) {
    ::SetWindowLongPtrW(bar, GWL_STYLE, ::GetWindowLongPtrW(bar, GWL_STYLE) | PBS_MARQUEE);
    ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
    return;
  }
  ::SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(bottom, top));
  ::SendMessageW(bar, PBM_SETSTEP, 1, 0);
  ::SendMessageW(bar, PBM_SETPOS, 0, 0);
}

// Only ever moves the bar forward. Within kProgressJump of the target it steps one unit at a time;
// farther away it jumps. Example: at 20, a target of 25 takes 5 steps, while a target of 40 is set
// directly.
void InstallerWindow::SetProgress(int value) {
  HWND bar = GetControl(ids::kProgressBar);
  if (!bar) return;
  const int position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
  if (position + kProgressJump < value) {
    ::SendMessageW(bar, PBM_SETPOS, value, 0);
  } else if (position < value) {
    for (int i = position; i < value; ++i) ::SendMessageW(bar, PBM_STEPIT, 0, 0);
  }
}

// Fetching the download URL shares the downloading text. Every later phase shows uninstalling,
// installing for the user (display name, else login name), or plain installing.
void InstallerWindow::SetPhase(int phase) {
  std::wstring text;
  if (phase == kPhaseFetchingDownloadUrl || phase == kPhaseDownloading) {
    text = GetString(kStringDownloading);
  } else if (phase == kPhaseExtracting) {
    text = GetString(kStringExtracting);
  } else if (settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG)) {
    text = GetString(kStringUninstalling);
  } else if (settings_->GetMode() == Settings::Mode::CURRENT_USER) {
    std::wstring name;
    if (!GetUserDisplayName(&name) || name.empty()) GetUserLoginName(&name);
    text = rc_l10n::GetLocalizedStringWithArg(kStringInstallingForUser, name);
  } else {
    text = GetString(kStringInstalling);
  }
  HWND control = GetControl(ids::kProgressText);
  // An empty text leaves the previous one in place.
  if (control && !text.empty()) {
    ::SetWindowTextW(control, text.c_str());
    InvalidateControlArea(control);
  }
}

// The error text goes into the progress text control, which the error page also shows. Back, which
// leads to WELCOME, is hidden for run-immediately and uninstall runs.
void InstallerWindow::DisplayError(const std::wstring& text, bool offer_full_installer,
                                   const std::string& failure_reason) {
  SetPage(InstallerPage::ERROR_PAGE);
  if (HWND button = GetControl(ids::kGetFullInstaller))
    ::ShowWindow(button, offer_full_installer ? SW_SHOW : SW_HIDE);
  LOG(INFO) << "Displaying error: \"" << text << "\" and " << (offer_full_installer ? "" : "don't ")
            << "offer full package";
  if (run_immediately_ || settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG)) {
    if (HWND back = GetControl(ids::kBack)) ::ShowWindow(back, SW_HIDE);
  }
  if (HWND control = GetControl(ids::kProgressText)) {
    ::SetWindowTextW(control, text.c_str());
    InvalidateControlArea(control);
  }
  // Stored on the current page's stats entry, which after SetPage above is the error page's.
  page_stats_.SetString("failure_reason", failure_reason);
}

int InstallerWindow::ShowMessageBox(const std::wstring& text, UINT type) {
  // The relabelling hook is gone when this returns: whatever runs next may end the window.
  return installer::ShowMessageBoxWithLabels(dialog_, text, GetString(kStringCaption), type,
                                             installer::LocalizedMessageBoxLabels());
}

// The message box runs a nested loop, so a copy of alive_ is kept. If the window was destroyed
// meanwhile, none of its members are touched afterwards.
void InstallerWindow::ShowErrorMessageBox(const std::wstring& text) {
  const std::shared_ptr<bool> alive = alive_;
  ShowMessageBox(text, MB_OK | MB_ICONERROR);
  if (!*alive) return;
  page_stats_.SetString("error_displayed", base::WideToUTF8(text));
  for (InstallerWindowDelegate& delegate : delegates_) delegate.OnCancelClicked();
}

// Only a Yes answer, with the window still alive, records CANCEL and notifies the delegates.
void InstallerWindow::ConfirmCancel() {
  const int question = settings_->GetFlag(SettingsFlag::UNINSTALL_FLAG)
                           ? kStringConfirmCancelUninstall
                           : kStringConfirmCancel;
  const std::shared_ptr<bool> alive = alive_;
  if (ShowMessageBox(GetString(question), MB_YESNO | MB_ICONQUESTION) != IDYES || !*alive) return;
  RecordNavigation("CANCEL");
  for (InstallerWindowDelegate& delegate : delegates_) delegate.OnCancelClicked();
}

// Starts the browser at the options path combo's text; |start| stays alive for the whole modal
// call that reads it through lParam.
void InstallerWindow::BrowseForFolder() {
  HWND path_combo = GetControl(ids::kInstallPath);
  const std::wstring start = path_combo ? GetWindowTextOf(path_combo) : std::wstring();
  const std::wstring title = GetString(kStringBrowseTitle);
  BROWSEINFOW info = {};
  info.hwndOwner = dialog_;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  if (!start.empty()) {
    info.lpfn = &BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  }
  const std::shared_ptr<bool> alive = alive_;
  PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);
  // If the window was destroyed while the browser was open, only the returned ID list is freed.
  if (!*alive) {
    if (item) ::CoTaskMemFree(item);
    return;
  }
  if (!item) return;
  const std::wstring path = PathOfItem(item);
  ::CoTaskMemFree(item);
  // A folder with no usable path, or a missing options combo, changes nothing. Otherwise the
  // choice goes into the options combo and is handled like typed text, even when the browse
  // started on the main page.
  if (path.empty() || !path_combo) return;
  SetInstallPathText(path_combo, path);
  CountInPage("edited_install_path");
  OnInstallPathChanged(path_combo, true);
}
