/*
 * Tests NormalizeArchiveEntryName and HasShortNamePart. The first table holds entry names that
 * stay inside the extraction folder and come back with every forward slash turned into a
 * backslash. The second holds names that must be refused with the output left as it was: empty or
 * dot-only parts, parent steps, doubled or trailing separators, rooted, network and drive paths,
 * stream syntax and reserved device names. The third marks which relative paths have a part in
 * short-name form.
 */
#include "desktop/windows/installer/package_fetcher/archive_entry_name.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// These accepted names sit close to refused patterns: dots inside a name, a leading "..", and
// stems such as "console", "COM0" and "LPT10" that look like devices but are not in the refused
// list.
TEST(ArchiveEntryNameTest, NamesInsideTheFolderAreKept) {
  struct Case {
    const wchar_t* name;
    const wchar_t* relative_path;
  } const kCases[] = {
      {L"file.txt", L"file.txt"},
      {L"sub/nested.txt", L"sub\\nested.txt"},
      {L"sub\\deeper/more.txt", L"sub\\deeper\\more.txt"},
      {L"a..b.txt", L"a..b.txt"},
      {L"..hidden", L"..hidden"},
      {L"console.txt", L"console.txt"},
      {L"COM0", L"COM0"},
      {L"LPT10.txt", L"LPT10.txt"},
      {L"nullable/x", L"nullable\\x"},
      {L"Grüße/данные.txt", L"Grüße\\данные.txt"},
  };
  // Each name is checked for acceptance and for the exact relative path, and failures are tagged
  // with the name.
  for (const Case& c : kCases) {
    std::wstring relative;
    EXPECT_TRUE(NormalizeArchiveEntryName(c.name, &relative)) << c.name;
    EXPECT_EQ(c.relative_path, relative) << c.name;
  }
}

// The refusals include variants with spaces between or after the dots, lower-case device names,
// device names with an extension or as a later part, and "COM" followed by a superscript digit.
TEST(ArchiveEntryNameTest, NamesLeadingOutOrToDevicesAreRefused) {
  const wchar_t* const kNames[] = {
      L"",
      L"..",
      L"../evil.txt",
      L"..\\evil.txt",
      L"sub/../../evil.txt",
      L"sub/..",
      L".",
      L"./file.txt",
      L"...",
      L".. /evil.txt",
      L"sub/. ./evil.txt",
      L"sub//evil.txt",
      L"sub/",
      L"/evil.txt",
      L"\\evil.txt",
      L"\\\\server\\share\\evil.txt",
      L"//server/share/evil.txt",
      L"\\\\?\\C:\\evil.txt",
      L"C:/evil.txt",
      L"C:evil.txt",
      L"c:",
      L"file.txt:stream",
      L"file.txt::$DATA",
      L"CON",
      L"con",
      L"nul.txt",
      L"NUL .txt",
      L"aux/evil.txt",
      L"sub/prn",
      L"COM1.log",
      L"com9",
      L"LPT1",
      L"lpt9.x.y",
      L"COM\u00B9",
      L"CONIN$",
      L"conout$.txt",
  };
  for (const wchar_t* name : kNames) {
    // The output is filled in beforehand so the test proves a refusal writes nothing to it.
    std::wstring relative = L"unchanged";
    EXPECT_FALSE(NormalizeArchiveEntryName(name, &relative)) << name;
    EXPECT_EQ(L"unchanged", relative) << name;
  }
}

}  // namespace

// A part that may be the short name of a longer one, wherever it stands in the path.
TEST(ArchiveEntryNameTest, PartsThatMayBeShortNames) {
  // Every false case breaks the short-name form: an extension longer than three characters, a stem
  // longer than eight, or a second dot.
  struct Case {
    const wchar_t* relative_path;
    bool short_name;
  } const kCases[] = {
      {L"LONG~3E3.BIN", true},
      {L"LONGFI~1.BIN", true},
      {L"longfi~1.bin", true},
      {L"PROGRA~1\\varnu.exe", true},
      {L"sub\\A~1", true},
      {L"~1.t", true},
      {L"longfilename_alpha.bin", false},
      {L"LONGFI~1.BINARY", false},
      {L"LONGFILE~1.BIN", false},
      {L"LONG~1.A.B", false},
      {L"Program Files\\varnu.exe", false},
      {L"a~b~c\\long_name_here.txt", true},
      {L"file.txt", false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.short_name, HasShortNamePart(c.relative_path)) << c.relative_path;
}
