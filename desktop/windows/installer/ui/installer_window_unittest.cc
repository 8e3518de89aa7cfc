// The installer window in this process, over the host's dialogs, strings and terms text but without
// its images (a host whose images are missing): what the driver of another process cannot reach,
// such as a link click (Wine's rich edit shows no links), the way the bar moves, and the options
// while the settings may not change.

#include "desktop/windows/installer/ui/installer_window.h"

#include <objbase.h>
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/path_service.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/registry_override.h"
#include "desktop/windows/installer/ui/common_controls.h"
#include "desktop/windows/installer/stats.h"
#include "desktop/windows/installer/status.h"
#include "gtest/gtest.h"
#include "tests/ui_driver/ui_driver.h"

namespace {

namespace ids = installer_controls;

constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);

class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    if (quit) quit.Run();
  }
  base::RepeatingClosure quit;
};

class RecordingDelegate : public InstallerWindowDelegate {
 public:
  void OnAcceptClicked() override { ++accepts; }
  void OnCancelClicked() override { ++cancels; }
  void OnGetFullInstallerClicked() override { ++full_installers; }
  int accepts = 0;
  int cancels = 0;
  int full_installers = 0;
};

// Counts how the bar is moved: one step at a time or set at once.
LRESULT CALLBACK CountBarMessages(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT_PTR /*id*/, DWORD_PTR data) {
  auto* counts = reinterpret_cast<std::pair<int, int>*>(data);
  if (message == PBM_STEPIT) ++counts->first;
  if (message == PBM_SETPOS) ++counts->second;
  return installer::CallDefaultSubclassProc(window, message, wparam, lparam);
}

class InstallerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    base::ThreadPoolInstance::Create("InstallerWindowTestPool");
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

    settings_ = std::make_unique<Settings>(false, false, false, temp_.GetPath().Append(L"Varnu"),
                                           false, 0, environment_);
    PathObserver observer;
    settings_->AddObserver(&observer);
    base::RunLoop run_loop;
    observer.quit = run_loop.QuitClosure();
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    settings_->RemoveObserver(&observer);

    std::unique_ptr<InstallerView> view = CreateInstallerWindow(settings_.get(), stats_.root(), false);
    ASSERT_TRUE(view);
    window_.reset(static_cast<InstallerWindow*>(view.release()));
    window_->AddDelegate(&delegate_);
    dialog_ = window_->GetHwnd();
  }

  void TearDown() override {
    window_.reset();
    settings_.reset();
    if (base::ThreadPoolInstance::Get()) {
      base::ThreadPoolInstance::Get()->Shutdown();
      base::RunLoop().RunUntilIdle();
      base::ThreadPoolInstance::Get()->JoinForTesting();
      base::ThreadPoolInstance::Set(nullptr);
    }
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    ::CoUninitialize();
  }

  void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    base::RunLoop().RunUntilIdle();
  }

  // A click on a link of the terms whose text is |text| (placed into the control for the purpose).
  void ClickLink(const std::wstring& text) {
    HWND terms = ::GetDlgItem(dialog_, ids::kTerms);
    const std::wstring content = L"Read the " + text + L" now.";
    ::SetWindowTextW(terms, content.c_str());
    ENLINK link = {};
    link.nmhdr.hwndFrom = terms;
    link.nmhdr.idFrom = ids::kTerms;
    link.nmhdr.code = EN_LINK;
    link.msg = WM_LBUTTONUP;
    link.chrg.cpMin = 9;
    link.chrg.cpMax = 9 + static_cast<LONG>(text.size());
    ::SendMessageW(dialog_, WM_NOTIFY, ids::kTerms, reinterpret_cast<LPARAM>(&link));
  }

  static std::string PageValue(const base::Value& page, const char* key) {
    const std::string* value = page.is_dict() ? page.GetDict().FindString(key) : nullptr;
    return value ? *value : "<none>";
  }

  base::Value::List PageSequence() {
    const base::Value::Dict all = stats_.ToDict();
    const base::Value::List* pages = all.FindListByDottedPath("ui.page_sequence");
    return pages ? pages->Clone() : base::Value::List();
  }

  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::UI};
  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_;
  SettingsEnvironment environment_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  StatsTree stats_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<InstallerWindow> window_;
  RecordingDelegate delegate_;
  HWND dialog_ = nullptr;
};

