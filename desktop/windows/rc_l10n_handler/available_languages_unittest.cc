#include "desktop/windows/rc_l10n_handler/available_languages.h"

#include <string>
#include <vector>

#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace rc_l10n {
namespace {

// test_data/languages.txt, the list this test binary carries: CR LF line ends, white space around
// "en-GB", an empty line, a Latin-1 byte in the last name and a final line end.
TEST(AvailableLanguagesTest, ListIsSplitAndTrimmedInOrder) {
  const std::vector<std::wstring> expected = {
      L"de",    L"en-GB", L"",      L"en",    L"es-419",  L"es",    L"fil",
      L"nb",    L"pt-BR", L"pt-PT", L"zh-CN", L"zh-TW",   L"\x00E9s", L"",
  };
  EXPECT_EQ(expected, GetAvailableLanguages());
}

TEST(AvailableLanguagesTest, ModuleWithoutListGivesNoLanguages) {
  ScopedLogCapture log;
  EXPECT_TRUE(GetAvailableLanguagesFromModule(GetModuleHandleW(L"kernel32.dll")).empty());
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "language list (resource TXT 134) is missing"))
      << log.All();
}

TEST(AvailableLanguagesTest, IsLanguageAvailable) {
  struct Case {
    const wchar_t* name;
    bool available;
  } const kCases[] = {
      {L"de", true},
      {L"DE", true},
      {L"en-gb", true},
      {L"PT-br", true},
      {L"fil", true},
      {L"fr", false},
      {L"pt", false},
      {L"en-US", false},
      {L" de", false},
      // Listed, but not ASCII.
      {L"\x00E9s", false},
      {L"d\x00E9", false},
      // The list's empty lines are no language.
      {L"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.available, IsLanguageAvailable(c.name)) << c.name;
}

}  // namespace
}  // namespace rc_l10n
