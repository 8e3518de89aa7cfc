// Randomized command lines checked against the real CommandLineToArgvW, with a fixed seed.

#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/command_line_round_trip.h"
#include "base/test/test_random.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Pieces heavy in what quoting and switch parsing care about. The pair stays whole so the text
// remains valid UTF-16.
constexpr std::wstring_view kPieces[] = {
    L" ",  L" ",  L"\t", L"\"", L"\"", L"\\", L"\\", L"\\\\", L"=",      L"=",       L"-",
    L"-",  L"/",  L"a",  L"b",  L"Z",  L".",  L":",  L"\n",   L"\v",     L"\x0418",  L"\x20AC",
    L"\xD83D\xDE00", L"\x00E9", L"\\\"", L"\"\""};

std::wstring RandomText(test::TestRandom& random, size_t max_pieces) {
  std::wstring text;
  const size_t count = random.Below(max_pieces + 1);
  for (size_t i = 0; i < count; ++i) text += random.Pick(kPieces);
  return text;
}

std::wstring RandomArg(test::TestRandom& random) {
  static constexpr std::wstring_view kPrefixes[] = {L"", L"", L"--", L"-", L"/"};
  static constexpr std::wstring_view kWhole[] = {L"--", L"-", L"/", L"", L"--=", L"-=x", L"/=",
                                                 L"---", L"--a=", L"--A=B", L"\\\"", L"\\"};
  if (random.OneIn(6)) return std::wstring(random.Pick(kWhole));
  return std::wstring(random.Pick(kPrefixes)) + RandomText(random, 6);
}

// Program tokens CommandLineToArgvW can carry: no quote inside.
constexpr std::wstring_view kPrograms[] = {
    L"C:\\Program Files\\Vendor App\\app.exe", L"app.exe", L"C:\\dir\\",
    L"C:\\dir with space\\", L"\\\\server\\share\\setup.exe", L"C:\\\x0418\x0432\\a b.exe",
    L"-notaswitch", L"a=b"};

TEST(CommandLineRandomTest, QuotedArgumentsSplitBackUnchanged) {
  test::TestRandom random(314159);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::wstring> argv = {std::wstring(random.Pick(kPrograms))};
    const size_t count = random.Below(6);
    for (size_t j = 0; j < count; ++j) argv.push_back(RandomText(random, 8));
    std::wstring text = L"\"" + argv[0] + L"\"";
    for (size_t j = 1; j < argv.size(); ++j) text += L" " + QuoteForCommandLineToArgvW(argv[j]);
    ASSERT_EQ(argv, test::SplitWithWindows(text)) << "case " << i << ": " << WideToUTF8(text);
  }
}

TEST(CommandLineRandomTest, ArgvRoundTripsThroughTheString) {
  test::TestRandom random(271828);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::wstring> argv = {std::wstring(random.Pick(kPrograms))};
    const size_t count = random.Below(7);
    for (size_t j = 0; j < count; ++j) argv.push_back(RandomArg(random));
    const CommandLine original(argv);

    SCOPED_TRACE(testing::Message() << "case " << i);
    test::ExpectRoundTrip(original);
    if (HasFailure()) return;  // one failing case is enough to read

    // argv() is itself a faithful argument vector.
    const CommandLine from_argv(original.argv());
    ASSERT_EQ(original.GetSwitches(), from_argv.GetSwitches());
    ASSERT_EQ(original.GetArgs(), from_argv.GetArgs());
  }
}

TEST(CommandLineRandomTest, AppendedSwitchesAndArgsRoundTrip) {
  test::TestRandom random(161803);
  for (int i = 0; i < 3000; ++i) {
    CommandLine original{FilePath(random.Pick(kPrograms))};
    const size_t count = random.Below(6);
    std::vector<std::pair<std::string, std::wstring>> expected_switches;
    std::vector<std::wstring> expected_args;
    for (size_t j = 0; j < count; ++j) {
      if (random.OneIn(2)) {
        // A name the parser can give back: not empty, no '=', lower-case.
        std::wstring name;
        do {
          name = RandomText(random, 4);
          std::erase(name, L'=');
        } while (name.empty());
        const std::string utf8_name = WideToUTF8(name);
        const std::wstring value = RandomText(random, 6);
        original.AppendSwitchNative(utf8_name, value);
      } else {
        original.AppendArgNative(RandomArg(random));
      }
    }
    SCOPED_TRACE(testing::Message() << "case " << i);
    test::ExpectRoundTrip(original);
    if (HasFailure()) return;  // one failing case is enough to read
  }
}

}  // namespace
}  // namespace base
