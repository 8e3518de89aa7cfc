/*
 * Checks the chooser against the test binary's language list with a faked preferred list. It
 * covers the name and id each request ends with, the log of each step, one shared chooser, and a
 * reset after the at-exit callbacks run.
 */
#include "desktop/windows/rc_l10n_handler/language_chooser.h"

#include <string>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "desktop/windows/rc_l10n_handler/preferred_ui_languages.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace rc_l10n {
namespace {

// A fresh chooser per test, deleted by the test's own at-exit manager. The binary's language list
// (test_data/languages.txt): de, en-GB, en, es-419, es, fil, nb, pt-BR, pt-PT, zh-CN, zh-TW.
class LanguageChooserTest : public testing::Test {
 protected:
  // Puts the system's preferred list back so that a faked list cannot reach the next test.
  void TearDown() override { ResetPreferredUILanguagesForTesting(); }

  base::ShadowingAtExitManager at_exit_;
};

// Trace of the "ES-ar" case: neither "fr" nor "ES-ar" is listed. The adjustment keeps "ES" and
// adds "-419", which the case-blind check finds. The name therefore keeps its case, and the lookup
// gives 2058.
TEST_F(LanguageChooserTest, ChoosesAndFallsBack) {
  struct Case {
    const wchar_t* requested;
    std::vector<std::wstring> preferred;
    const wchar_t* chosen;
    LANGID lang_id;
  } const kCases[] = {
      // Available as asked (case kept), or after normalisation.
      {L"de", {}, L"de", 1031},
      {L"PT-br", {}, L"PT-br", 1046},
      {L"no", {}, L"nb", 1044},
      {L"pt", {}, L"pt-PT", 2070},
      {L"tl", {}, L"fil", 1124},
      // Not available: the system's list, as it is.
      {L"fr", {L"it", L"pt-BR"}, L"pt-BR", 1046},
      // ... or adjusted.
      {L"fr", {L"de-CH"}, L"de", 1031},
      {L"fr", {L"es-MX"}, L"es-419", 2058},
      {L"fr", {L"ES-ar"}, L"ES-419", 2058},
      {L"fr", {L"es-ES"}, L"es", 3082},
      {L"fr", {L"zh-HK"}, L"zh-TW", 1028},
      {L"fr", {L"zh-mo"}, L"zh-TW", 1028},
      {L"fr", {L"zh-SG"}, L"zh-CN", 2052},
      {L"fr", {L"en-AU"}, L"en-GB", 2057},
      {L"fr", {L"en-ca"}, L"en-GB", 2057},
      {L"fr", {L"en-NZ"}, L"en-GB", 2057},
      {L"fr", {L"en-ZA"}, L"en-GB", 2057},
      {L"fr", {L"no-NO"}, L"nb", 1044},
      // The first preferred language that gives something wins.
      {L"fr", {L"it-IT", L"es-AR", L"de"}, L"es-419", 2058},
      // "en-US" and "tl" are not in the list: the next preferred language is tried.
      {L"fr", {L"en-IE", L"de"}, L"de", 1031},
      {L"fr", {L"fil-PH", L"pt-BR"}, L"pt-BR", 1046},
      // A name beginning with '-' is not split.
      {L"fr", {L"-de", L"zh-TW"}, L"zh-TW", 1028},
      // Nothing fits: English.
      {L"fr", {}, L"en", 1033},
      {L"fr", {L"it-IT", L"en-US", L"fil-PH"}, L"en", 1033},
      {L"", {}, L"en", 1033},
      {L"", {L"de-AT"}, L"de", 1031},
      {L"d\x00E9", {}, L"en", 1033},
      {L"en-US", {}, L"en", 1033},
  };
  // All cases share one chooser and each call overwrites the stored id, so every case checks both
  // the return value and the stored id.
  for (const Case& c : kCases) {
    SetPreferredUILanguagesForTesting(c.preferred);
    std::wstring language = c.requested;
    EXPECT_EQ(c.lang_id, GetLanguageChooser()->ChooseLanguage(&language)) << c.requested;
    EXPECT_EQ(c.chosen, language) << c.requested;
    EXPECT_EQ(c.lang_id, GetLanguageChooser()->lang_id()) << c.requested;
  }
}

// Null is handled as an empty name: "" is never available, so "de-DE" is tried, adjusted to "de",
// and gives 1031.
TEST_F(LanguageChooserTest, NoArgumentChoosesAsForAnEmptyName) {
  SetPreferredUILanguagesForTesting({L"de-DE"});
  ScopedLogCapture log;
  EXPECT_EQ(1031, GetLanguageChooser()->ChooseLanguage(nullptr));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "ChooseLanguage without a language")) << log.All();
}

// "it-IT" is not listed and adjusts to "it", which is not listed either, so one call passes
// through all four logged steps.
TEST_F(LanguageChooserTest, LogsEachStep) {
  SetPreferredUILanguagesForTesting({L"it-IT"});
  ScopedLogCapture log;
  std::wstring language = L"fr";
  EXPECT_EQ(1033, GetLanguageChooser()->ChooseLanguage(&language));
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Language not in the available languages list: fr"));
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Trying language from system preferred list: it-IT"));
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Retrying after adjustments: it"));
  EXPECT_TRUE(log.Has(logging::LOGGING_WARNING, "Falling back to english")) << log.All();
}

TEST_F(LanguageChooserTest, ChooserIsProcessWideAndFreedAtExit) {
  LanguageChooser* chooser = GetLanguageChooser();
  EXPECT_EQ(chooser, LanguageChooser::GetInstance());
  EXPECT_EQ(0, chooser->lang_id());
  std::wstring language = L"de";
  chooser->ChooseLanguage(&language);
  language = L"pt-BR";
  EXPECT_EQ(1046, GetLanguageChooser()->ChooseLanguage(&language));
  EXPECT_EQ(1046, chooser->lang_id());

  // After the at-exit callbacks run, the chooser reached by GetLanguageChooser reports 0 again,
  // not the 1046 chosen before.
  base::AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(0, GetLanguageChooser()->lang_id());
}

// Eight threads race on first use; each pointer seen must equal the first one.
TEST_F(LanguageChooserTest, RacingFirstUsesGetOneChooser) {
  std::vector<LanguageChooser*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetLanguageChooser(); });
  for (std::thread& thread : threads) thread.join();
  for (LanguageChooser* chooser : seen) EXPECT_EQ(seen[0], chooser);
}

}  // namespace
}  // namespace rc_l10n