// The terms page is reached through the "tos" link only; another link is only recorded. The page
// shows the host's terms text with Windows line ends.
TEST_F(InstallerWindowTest, OnlyTheTermsLinkOpensTheTermsPage) {
  ASSERT_EQ(InstallerPage::WELCOME, window_->current_page());
  ClickLink(L"privacy");
  EXPECT_EQ(InstallerPage::WELCOME, window_->current_page());
  // A link that only begins like it.
  ClickLink(L"tos" + std::wstring(300, L's'));
  EXPECT_EQ(InstallerPage::WELCOME, window_->current_page());
  ClickLink(L"tos");
  EXPECT_EQ(InstallerPage::TOS, window_->current_page());
  EXPECT_TRUE(ui_driver::IsVisible(dialog_, ids::kTermsText));
  EXPECT_TRUE(ui_driver::IsVisible(dialog_, ids::kBack));
  EXPECT_TRUE(ui_driver::IsVisible(dialog_, ids::kAccept));
  EXPECT_FALSE(ui_driver::IsVisible(dialog_, ids::kPicture));
  EXPECT_FALSE(ui_driver::IsVisible(dialog_, ids::kTerms));
  const std::wstring terms = ui_driver::Text(dialog_, ids::kTermsText);
  EXPECT_FALSE(terms.empty());
  EXPECT_NE(std::wstring::npos, terms.find(L"\r\n"));
  EXPECT_EQ(std::wstring::npos, terms.find(L"\n\n")) << "every line end is CR LF";

  Pump();
  const ui_driver::Image image = ui_driver::CaptureWindow(dialog_);
  base::FilePath exe_dir;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  const base::FilePath output = exe_dir.DirName().Append(L"test_output\\installer_window");
  ASSERT_TRUE(base::CreateDirectory(output));
  EXPECT_TRUE(ui_driver::SavePng(image, output.Append(L"terms.png").value()));

  const base::Value::List pages = PageSequence();
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ("WELCOME", PageValue(pages[0], "page_type"));
  EXPECT_EQ("TOS", PageValue(pages[0], "navigation_action"));
  EXPECT_EQ("TOS", PageValue(pages[1], "page_type"));
}

// The bar jumps to a value more than ten units ahead, steps one unit at a time otherwise, and never
// goes back.
TEST_F(InstallerWindowTest, TheBarJumpsOrStepsAndNeverGoesBack) {
  window_->StartProgress(0, 1303, false);
  EXPECT_EQ(InstallerPage::PROGRESS, window_->current_page());
  HWND bar = ::GetDlgItem(dialog_, ids::kProgressBar);
  std::pair<int, int> counts;  // steps, positions set
  ASSERT_TRUE(installer::SetControlSubclass(bar, &CountBarMessages, 1,
                                            reinterpret_cast<DWORD_PTR>(&counts)));
  const struct {
    int value;
    int position;
    int steps;
    int sets;
  } kMoves[] = {
      {5, 5, 5, 0},        // within ten: five steps
      {15, 15, 10, 0},     // exactly ten ahead: still steps
      {501, 501, 0, 1},    // far ahead: set at once
      {400, 501, 0, 0},    // lower: unchanged
      {1303, 1303, 0, 1},
  };
  for (const auto& move : kMoves) {
    SCOPED_TRACE(move.value);
    counts = {0, 0};
    window_->SetProgress(move.value);
    EXPECT_EQ(move.position, ui_driver::Progress(dialog_, ids::kProgressBar).position);
    EXPECT_EQ(move.steps, counts.first);
    EXPECT_EQ(move.sets, counts.second);
  }
  installer::RemoveControlSubclass(bar, &CountBarMessages, 1);
}

