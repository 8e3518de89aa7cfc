/*
 * Tests the name table and the alias folding. Known names give their ids, some written with
 * MAKELANGID so the table's numbers are checked against the Windows constants. ASCII case is
 * ignored, and near misses give 0.
 */
#include "desktop/windows/rc_l10n_handler/language_names.h"

#include "gtest/gtest.h"

namespace rc_l10n {
namespace {

// Aliases do not always agree: "no" and "nb" share 1044, while "tl" gives 1024 and "fil" 1124.
// "pt" alone gives 0 and has an id only after NormalizeLanguageName makes it "pt-PT".
TEST(LanguageNamesTest, LanguageNameToLangId) {
  struct Case {
    const wchar_t* name;
    LANGID id;
  } const kCases[] = {
      {L"en", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)},
      {L"en-gb", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)},
      {L"de", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)},
      {L"pt-br", MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN)},
      {L"pt-pt", MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE)},
      {L"es", MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN)},
      {L"es-419", MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MEXICAN)},
      {L"zh-cn", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)},
      {L"zh-tw", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL)},
      {L"zh-hk", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG)},
      {L"fr-ca", MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_CANADIAN)},
      {L"sr", 3098},
      {L"me", 2074},
      {L"nn", 2068},
      {L"ti", 2163},
      {L"he", 1037},
      {L"iw", 1037},
      {L"fake-bidi", 1037},
      {L"no", 1044},
      {L"nb", 1044},
      {L"fil", 1124},
      {L"tl", 1024},
      {L"userdefault", 1024},
      {L"gd", 1169},
      {L"neutral", 0},
      // ASCII case is ignored.
      {L"PT-BR", 1046},
      {L"Zh-Tw", 1028},
      // Names outside the table.
      {L"", 0},
      {L"en-US", 0},
      {L"pt", 0},
      {L"xx", 0},
      {L"de ", 0},
      {L"d\x00E9", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.id, LanguageNameToLangId(c.name)) << c.name;
}

// Only whole bare names fold, ignoring case; "no-NO" and "pt-BR" pass through unchanged.
TEST(LanguageNamesTest, NormalizeLanguageName) {
  struct Case {
    const wchar_t* name;
    const wchar_t* normalized;
  } const kCases[] = {
      {L"no", L"nb"},   {L"NO", L"nb"},      {L"pt", L"pt-PT"}, {L"Pt", L"pt-PT"},
      {L"tl", L"fil"},  {L"nb", L"nb"},      {L"pt-BR", L"pt-BR"}, {L"no-NO", L"no-NO"},
      {L"de", L"de"},   {L"", L""},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.normalized, NormalizeLanguageName(c.name)) << c.name;
}

}  // namespace
}  // namespace rc_l10n
