/*
 * Checks that the system list is non-empty with well-formed names, and that the test override
 * replaces it, even with an empty list, until it is reset.
 */
#include "desktop/windows/rc_l10n_handler/preferred_ui_languages.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace rc_l10n {
namespace {

TEST(PreferredUILanguagesTest, SystemListNamesLanguages) {
  const std::vector<std::wstring> languages = GetPreferredUILanguages();
  ASSERT_FALSE(languages.empty());
  for (const std::wstring& language : languages) {
    EXPECT_FALSE(language.empty());
    EXPECT_EQ(std::wstring::npos, language.find(L'\0')) << language;
  }
}

TEST(PreferredUILanguagesTest, OverrideReplacesTheSystemList) {
  const std::vector<std::wstring> system = GetPreferredUILanguages();
  SetPreferredUILanguagesForTesting({L"es-MX", L"de"});
  EXPECT_EQ((std::vector<std::wstring>{L"es-MX", L"de"}), GetPreferredUILanguages());
  // An empty override is returned as it is, without falling back to the system's list.
  SetPreferredUILanguagesForTesting({});
  EXPECT_TRUE(GetPreferredUILanguages().empty());
  ResetPreferredUILanguagesForTesting();
  EXPECT_EQ(system, GetPreferredUILanguages());
}

}  // namespace
}  // namespace rc_l10n
