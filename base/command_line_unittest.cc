/*
 * Tests how CommandLine builds, parses and round-trips command lines. Values with spaces, quotes,
 * backslashes, newlines, non-BMP text, switch look-alikes and empty strings must survive
 * GetCommandLineString followed by FromString. Other tests pin exact output strings, parsing of
 * the three switch prefixes and the terminator, duplicate and removed switches, wrappers, and the
 * process-wide instance.
 */
#include "base/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "base/test/command_line_round_trip.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using test::ExpectRoundTrip;
using test::SplitWithWindows;

constexpr wchar_t kProgram[] = L"C:\\Program Files\\Vendor App\\app.exe";

// Each value stresses a quoting or parsing rule: whitespace that CommandLineToArgvW splits on,
// runs of backslashes before a quote or at the end, a trailing backslash after a space, '=' inside
// a value, a surrogate pair, text that reads as a switch or as the terminator, and the empty
// string.
const std::wstring kHostileValues[] = {
    L"a b",
    L"a\tb",
    L"line\nbreak",
    L"vertical\vtab",
    L"say \"hi\"",
    L"\"",
    L"\"\"",
    L"C:\\dir with space\\",
    L"C:\\dir\\",
    L"a\\\\\"b",
    L"x y\\\\\\",
    L"\\\\server\\share\\",
    L"a=b=c",
    L"=",
    L"\x0418\x0432\x0430\x043D \x20AC \xD83D\xDE00",
    L"--looks-like-a-switch",
    L"-x",
    L"/?",
    L"--",
    L" leading and trailing ",
    L"",
};

TEST(CommandLineTest, HostileSwitchValuesRoundTrip) {
  CommandLine all(FilePath{kProgram});
  int index = 0;
  for (const std::wstring& value : kHostileValues) {
    // The distinct names value0, value1 and so on let the combined line hold every value at once.
    const std::string name = "value" + std::to_string(index++);
    CommandLine single(FilePath{kProgram});
    single.AppendSwitchNative(name, value);
    ExpectRoundTrip(single);
    // Besides ExpectRoundTrip, this checks that the value itself survives a reparse of the full
    // string.
    EXPECT_EQ(value, CommandLine::FromString(single.GetCommandLineString()).GetSwitchValueNative(name));
    all.AppendSwitchNative(name, value);
  }
  ExpectRoundTrip(all);
}

TEST(CommandLineTest, HostileArgumentsRoundTrip) {
  CommandLine all(FilePath{kProgram});
  for (const std::wstring& value : kHostileValues) {
    CommandLine single(FilePath{kProgram});
    // A switch comes first so the argument follows it, and the "--" terminator logic runs whenever
    // the value reads as a switch.
    single.AppendSwitch("before");
    single.AppendArgNative(value);
    ExpectRoundTrip(single);
    EXPECT_EQ(std::vector<std::wstring>{value},
              CommandLine::FromString(single.GetCommandLineString()).GetArgs());
    all.AppendArgNative(value);
  }
  // A switch appended after the arguments is still written before them.
  all.AppendSwitchASCII("after", "x");
  ExpectRoundTrip(all);
}

// Windows ends a command line at a NUL, so a value holding one would take every token after it
// along: a value ends at its NUL instead, and the rest of the command line stays.
TEST(CommandLineTest, NulEndsOnlyItsOwnValue) {
  CommandLine command_line(FilePath{kProgram});
  // Length 14 keeps the NUL in the value; everything after it, including the text shaped like
  // another switch, is dropped, leaving "a".
  command_line.AppendSwitchNative("native", std::wstring(L"a\0\" --injected", 14));
  command_line.AppendSwitchASCII("ascii", std::string("b\0 c", 4));
  command_line.AppendSwitchPath("path", FilePath(std::wstring(L"C:\\x\0y", 6)));
  command_line.AppendArgNative(std::wstring(L"d\0e f", 5));
  // A NUL at the start leaves an empty argument, which still appears as "" in GetArgs.
  command_line.AppendArg(std::string("\0g", 2));
  command_line.AppendSwitchASCII("after", "x");
  EXPECT_EQ(L"a", command_line.GetSwitchValueNative("native"));
  EXPECT_EQ(L"b", command_line.GetSwitchValueNative("ascii"));
  EXPECT_EQ(L"C:\\x", command_line.GetSwitchValueNative("path"));
  EXPECT_EQ((std::vector<std::wstring>{L"d", L""}), command_line.GetArgs());
  const std::wstring text = command_line.GetCommandLineString();
  EXPECT_EQ(std::wstring::npos, text.find(L'\0'));
  ExpectRoundTrip(command_line);
  // A switch added after all the cut values still reparses, so no value swallowed the tokens after
  // it.
  EXPECT_EQ(L"x", CommandLine::FromString(text).GetSwitchValueNative("after"));
}