// While an installation runs the settings cannot change: the options page shows them again instead
// of taking the user's change. Before, each change reaches the settings.
TEST_F(InstallerWindowTest, OptionsChangeTheSettingsOnlyWhileTheyMayChange) {
  window_->SetPage(InstallerPage::OPTIONS);
  HWND options = window_->options_dialog();
  ASSERT_TRUE(::IsWindowVisible(options));
  for (bool changeable : {false, true}) {
    SCOPED_TRACE(changeable);
    if (!changeable) settings_->SetUnchangeable();
    else settings_->SetChangeable();
    const bool import_before = settings_->GetFlag(SettingsFlag::IMPORT_BROWSER_DATA);
    ::SendMessageW(::GetDlgItem(options, ids::kImportData), BM_CLICK, 0, 0);
    EXPECT_EQ(changeable ? !import_before : import_before,
              settings_->GetFlag(SettingsFlag::IMPORT_BROWSER_DATA));
    EXPECT_EQ(settings_->GetFlag(SettingsFlag::IMPORT_BROWSER_DATA),
              ui_driver::CheckState(dialog_, ids::kImportData) == BST_CHECKED);

    const bool stats_before = settings_->GetFlag(SettingsFlag::ENABLE_INSTALLER_STATS);
    ::SendMessageW(::GetDlgItem(options, ids::kShareStats), BM_CLICK, 0, 0);
    EXPECT_EQ(changeable ? !stats_before : stats_before,
              settings_->GetFlag(SettingsFlag::ENABLE_INSTALLER_STATS));
    EXPECT_EQ(settings_->GetFlag(SettingsFlag::ENABLE_VARNU_STATS),
              settings_->GetFlag(SettingsFlag::ENABLE_INSTALLER_STATS));

    ASSERT_EQ(Settings::Mode::ALL_USERS, settings_->GetMode());
    ASSERT_TRUE(ui_driver::SelectComboItem(dialog_, ids::kInstallMode, 1));
    Pump();
    EXPECT_EQ(changeable ? Settings::Mode::CURRENT_USER : Settings::Mode::ALL_USERS,
              settings_->GetMode());
    EXPECT_EQ(changeable ? 1 : 0, ui_driver::ComboSelection(dialog_, ids::kInstallMode));
    if (changeable) settings_->SetMode(Settings::Mode::ALL_USERS);

    // A folder typed while the settings cannot change: the box shows the settings' folder again.
    if (!changeable) {
      const base::FilePath folder = settings_->GetStatus().install_folder();
      ASSERT_TRUE(ui_driver::TypeComboText(dialog_, ids::kInstallPath,
                                           temp_.GetPath().Append(L"Elsewhere").value()));
      Pump();
      EXPECT_FALSE(settings_->status_pending());
      EXPECT_EQ(folder, settings_->GetStatus().install_folder());
      EXPECT_EQ(folder.value(), ui_driver::ComboEditText(dialog_, ids::kInstallPath));
    }

    // The language box shows the settings' language again when the choice is not taken.
    const std::wstring language_before = settings_->language();
    const int shown_before = ui_driver::ComboSelection(dialog_, ids::kLanguage);
    const int entries = static_cast<int>(ui_driver::ComboItems(dialog_, ids::kLanguage).size());
    ASSERT_GE(entries, 2);
    const int other = (shown_before + 1) % entries;
    ASSERT_TRUE(ui_driver::SelectComboItem(dialog_, ids::kLanguage, other));
    Pump();
    EXPECT_EQ(changeable, settings_->language() != language_before);
    EXPECT_EQ(changeable ? other : shown_before, ui_driver::ComboSelection(dialog_, ids::kLanguage));
    if (changeable) settings_->SetLanguage(language_before);
  }
  const base::Value::List pages = PageSequence();
  ASSERT_FALSE(pages.empty());
  // A check box counts only a change that was taken; the mode counts every try.
  EXPECT_EQ(1, pages.back().GetDict().FindInt("changed_import_data").value_or(0));
  EXPECT_EQ(2, pages.back().GetDict().FindInt("changed_install_mode").value_or(0));
  EXPECT_EQ(2, pages.back().GetDict().FindInt("changed_language").value_or(0));
}

