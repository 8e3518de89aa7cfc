// The installer window's resources that each edition's host program carries: the dialogs with the
// controls the engine looks up by id, the images, the icon, the terms text, the manifest, and the
// string tables of every listed language.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/win/resource_util.h"
#include "desktop/windows/rc_l10n_handler/available_languages.h"
#include "desktop/windows/rc_l10n_handler/language_names.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

const char* const kEditions[] = {"varnu", "quietbay"};

// An executable loaded for its resources only.
class ScopedDataModule {
 public:
  explicit ScopedDataModule(const base::FilePath& path)
      : module_(LoadLibraryExW(path.value().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ScopedDataModule(const ScopedDataModule&) = delete;
  ScopedDataModule& operator=(const ScopedDataModule&) = delete;
  ~ScopedDataModule() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

std::string ResourceBytes(HMODULE module, int id, const wchar_t* type) {
  std::string bytes;
  if (!base::win::GetResourceAsString(module, id, type, &bytes)) return std::string();
  return bytes;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A dialog of the host created hidden from its template, destroyed at the end.
class ScopedTemplateDialog {
 public:
  ScopedTemplateDialog(HMODULE module, int id, HWND parent)
      : dialog_(CreateDialogParamW(module, MAKEINTRESOURCEW(id), parent, &NoDialogProc, 0)) {}
  ScopedTemplateDialog(const ScopedTemplateDialog&) = delete;
  ScopedTemplateDialog& operator=(const ScopedTemplateDialog&) = delete;
  ~ScopedTemplateDialog() {
    if (dialog_) DestroyWindow(dialog_);
  }
  HWND get() const { return dialog_; }

 private:
  HWND dialog_;
};

struct ControlCase {
  int id;
  const wchar_t* window_class;
  // Style bits the engine relies on (0: none beyond the class).
  DWORD style;
  DWORD style_mask;
};

void ExpectControls(HWND dialog, const std::vector<ControlCase>& cases, const char* where) {
  for (const ControlCase& c : cases) {
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_TRUE(control) << where << " " << c.id;
    EXPECT_EQ(0, _wcsicmp(c.window_class, ClassOf(control).c_str()))
        << where << " " << c.id << " is " << ClassOf(control);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    EXPECT_EQ(c.style, style & c.style_mask) << where << " " << c.id << std::hex << " style " << style;
  }
}

TEST(HostUiResourcesTest, DialogsHoldEveryControlTheWindowLooksUp) {
  // The rich edits of the templates are of the class that this library registers.
  ASSERT_TRUE(LoadLibraryW(L"msftedit.dll"));
  INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);

  constexpr DWORD kButtonType = BS_TYPEMASK;
  const std::vector<ControlCase> kMain = {
      {1000, L"Static", 0, 0},
      {1001, L"Button", BS_PUSHBUTTON, kButtonType},
      {1002, L"Button", BS_PUSHBUTTON, kButtonType},
      {1003, L"Button", BS_DEFPUSHBUTTON, kButtonType},
      {1004, L"Button", BS_PUSHBUTTON, kButtonType},
      {1005, L"Button", BS_PUSHBUTTON, kButtonType},
      {1006, L"Button", BS_PUSHBUTTON, kButtonType},
      {1007, L"RICHEDIT50W", ES_READONLY | ES_MULTILINE, ES_READONLY | ES_MULTILINE},
      {1008, L"RICHEDIT50W", ES_READONLY | ES_MULTILINE, ES_READONLY | ES_MULTILINE},
      {1009, L"Static", 0, 0},
      {1010, L"Static", 0, 0},
      {1011, L"Static", 0, 0},
      {1012, L"Edit", ES_READONLY | ES_MULTILINE, ES_READONLY | ES_MULTILINE},
      {1013, L"Button", BS_PUSHBUTTON, kButtonType},
      {1025, PROGRESS_CLASSW, 0, 0},
      {1028, L"Static", 0, 0},
      {1029, L"Static", 0, 0},
      {1030, L"Button", BS_AUTOCHECKBOX, kButtonType},
      {1038, L"Static", 0, 0},
  };
  const std::vector<ControlCase> kOptions = {
      {1014, L"ComboBox", CBS_DROPDOWNLIST, 3},
      {1015, L"ComboBox", CBS_DROPDOWNLIST, 3},
      // The install path can be typed as well as chosen.
      {1016, L"ComboBox", CBS_DROPDOWN, 3},
      {1018, L"Button", BS_PUSHBUTTON, kButtonType},
      {1022, L"Button", BS_AUTOCHECKBOX, kButtonType},
      {1023, L"Button", BS_AUTOCHECKBOX, kButtonType},
      {1024, L"Button", BS_AUTOCHECKBOX, kButtonType},
      {1027, L"Static", 0, 0},
      {1031, L"Static", 0, 0},
      {1032, L"Static", 0, 0},
      {1033, L"Static", 0, 0},
  };
  const std::vector<ControlCase> kMessageBox = {
      {1035, L"RICHEDIT50W", ES_READONLY | ES_MULTILINE, ES_READONLY | ES_MULTILINE},
      {1036, L"Button", BS_DEFPUSHBUTTON, kButtonType},
      {1037, L"Button", BS_PUSHBUTTON, kButtonType},
  };

  for (const char* edition : kEditions) {
    SCOPED_TRACE(edition);
    ScopedDataModule host(scenario::EditionDir(edition).Append(L"installer.exe"));
    ASSERT_TRUE(host.get());

    ScopedTemplateDialog main(host.get(), 101, nullptr);
    ASSERT_TRUE(main.get()) << GetLastError();
    // Shown by the window once its texts are in place, not by the template.
    EXPECT_FALSE(GetWindowLongPtrW(main.get(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongPtrW(main.get(), GWL_STYLE) & WS_CAPTION);
    ExpectControls(main.get(), kMain, "101");

    ScopedTemplateDialog options(host.get(), 138, main.get());
    ASSERT_TRUE(options.get()) << GetLastError();
    const LONG_PTR options_style = GetWindowLongPtrW(options.get(), GWL_STYLE);
    EXPECT_TRUE(options_style & WS_CHILD);
    EXPECT_FALSE(options_style & WS_VISIBLE) << "shown on the options page only";
    ExpectControls(options.get(), kOptions, "138");
    // The options page lies inside the main dialog, above the buttons.
    RECT main_client, options_rect, button_rect;
    GetClientRect(main.get(), &main_client);
    GetWindowRect(options.get(), &options_rect);
    MapWindowPoints(nullptr, main.get(), reinterpret_cast<POINT*>(&options_rect), 2);
    GetWindowRect(GetDlgItem(main.get(), 1003), &button_rect);
    MapWindowPoints(nullptr, main.get(), reinterpret_cast<POINT*>(&button_rect), 2);
    EXPECT_LE(options_rect.right, main_client.right);
    EXPECT_LE(options_rect.bottom, button_rect.top);

    ScopedTemplateDialog box(host.get(), 102, nullptr);
    ASSERT_TRUE(box.get()) << GetLastError();
    ExpectControls(box.get(), kMessageBox, "102");
  }
}

// Each page shows its own controls of the main dialog (and, on the options page, the options page
// inside it): none of them may cover another.
TEST(HostUiResourcesTest, ControlsOfAPageDoNotOverlap) {
  ASSERT_TRUE(LoadLibraryW(L"msftedit.dll"));
  const struct {
    const char* page;
    std::vector<int> main_controls;
    bool options_page;
  } kPages[] = {
      {"welcome", {1000, 1007, 1008, 1001, 1003}, false},
      {"uninstall", {1000, 1002, 1006, 1030, 1029}, false},
      {"terms", {1012, 1013, 1003}, false},
      {"options", {1013, 1003}, true},
      {"progress", {1000, 1009, 1011, 1025}, false},
      {"install error", {1000, 1013, 1011, 1010, 1005, 1004}, false},
      {"uninstall error", {1000, 1011, 1038, 1005}, false},
  };
  for (const char* edition : kEditions) {
    ScopedDataModule host(scenario::EditionDir(edition).Append(L"installer.exe"));
    ASSERT_TRUE(host.get());
    ScopedTemplateDialog main(host.get(), 101, nullptr);
    ScopedTemplateDialog options(host.get(), 138, main.get());
    ASSERT_TRUE(main.get() && options.get());
    for (const auto& page : kPages) {
      SCOPED_TRACE(testing::Message() << edition << " " << page.page);
      std::vector<std::pair<int, RECT>> shown;
      auto add = [&shown, &main](HWND control, int id) {
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, main.get(), reinterpret_cast<POINT*>(&rect), 2);
        shown.emplace_back(id, rect);
      };
      for (int id : page.main_controls) add(GetDlgItem(main.get(), id), id);
      if (page.options_page) {
        for (HWND child = GetWindow(options.get(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          if (GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) add(child, GetDlgCtrlID(child));
        }
      }
      for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
          RECT overlap;
          EXPECT_FALSE(IntersectRect(&overlap, &shown[i].second, &shown[j].second))
              << shown[i].first << " and " << shown[j].first;
        }
      }
    }
  }
}

TEST(HostUiResourcesTest, ImagesIconTermsAndManifest) {
  for (const char* edition : kEditions) {
    SCOPED_TRACE(edition);
    ScopedDataModule host(scenario::EditionDir(edition).Append(L"installer.exe"));
    ASSERT_TRUE(host.get());

    const std::string jpeg = ResourceBytes(host.get(), 139, L"JPG");
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(std::string("\xFF\xD8\xFF", 3), jpeg.substr(0, 3));
    EXPECT_EQ(std::string("\xFF\xD9", 2), jpeg.substr(jpeg.size() - 2));
    for (int id : {140, 141}) {
      const std::string png = ResourceBytes(host.get(), id, L"PNG");
      EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8)) << id;
    }

    // Icon group 1, with a 16- and a 32-pixel image for the small and the big icon.
    for (int size : {16, 32}) {
      HICON icon = static_cast<HICON>(
          LoadImageW(host.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
      ASSERT_TRUE(icon) << size;
      ICONINFO info = {};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP bitmap = {};
      GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
      EXPECT_EQ(size, bitmap.bmWidth);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }

    // The terms are UTF-8 text with "\n" line ends (the window turns them into "\r\n") and name
    // the product.
    const std::string terms = ResourceBytes(host.get(), 142, L"TXT");
    EXPECT_NE(std::string::npos, terms.find(edition == std::string("varnu") ? "Varnu" : "Zorvi Quietbay"));
    EXPECT_EQ(std::string::npos, terms.find('\r'));
    EXPECT_EQ(std::string::npos, terms.find('@'));

    const std::string manifest =
        ResourceBytes(host.get(), 1, MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "level=\"asInvoker\"",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
      EXPECT_NE(std::string::npos, manifest.find(part)) << part;
    }
  }
}

TEST(HostUiResourcesTest, EveryLanguageHasItsOwnNameAndTheTermsLink) {
  const std::vector<std::wstring> kLanguages = {
      L"be", L"bg", L"bn", L"ca", L"cs", L"da", L"de", L"el", L"en-GB", L"en", L"es-419", L"es",
      L"fi", L"fil", L"fr-CA", L"fr", L"hi", L"hr", L"hu", L"id", L"it", L"ja", L"ko", L"lt",
      L"lv", L"ms", L"nb", L"nl", L"pl", L"pt-BR", L"pt-PT", L"ro", L"ru", L"sk", L"sr", L"sv",
      L"sw", L"ta", L"te", L"th", L"tr", L"uk", L"vi", L"zh-CN", L"zh-TW"};
  for (const char* edition : kEditions) {
    SCOPED_TRACE(edition);
    ScopedDataModule host(scenario::EditionDir(edition).Append(L"installer.exe"));
    ASSERT_TRUE(host.get());
    // The list's last line ends too, which leaves an empty name behind it.
    std::vector<std::wstring> listed = rc_l10n::GetAvailableLanguagesFromModule(host.get());
    listed.erase(std::remove(listed.begin(), listed.end(), std::wstring()), listed.end());
    EXPECT_EQ(kLanguages, listed);

    // The language list shows each language by its own name: a table copied without it would
    // show the same name for several entries.
    std::set<std::wstring> own_names;
    for (const std::wstring& language : kLanguages) {
      const LANGID lang_id = rc_l10n::LanguageNameToLangId(language);
      ASSERT_NE(0, lang_id) << language;
      own_names.insert(rc_l10n::LoadLocalizedStringFromModule(host.get(), lang_id, 37051));
      // The terms link of the welcome page leads to the terms page through its address "tos".
      const std::wstring terms = rc_l10n::LoadLocalizedStringFromModule(host.get(), lang_id, 37005);
      EXPECT_NE(std::wstring::npos, terms.find(L"<a href=\"tos\">")) << language << ": " << terms;
      EXPECT_NE(std::wstring::npos, terms.find(L"</a>")) << language;
    }
    EXPECT_EQ(kLanguages.size(), own_names.size());
    EXPECT_EQ(L"Deutsch", rc_l10n::LoadLocalizedStringFromModule(
                              host.get(), rc_l10n::LanguageNameToLangId(L"de"), 37051));
    EXPECT_EQ(L"Српски", rc_l10n::LoadLocalizedStringFromModule(
                             host.get(), rc_l10n::LanguageNameToLangId(L"sr"), 37051));
  }
}

}  // namespace
