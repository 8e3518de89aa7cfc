/*
 * Checks the string loaders against the string tables of test_data/test_strings.rc. It covers
 * exact-language lookup with no fallback, the error logged for a missing block or an empty entry,
 * "$n" filling, lookup by a language's own name, and the functions that follow the
 * LanguageChooser. Log checks run inside a ScopedLogCapture, and thread-language changes are
 * wrapped in ScopedThreadLanguage so the thread is restored afterwards.
 */
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

#include <string>
#include <vector>

#include "base/at_exit.h"
#include "desktop/windows/rc_l10n_handler/language_chooser.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace rc_l10n {
namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
constexpr LANGID kBrazilian = MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN);
constexpr LANGID kFrench = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);

// The tables of test_data/test_strings.rc.
TEST(LocalizedStringsTest, LoadsFromExactlyTheRequestedTable) {
  // Ids map to string blocks of 16 as block = id / 16 + 1. So 37007 / 16 = 2312 gives block 2313
  // at index 15, and 37008 gives block 2314 at index 0.
  struct Case {
    LANGID lang_id;
    unsigned id;
    const wchar_t* text;
  } const kCases[] = {
      {kEnglish, 37000, L"Hello"},
      {kGerman, 37000, L"Hallo"},
      {kBrazilian, 37000, L"Ol\x00E1"},
      // Last entry of block 2313, first and a middle one of block 2314.
      {kEnglish, 37007, L"Last of the first block"},
      {kBrazilian, 37007, L"\x00DAltimo do primeiro bloco"},
      {kEnglish, 37008, L"First of the second block"},
      {kGerman, 37008, L"Erste des zweiten Blocks"},
      {kGerman, 37015, L"Installation f\x00FCr $1..."},
      {kGerman, 37051, L"Deutsch"},
      // Without replacements a placeholder stays.
      {kEnglish, 37001, L"Copy $1 to $2"},
  };
  // Streaming the id names the failing case, since every case shares one assertion.
  for (const Case& c : kCases) EXPECT_EQ(c.text, LoadLocalizedString(c.lang_id, c.id)) << c.id;
}

// A missing block or language table logs "Failed to find string". An empty entry in an existing
// block logs "String ... is missing". Both return empty.
TEST(LocalizedStringsTest, MissingStringsAreEmptyAndLogged) {
  struct Case {
    LANGID lang_id;
    unsigned id;
    const char* log_text;
  } const kCases[] = {
      // pt-BR has no block 2314; English has, and must not be used instead.
      {kBrazilian, 37008, "Failed to find string 37008"},
      {kBrazilian, 37015, "Failed to find string 37015"},
      // No French table at all.
      {kFrench, 37000, "Failed to find string 37000"},
      // No block in any language.
      {kEnglish, 40000, "Failed to find string 40000"},
      // The block exists but the entry is empty.
      {kEnglish, 37002, "String 37002 is missing"},
      {kGerman, 37023, "String 37023 is missing"},
  };
  for (const Case& c : kCases) {
    // A fresh capture per case clears the previous case's messages, so a case cannot pass on
    // another case's log line.
    ScopedLogCapture log;
    EXPECT_EQ(L"", LoadLocalizedString(c.lang_id, c.id)) << c.id;
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, c.log_text)) << c.id << ": " << log.All();
  }
}

TEST(LocalizedStringsTest, FillsPlaceholders) {
  // $1 takes the first replacement and $2 the second.
  EXPECT_EQ(L"C:\\a nach D:\\b kopieren",
            LoadLocalizedString(kGerman, 37001, {L"C:\\a", L"D:\\b"}));
  // A replacement that itself contains "$x" is inserted as it stands, and a placeholder with no
  // replacement left ("$2" here) becomes empty.
  EXPECT_EQ(L"Copy $x to ", LoadLocalizedString(kEnglish, 37001, {L"$x"}));
  // Replacements with no placeholder to fill are ignored.
  EXPECT_EQ(L"Hello", LoadLocalizedString(kEnglish, 37000, {L"unused"}));
}

// String 37051 holds each language's own name. Names match regardless of case ("PT-BR"), and a
// language without a table gives empty with the usual log.
TEST(LocalizedStringsTest, ForLanguageUsesThatLanguagesTable) {
  EXPECT_EQ(L"Deutsch", GetLocalizedStringForLanguage(L"de", 37051));
  EXPECT_EQ(L"Portugu\x00EAs (Brasil)", GetLocalizedStringForLanguage(L"PT-BR", 37051));
  EXPECT_EQ(L"English (United States)", GetLocalizedStringForLanguage(L"en", 37051));
  ScopedLogCapture log;
  EXPECT_EQ(L"", GetLocalizedStringForLanguage(L"fr", 37051));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Failed to find string 37051")) << log.All();
}

// Restores the calling thread's UI language and locale.
class ScopedThreadLanguage {
 public:
  // Saves the thread's UI language and locale before switching both, so the destructor can put
  // back what was there.
  explicit ScopedThreadLanguage(LANGID lang_id)
      : ui_language_(GetThreadUILanguage()), locale_(GetThreadLocale()) {
    SetThreadUILanguage(lang_id);
    SetThreadLocale(MAKELCID(lang_id, SORT_DEFAULT));
  }
  ScopedThreadLanguage(const ScopedThreadLanguage&) = delete;
  ScopedThreadLanguage& operator=(const ScopedThreadLanguage&) = delete;
  ~ScopedThreadLanguage() {
    SetThreadUILanguage(ui_language_);
    SetThreadLocale(locale_);
  }

 private:
  LANGID ui_language_;
  LCID locale_;
};

class ChosenLanguageStringsTest : public testing::Test {
 protected:
  // Gives each test its own at-exit list, torn down when the test ends, so what a test registers
  // there is gone before the next test checks that no language is chosen yet.
  base::ShadowingAtExitManager at_exit_;
};

TEST_F(ChosenLanguageStringsTest, BeforeAnyChoiceTheThreadsLanguageIsUsed) {
  ASSERT_EQ(0, GetLanguageChooser()->lang_id());
  {
    ScopedThreadLanguage german(kGerman);
    EXPECT_EQ(L"Hallo", GetLocalizedString(37000));
  }
  {
    ScopedThreadLanguage brazilian(kBrazilian);
    EXPECT_EQ(L"Ol\x00E1", GetLocalizedString(37000));
  }
}

TEST_F(ChosenLanguageStringsTest, UsesTheChosenLanguage) {
  std::wstring language = L"de";
  GetLanguageChooser()->ChooseLanguage(&language);
  EXPECT_EQ(L"Hallo", GetLocalizedString(37000));
  EXPECT_EQ(L"Installation f\x00FCr alle...", GetLocalizedStringWithArg(37015, L"alle"));
  EXPECT_EQ(L"a nach b kopieren", GetLocalizedStringWithArgs(37001, {L"a", L"b"}));

  language = L"pt-BR";
  GetLanguageChooser()->ChooseLanguage(&language);
  EXPECT_EQ(L"Copiar a para b", GetLocalizedStringWithArgs(37001, {L"a", L"b"}));
  ScopedLogCapture log;
  // pt-BR has no block 2314, and no other language's table is used in its place.
  EXPECT_EQ(L"", GetLocalizedString(37008));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Failed to find string 37008")) << log.All();
}

}  // namespace
}  // namespace rc_l10n