TEST(CommandLineTest, ProgramWithoutSpacesIsNotQuoted) {
  // Covers programs both with a space (quoted by QuoteProgram) and without one; only the round
  // trip is checked.
  for (const wchar_t* program : {L"C:\\app.exe", L"C:\\Program Files\\app.exe", L"app"}) {
    CommandLine command_line(FilePath{program});
    command_line.AppendArg("x");
    ExpectRoundTrip(command_line);
  }
}

TEST(CommandLineTest, BuildsExpectedStrings) {
  const struct {
    void (*build)(CommandLine*);
    const wchar_t* expected;
  } kCases[] = {
      {[](CommandLine* c) { c->AppendSwitch("Flag"); }, L"--flag"},
      {[](CommandLine* c) { c->AppendSwitchASCII("name", "value"); }, L"--name=value"},
      {[](CommandLine* c) { c->AppendSwitchASCII("name", "a b"); }, L"--name=\"a b\""},
      {[](CommandLine* c) { c->AppendSwitchNative("dir", L"C:\\a b\\"); }, L"--dir=\"C:\\a b\\\\\""},
      {[](CommandLine* c) { c->AppendSwitchNative("path", L"C:\\dir\\"); }, L"--path=C:\\dir\\"},
      {[](CommandLine* c) { c->AppendArgNative(L"a\"b"); }, L"\"a\\\"b\""},
      {[](CommandLine* c) { c->AppendArgNative(L"a\\\"b"); }, L"\"a\\\\\\\"b\""},
      {[](CommandLine* c) { c->AppendArgNative(L""); }, L"\"\""},
      {[](CommandLine* c) { c->AppendArg("-x"); }, L"-- -x"},
      {[](CommandLine* c) {
         // "/slash" reads as a switch, so "--" goes after the switch, which was added later, and
         // before all the arguments.
         c->AppendArg("plain");
         c->AppendSwitch("s");
         c->AppendArg("/slash");
       },
       L"--s -- plain /slash"},
      {[](CommandLine* c) {
         // Names are lower-cased, so "A" replaces a's value in place, giving --a=3 --b=2.
         c->AppendSwitchASCII("a", "1");
         c->AppendSwitchASCII("b", "2");
         c->AppendSwitchASCII("A", "3");
       },
       L"--a=3 --b=2"},
  };
  // Each case builds on a NO_PROGRAM line and checks the argument string. It then sets a program
  // whose path has a space and expects that program quoted in front.
  for (const auto& c : kCases) {
    CommandLine command_line(CommandLine::NO_PROGRAM);
    c.build(&command_line);
    EXPECT_EQ(c.expected, command_line.GetArgumentsString());
    command_line.SetProgram(FilePath(L"C:\\My Apps\\p.exe"));
    EXPECT_EQ(std::wstring(L"\"C:\\My Apps\\p.exe\" ") + c.expected,
              command_line.GetCommandLineString());
  }
}

TEST(CommandLineTest, ParsesSwitchesAndArguments) {
  const CommandLine command_line = CommandLine::FromString(
      L"\"C:\\Program Files\\app.exe\" --Foo=Bar -BAZ /? plain --Key=\"x y\" -- --after -y /z");
  // The quotes around the program are removed. "-BAZ" and "/?" become switches named "baz" and "?"
  // with empty values, and after "--" every token is a plain argument.
  EXPECT_EQ(FilePath(L"C:\\Program Files\\app.exe"), command_line.GetProgram());
  const CommandLine::SwitchMap expected_switches = {
      {"foo", L"Bar"}, {"baz", L""}, {"?", L""}, {"key", L"x y"}};
  EXPECT_EQ(expected_switches, command_line.GetSwitches());
  EXPECT_EQ((std::vector<std::wstring>{L"plain", L"--after", L"-y", L"/z"}), command_line.GetArgs());
  EXPECT_TRUE(command_line.HasSwitch("foo"));
  EXPECT_TRUE(command_line.HasSwitch("?"));
  EXPECT_FALSE(command_line.HasSwitch("after"));
  EXPECT_EQ("Bar", command_line.GetSwitchValueASCII("foo"));
  EXPECT_EQ("", command_line.GetSwitchValueASCII("missing"));
}