// The user types a folder and, before the window has heard back about it, changes another option:
// the page is drawn again then, and the field keeps the typed text (never the folder of the last
// answer), whose answer is the one taken.
TEST_F(InstallerWindowTest, AnOptionChangedBeforeTheTypedFolderIsAnsweredKeepsTheTypedText) {
  window_->SetPage(InstallerPage::OPTIONS);
  HWND options = window_->options_dialog();
  ASSERT_TRUE(::IsWindowVisible(options));
  HWND combo = ::GetDlgItem(options, ids::kInstallPath);
  HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr);
  ASSERT_TRUE(edit);
  const base::FilePath before = settings_->GetStatus().install_folder();
  const std::wstring typed = temp_.GetPath().Append(L"Typed Varnu").value();
  ASSERT_NE(before.value(), typed);
  // Sent, not posted: nothing else runs before the other option changes.
  ::SetWindowTextW(edit, typed.c_str());
  ::SendMessageW(options, WM_COMMAND, MAKEWPARAM(ids::kInstallPath, CBN_EDITCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  ASSERT_TRUE(settings_->status_pending());
  ::SendMessageW(::GetDlgItem(options, ids::kShareStats), BM_CLICK, 0, 0);
  ASSERT_TRUE(settings_->status_pending());
  EXPECT_EQ(typed, ui_driver::ComboEditText(options, ids::kInstallPath));
  const int caret = static_cast<int>(typed.size());
  ::SendMessageW(edit, EM_SETSEL, caret, caret);
  ::SendMessageW(::GetDlgItem(options, ids::kImportData), BM_CLICK, 0, 0);
  EXPECT_EQ(typed, ui_driver::ComboEditText(options, ids::kInstallPath));
  EXPECT_EQ((ui_driver::TextSelection{caret, caret}),
            ui_driver::EditSelection(options, ids::kInstallPath));

  ASSERT_TRUE(ui_driver::WaitFor([&] {
    Pump();
    return !settings_->status_pending();
  }));
  EXPECT_EQ(base::FilePath(typed), settings_->GetStatus().install_folder());
  EXPECT_EQ(typed, ui_driver::ComboEditText(options, ids::kInstallPath));
}

// A host without its images still shows every page, the error page with its badge included.
TEST_F(InstallerWindowTest, AHostWithoutImagesShowsItsPages) {
  window_->StartProgress(0, 1303, false);
  window_->DisplayError(L"Something failed.", true, "failure");
  Pump();
  ::RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(InstallerPage::ERROR_PAGE, window_->current_page());
  EXPECT_TRUE(ui_driver::IsVisible(dialog_, ids::kPicture));
  EXPECT_TRUE(ui_driver::IsVisible(dialog_, ids::kGetFullInstaller));
  EXPECT_EQ(L"Something failed.", ui_driver::Text(dialog_, ids::kProgressText));
  ::SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(ids::kTryAgain, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog_, ids::kTryAgain)));
  ::SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(ids::kGetFullInstaller, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog_, ids::kGetFullInstaller)));
  EXPECT_EQ(1, delegate_.accepts);
  EXPECT_EQ(1, delegate_.full_installers);
  const base::Value::List pages = PageSequence();
  ASSERT_EQ(3u, pages.size());
  EXPECT_EQ("failure", PageValue(pages[2], "failure_reason"));
  EXPECT_EQ("FULL_PACKAGE", PageValue(pages[2], "navigation_action"));
}

// The owner may end the window from a task that runs while one of its message boxes is open (the
// installation ended meanwhile): the box's answer then reaches nobody, and nothing of the window is
// used after it.
TEST_F(InstallerWindowTest, AWindowEndedWhileItsBoxIsOpenIsNotTouchedAfterwards) {
  const struct {
    const char* name;
    void (*show)(InstallerWindow*);
    int button;
  } kCases[] = {
      {"error box", [](InstallerWindow* w) { w->ShowErrorMessageBox(L"Something failed."); }, IDOK},
      {"cancel question", [](InstallerWindow* w) { w->ConfirmCancel(); }, IDYES},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!window_) {
      std::unique_ptr<InstallerView> view =
          CreateInstallerWindow(settings_.get(), stats_.root(), false);
      ASSERT_TRUE(view);
      window_.reset(static_cast<InstallerWindow*>(view.release()));
      window_->AddDelegate(&delegate_);
      dialog_ = window_->GetHwnd();
    }
    const DWORD process_id = ::GetCurrentProcessId();
    const HWND dialog = dialog_;
    const int button = c.button;
    std::thread answer([&] {
      const HWND box = ui_driver::WaitForMessageBox(process_id, dialog);
      if (!box) return;
      // The answer, and the window's end, both from the UI loop running inside the box.
      executor_.task_runner()->PostTask(
          FROM_HERE, base::BindOnce(
                         [](HWND box, int button, std::unique_ptr<InstallerWindow>* window) {
                           ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                          reinterpret_cast<LPARAM>(::GetDlgItem(box, button)));
                           window->reset();
                         },
                         box, button, &window_));
    });
    // As in the installer, the box is shown from a task of the UI loop.
    base::RunLoop run_loop;
    executor_.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(
                       [](void (*show)(InstallerWindow*), InstallerWindow* window,
                          base::RepeatingClosure quit) {
                         show(window);
                         quit.Run();
                       },
                       c.show, window_.get(), run_loop.QuitClosure()));
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
    answer.join();
    EXPECT_FALSE(window_);
    EXPECT_FALSE(::IsWindow(dialog));
    EXPECT_EQ(0, delegate_.cancels);
  }
}

}  // namespace
