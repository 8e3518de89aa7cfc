// Every page of the installer window in every language of a host, over that host's own resources
// (this binary carries them as its own, as the host program does; one binary per edition): no shown
// control covers another, and no text is cut off.

#include <objbase.h>
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/scoped_temp_dir.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/registry_override.h"
#include "desktop/windows/installer/stats.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/ui/installer_window.h"
#include "desktop/windows/rc_l10n_handler/available_languages.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace {

namespace ids = installer_controls;

constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);
// What a push button's frame and a drop-down's frame take of their width, in pixels, besides the
// text (and the arrow button).
constexpr int kButtonFrame = 8;
constexpr int kComboFrame = 8;
// The gap between a check box's box and its text.
constexpr int kCheckGap = 6;

class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    if (quit) quit.Run();
  }
  base::RepeatingClosure quit;
};

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return std::wstring();
  std::wstring text(length + 1, L'\0');
  text.resize(std::max(0, ::GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

// The size of |text| in the control's own font; |width| > 0 wraps it at words within that width.
SIZE TextSize(HWND control, const std::wstring& text, int width) {
  HDC dc = ::GetDC(control);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(SYSTEM_FONT));
  RECT rect = {0, 0, width > 0 ? width : 0, 0};
  const UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS |
                      (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The lowest pixel row that the text of a rich edit reaches, in its client area.
int RichEditTextBottom(HWND edit) {
  GETTEXTLENGTHEX length_query = {GTL_NUMCHARS, 1200};
  const LRESULT length =
      ::SendMessageW(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length_query), 0);
  if (length <= 0) return 0;
  POINTL last = {};
  ::SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), length - 1);
  ::SendMessageW(edit, EM_SETSEL, length - 1, length);
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  ::SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  ::SendMessageW(edit, EM_SETSEL, 0, 0);
  HDC dc = ::GetDC(edit);
  const int height = ::MulDiv(format.yHeight, ::GetDeviceCaps(dc, LOGPIXELSY), 1440);
  ::ReleaseDC(edit, dc);
  return last.y + height;
}

// Whether the control shows its whole text; |why| tells what is cut off.
bool ShowsWholeText(HWND control, std::string* why) {
  RECT client;
  ::GetClientRect(control, &client);
  const int width = client.right, height = client.bottom;
  const std::wstring window_class = ClassOf(control);
  const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
  const std::wstring text = TextOf(control);
  auto fail = [&](const std::wstring& what, SIZE needed) {
    *why = base::WideToUTF8(what) + " needs " + std::to_string(needed.cx) + "x" +
           std::to_string(needed.cy) + " in " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  };
  if (_wcsicmp(window_class.c_str(), L"Button") == 0) {
    if (text.empty()) return true;
    const LONG_PTR type = style & BS_TYPEMASK;
    const SIZE size = TextSize(control, text, 0);
    int frame = kButtonFrame;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX)
      frame = ::GetSystemMetrics(SM_CXMENUCHECK) + kCheckGap;
    if (size.cx + frame > width || size.cy > height) return fail(text, size);
    return true;
  }
  if (_wcsicmp(window_class.c_str(), L"Static") == 0) {
    if (text.empty()) return true;
    const SIZE size = TextSize(control, text, width);
    if (size.cx > width || size.cy > height) return fail(text, size);
    return true;
  }
  if (_wcsicmp(window_class.c_str(), L"ComboBox") == 0) {
    // A list to choose from shows the chosen entry whole; a field to type in scrolls.
    if ((style & 3) != CBS_DROPDOWNLIST) return true;
    const LRESULT count = ::SendMessageW(control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      const LRESULT length = ::SendMessageW(control, CB_GETLBTEXTLEN, i, 0);
      std::wstring entry(std::max<LRESULT>(length, 0) + 1, L'\0');
      ::SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
      entry.resize(std::max<LRESULT>(length, 0));
      const SIZE size = TextSize(control, entry, 0);
      if (size.cx + ::GetSystemMetrics(SM_CXVSCROLL) + kComboFrame > width) return fail(entry, size);
    }
    return true;
  }
  if (_wcsicmp(window_class.c_str(), L"RICHEDIT50W") == 0) {
    const int bottom = RichEditTextBottom(control);
    if (bottom > height) return fail(text, SIZE{width, bottom});
    return true;
  }
  // Edit fields and the progress bar scroll or show no text.
  return true;
}

struct ShownControl {
  int id;
  HWND window;
  RECT rect;  // in the main dialog's client coordinates
};

std::vector<ShownControl> ShownControls(HWND dialog, HWND options) {
  std::vector<ShownControl> shown;
  auto add_children = [&](HWND parent) {
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (child == options || !::IsWindowVisible(child)) continue;
      RECT rect;
      ::GetWindowRect(child, &rect);
      ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
      shown.push_back({::GetDlgCtrlID(child), child, rect});
    }
  };
  add_children(dialog);
  if (options && ::IsWindowVisible(options)) add_children(options);
  return shown;
}