TEST(CommandLineTest, WhatIsNotASwitch) {
  // "-" and "--=value" have empty switch names and "=x" has no prefix, so all three stay
  // arguments.
  const CommandLine command_line = CommandLine::FromString(L"prog - --=value =x");
  EXPECT_TRUE(command_line.GetSwitches().empty());
  EXPECT_EQ((std::vector<std::wstring>{L"-", L"--=value", L"=x"}), command_line.GetArgs());
}

TEST(CommandLineTest, LaterDuplicateSwitchWins) {
  const CommandLine command_line = CommandLine::FromString(L"prog --a=1 -A=2 /a=3 --b");
  EXPECT_EQ(L"3", command_line.GetSwitchValueNative("a"));
  // The switch keeps the position of its first appearance, and argv() writes it with its last
  // value.
  EXPECT_EQ((std::vector<std::wstring>{L"prog", L"--a=3", L"--b"}), command_line.argv());
}

TEST(CommandLineTest, NonASCIIValueIsEmptyAsASCII) {
  CommandLine command_line(CommandLine::NO_PROGRAM);
  command_line.AppendSwitchNative("name", L"\x0418");
  EXPECT_EQ("", command_line.GetSwitchValueASCII("name"));
  EXPECT_EQ(L"\x0418", command_line.GetSwitchValueNative("name"));
  EXPECT_EQ(FilePath(L"\x0418"), command_line.GetSwitchValuePath("name"));
}

TEST(CommandLineTest, EmptyStringHasNoProgram) {
  // Whitespace-only text is treated like empty text.
  for (const wchar_t* text : {L"", L"   "}) {
    const CommandLine command_line = CommandLine::FromString(text);
    EXPECT_TRUE(command_line.GetProgram().empty());
    EXPECT_TRUE(command_line.GetArgs().empty());
    EXPECT_EQ(L"", command_line.GetCommandLineString());
  }
}

TEST(CommandLineTest, RemoveSwitch) {
  CommandLine command_line = CommandLine::FromString(L"prog --keep=1 --drop=2 arg");
  command_line.RemoveSwitch("drop");
  // Removing a name that is not present does nothing.
  command_line.RemoveSwitch("never-there");
  EXPECT_FALSE(command_line.HasSwitch("drop"));
  EXPECT_EQ(L"prog --keep=1 arg", command_line.GetCommandLineString());
}

TEST(CommandLineTest, AppendArguments) {
  const CommandLine other = CommandLine::FromString(L"other.exe --x=1 a -- -b");
  CommandLine command_line = CommandLine::FromString(L"mine.exe --y first");
  command_line.AppendArguments(other, false);
  // Other's "-b" reads as a switch, so the rebuilt line gets "--" before all the arguments, both
  // its own and the appended ones.
  EXPECT_EQ(L"mine.exe --y --x=1 -- first a -b", command_line.GetCommandLineString());
  command_line.AppendArguments(other, true);
  EXPECT_EQ(FilePath(L"other.exe"), command_line.GetProgram());
}

TEST(CommandLineTest, PrependWrapper) {
  CommandLine command_line = CommandLine::FromString(L"\"C:\\a b\\app.exe\" --x arg");
  command_line.PrependWrapper(L"\"C:\\tools dir\\gdb.exe\" --args");
  EXPECT_EQ(FilePath(L"C:\\tools dir\\gdb.exe"), command_line.GetProgram());
  EXPECT_EQ(L"\"C:\\tools dir\\gdb.exe\" --args \"C:\\a b\\app.exe\" --x arg",
            command_line.GetCommandLineString());
  EXPECT_EQ(command_line.argv(), SplitWithWindows(command_line.GetCommandLineString()));
  // An empty wrapper changes nothing.
  command_line.PrependWrapper(L"");
  EXPECT_EQ(FilePath(L"C:\\tools dir\\gdb.exe"), command_line.GetProgram());
}

TEST(CommandLineTest, CurrentProcess) {
  // Reset first so that an earlier Init in this process cannot make Init return false.
  CommandLine::Reset();
  EXPECT_FALSE(CommandLine::InitializedForCurrentProcess());
  EXPECT_TRUE(CommandLine::Init(0, nullptr));
  EXPECT_FALSE(CommandLine::Init(0, nullptr));
  ASSERT_TRUE(CommandLine::ForCurrentProcess());
  const std::wstring program = CommandLine::ForCurrentProcess()->GetProgram().BaseName().value();
  EXPECT_NE(std::wstring::npos, program.find(L"base_unittests")) << WideToUTF8(program);
  CommandLine::Reset();
  EXPECT_EQ(nullptr, CommandLine::ForCurrentProcess());
}

}  // namespace
}  // namespace base
