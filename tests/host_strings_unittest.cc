// The string tables and language list that each edition's host program carries.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "desktop/windows/rc_l10n_handler/available_languages.h"
#include "desktop/windows/rc_l10n_handler/language_names.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

// The inclusive range of installer string ids checked in every language: 37000 through 37069,
// which is 70 ids.
constexpr unsigned kFirstInstallerString = 37000;
constexpr unsigned kLastInstallerString = 37069;

// An executable loaded for its resources only.
class ScopedDataModule {
 public:
  // Loaded as a data file and image resource, the executable's code never runs, yet its resources
  // are reachable through the handle.
  explicit ScopedDataModule(const base::FilePath& path)
      : module_(LoadLibraryExW(path.value().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ScopedDataModule(const ScopedDataModule&) = delete;
  ScopedDataModule& operator=(const ScopedDataModule&) = delete;
  // Frees the module only when the load succeeded, since a failed load leaves a null handle.
  ~ScopedDataModule() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// The "$n" placeholders of |text|, in order.
std::vector<std::wstring> Placeholders(const std::wstring& text) {
  std::vector<std::wstring> found;
  // Scans each adjacent pair of characters, so "Copy $1 to $2" yields {"$1", "$2"} and "$10"
  // yields only "$1"; the bound i + 1 < size also skips an empty text, as 0 + 1 < 0 is false.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'$' && text[i + 1] >= L'1' && text[i + 1] <= L'9')
      found.push_back(text.substr(i, 2));
  }
  return found;
}

TEST(HostStringsTest, EveryEditionCarriesCompleteTablesInEachLanguage) {
  struct Edition {
    const char* name;
    const wchar_t* visible_name;
  } const kEditions[] = {{"varnu", L"Varnu"}, {"quietbay", L"Zorvi Quietbay"}};
  const wchar_t* const kLanguages[] = {L"en", L"de", L"pt-BR"};

  for (const Edition& edition : kEditions) {
    ScopedDataModule host(scenario::EditionDir(edition.name).Append(L"installer.exe"));
    ASSERT_TRUE(host.get()) << edition.name;

    // Every language the host offers has a whole table: a listed language without one would show
    // the user empty texts.
    const std::vector<std::wstring> listed = rc_l10n::GetAvailableLanguagesFromModule(host.get());
    for (const wchar_t* language : kLanguages)
      EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), language)) << language;
    for (const std::wstring& entry : listed) {
      // Empty entries of the language list are skipped; every other listed language must carry all
      // the ids.
      if (entry.empty()) continue;
      const wchar_t* const language = entry.c_str();
      const LANGID lang_id = rc_l10n::LanguageNameToLangId(language);
      for (unsigned id = kFirstInstallerString; id <= kLastInstallerString; ++id) {
        const std::wstring english = rc_l10n::LoadLocalizedStringFromModule(
            host.get(), rc_l10n::LanguageNameToLangId(L"en"), id);
        // Each text must be non-empty, free of '@', and carry the same placeholders in the same
        // order as the English text of that id.
        const std::wstring text = rc_l10n::LoadLocalizedStringFromModule(host.get(), lang_id, id);
        EXPECT_FALSE(text.empty()) << edition.name << " " << language << " " << id;
        EXPECT_EQ(std::wstring::npos, text.find(L'@')) << language << " " << id << ": " << text;
        EXPECT_EQ(Placeholders(english), Placeholders(text)) << language << " " << id << ": " << text;
      }
      // String 37000 must name the edition's product in every listed language.
      EXPECT_NE(std::wstring::npos,
                rc_l10n::LoadLocalizedStringFromModule(host.get(), lang_id, 37000)
                    .find(edition.visible_name))
          << edition.name << " " << language;
    }
  }
}

}  // namespace