// The page as it shows now: no two shown controls overlap, each shows its whole text.
void ExpectPageFits(HWND dialog, HWND options, const std::string& where) {
  SCOPED_TRACE(where);
  const std::vector<ShownControl> shown = ShownControls(dialog, options);
  EXPECT_FALSE(shown.empty());
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      RECT overlap;
      EXPECT_FALSE(::IntersectRect(&overlap, &shown[i].rect, &shown[j].rect))
          << shown[i].id << " and " << shown[j].id << " overlap";
    }
    std::string why;
    EXPECT_TRUE(ShowsWholeText(shown[i].window, &why)) << shown[i].id << " cuts off its text: " << why;
  }
}

class InstallerWindowLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::ThreadPoolInstance::Create("InstallerWindowLayoutTestPool");
    base::ThreadPoolInstance::Get()->Start(2);
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    if (!base::CommandLine::InitializedForCurrentProcess()) base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"installer.exe");
    environment_.is_user_admin = [](bool) { return true; };
    environment_.get_user_program_files = [this](base::FilePath* folder) {
      *folder = temp_.GetPath().Append(L"UserPrograms");
      return true;
    };
    environment_.get_own_installation_folder = [this] { return temp_.GetPath(); };
    environment_.drive_probe.get_logical_drives = [] { return DWORD{0}; };
    environment_.drive_probe.get_drive_type = [](const std::wstring&) {
      return static_cast<UINT>(DRIVE_FIXED);
    };
    environment_.drive_probe.has_medium = [](wchar_t) { return true; };
    environment_.draw_percent = [] { return 50; };
    languages_ = rc_l10n::GetAvailableLanguages();
    languages_.erase(std::remove(languages_.begin(), languages_.end(), std::wstring()),
                     languages_.end());
    ASSERT_GE(languages_.size(), 3u);
  }

  void TearDown() override {
    window_.reset();
    settings_.reset();
    base::ThreadPoolInstance::Get()->Shutdown();
    base::RunLoop().RunUntilIdle();
    base::ThreadPoolInstance::Get()->JoinForTesting();
    base::ThreadPoolInstance::Set(nullptr);
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    ::CoUninitialize();
  }

  // The window of an installation or an uninstallation, once the install folder's status is in.
  void CreateWindowFor(bool uninstall) {
    settings_ = std::make_unique<Settings>(uninstall, false, false,
                                           temp_.GetPath().Append(L"Varnu"), false, 0, environment_);
    PathObserver observer;
    settings_->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings_->RemoveObserver(&observer);
    std::unique_ptr<InstallerView> view =
        CreateInstallerWindow(settings_.get(), stats_.root(), false);
    ASSERT_TRUE(view);
    window_.reset(static_cast<InstallerWindow*>(view.release()));
    dialog_ = window_->GetHwnd();
  }

  // Switches the window to |language| as the options page does.
  void UseLanguage(const std::wstring& language) {
    settings_->SetLanguage(language);
    window_->RefreshControls();
    Pump();
  }

  void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  void Check(const std::wstring& language, const std::string& page) {
    Pump();
    ExpectPageFits(dialog_, window_->options_dialog(), base::WideToUTF8(language) + " " + page);
  }

  // The texts that the error page may show, in the language the window uses.
  static std::vector<std::wstring> ErrorTexts() {
    std::vector<std::wstring> texts;
    for (unsigned id = 37053; id <= 37063; ++id) {
      texts.push_back(rc_l10n::GetLocalizedStringWithArg(id, L"C:\\Programs\\Varnu\\launcher.exe"));
    }
    return texts;
  }

  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::UI};
  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_;
  SettingsEnvironment environment_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  StatsTree stats_;
  std::vector<std::wstring> languages_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<InstallerWindow> window_;
  HWND dialog_ = nullptr;
};

TEST_F(InstallerWindowLayoutTest, EveryInstallationPageFitsInEveryLanguage) {
  CreateWindowFor(false);
  ASSERT_TRUE(dialog_);
  for (const std::wstring& language : languages_) {
    UseLanguage(language);
    window_->SetPage(InstallerPage::WELCOME);
    Check(language, "welcome");
    window_->SetPage(InstallerPage::TOS);
    Check(language, "terms");
    window_->SetPage(InstallerPage::OPTIONS);
    Check(language, "options");
    window_->StartProgress(0, 100, false);
    for (int phase = 0; phase < 4; ++phase) {
      window_->SetPhase(phase);
      Check(language, "progress, phase " + std::to_string(phase));
    }
    // With Get Full Installer, the error page shows all it can.
    for (const std::wstring& text : ErrorTexts()) {
      window_->DisplayError(text, true, "layout");
      Check(language, "error: " + base::WideToUTF8(text));
    }
  }
}

TEST_F(InstallerWindowLayoutTest, EveryUninstallationPageFitsInEveryLanguage) {
  CreateWindowFor(true);
  ASSERT_TRUE(dialog_);
  for (const std::wstring& language : languages_) {
    UseLanguage(language);
    window_->SetPage(InstallerPage::UNINSTALL);
    // The page offers to delete the user data where the installation allows it.
    ::ShowWindow(window_->GetControl(ids::kDeleteProfile), SW_SHOW);
    Check(language, "uninstall");
    window_->StartProgress(0, 100, false);
    window_->SetPhase(3);
    Check(language, "progress");
    for (const std::wstring& text : ErrorTexts()) {
      window_->DisplayError(text, false, "layout");
      Check(language, "error: " + base::WideToUTF8(text));
    }
  }
}

}  // namespace
