#include "desktop/windows/installer/ui/richedit_utils.h"

#include <windows.h>

#include <richedit.h>

#include <string>
#include <vector>

#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// A read-only rich edit in a hidden top-level window.
class RichEditTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadRichEditLibrary());
    parent_ = ::CreateWindowExW(0, L"Static", L"rich edit test", WS_POPUP, 0, 0, 400, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_);
    rich_edit_ = ::CreateWindowExW(0, L"RICHEDIT50W", L"",
                                   WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 400, 200,
                                   parent_, nullptr, nullptr, nullptr);
    ASSERT_TRUE(rich_edit_);
  }
  void TearDown() override {
    if (parent_) ::DestroyWindow(parent_);
  }

  std::wstring Text() const {
    wchar_t buffer[4096] = {};
    ::GetWindowTextW(rich_edit_, buffer, 4096);
    return buffer;
  }

  COLORREF ColorAt(LONG position) {
    CHARRANGE range = {position, position + 1};
    ::SendMessageW(rich_edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format = {};
    format.cbSize = sizeof(format);
    ::SendMessageW(rich_edit_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format.crTextColor;
  }

  HWND parent_ = nullptr;
  HWND rich_edit_ = nullptr;
};

TEST(LinkMarkupTest, LinksBecomeMarkers) {
  const struct {
    const wchar_t* markup;
    const wchar_t* converted;
  } kCases[] = {
      {L"No link at all.", L"No link at all."},
      {L"Read <a href=\"tos\">the terms</a> now.", L"Read $1tos$2the terms$3 now."},
      {L"<a href=\"https://a.example/\">A</a> and <a href=\"https://b.example/\">B</a>",
       L"$1https://a.example/$2A$3 and $1https://b.example/$2B$3"},
      // Attributes before the address are skipped.
      {L"<a class=\"x\" href=\"u\">t</a>", L"$1u$2t$3"},
      // Without an address the text still follows the open marker.
      {L"x <a name=1>t</a> y", L"x $1t$3 y"},
      // An address without its closing quote: the scan goes on from after "<a ".
      {L"<a href=\"u>t</a>", L"$1t$3"},
      // Without "</a>" (or '>') the link stays open and the rest is kept as it is.
      {L"see <a href=\"u\">t", L"see $1u$2>t"},
      {L"see <a href=\"u\"", L"see $1u$2"},
      {L"", L""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.converted, ConvertLinkMarkup(c.markup)) << c.markup;
}

TEST(LinkMarkupTest, MarkersBecomeUnderlinedHyperlinkFields) {
  const std::string rtf = "{\\rtf1 Read $1tos$2the terms$3 now.}";
  EXPECT_EQ(
      "{\\rtf1 Read {\\field{\\*\\fldinst{HYPERLINK \"tos\"}}{\\fldrslt{\\ul the terms}}} now.}",
      LinkMarkersToRtf(rtf, false));
  EXPECT_EQ(
      "{\\rtf1 Read \\line{\\field{\\*\\fldinst{HYPERLINK \"tos\"}}{\\fldrslt{\\ul the terms}}} now.}",
      LinkMarkersToRtf(rtf, true));
}

TEST_F(RichEditTest, LoadsTheLibraryFromTheSystemFolder) {
  HMODULE module = ::GetModuleHandleW(L"msftedit.dll");
  ASSERT_TRUE(module);
  wchar_t path[MAX_PATH] = {}, system[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_TRUE(base::StartsWith(base::ToLowerASCII(std::wstring(path)),
                               base::ToLowerASCII(std::wstring(system) + L"\\")))
      << path;
}

// Both links become fields of the generated RTF; only the first one is in the link colour.
TEST_F(RichEditTest, TwoLinksOnlyTheFirstColoured) {
  const std::wstring markup =
      L"First <a href=\"https://one.example/\">One</a>, then <a href=\"https://two.example/\">Two</a>.";
  const std::string rtf = MarkupRtf(rich_edit_, markup, kLinkColor);
  const std::string first = "{\\field{\\*\\fldinst{HYPERLINK \"https://one.example/\"}}{\\fldrslt{\\ul One}}}";
  const std::string second = "{\\field{\\*\\fldinst{HYPERLINK \"https://two.example/\"}}{\\fldrslt{\\ul Two}}}";
  const size_t first_at = rtf.find(first);
  const size_t second_at = rtf.find(second);
  ASSERT_NE(std::string::npos, first_at) << rtf;
  ASSERT_NE(std::string::npos, second_at) << rtf;
  EXPECT_LT(first_at, second_at);
  EXPECT_EQ(std::string::npos, rtf.find('$')) << rtf;

  // The control's own text (before the RTF goes in): the first link's markers and text in the link
  // colour, the second link's in the text colour.
  const std::wstring text = Text();
  const LONG one = static_cast<LONG>(text.find(L"One"));
  const LONG two = static_cast<LONG>(text.find(L"Two"));
  const LONG first_marker = static_cast<LONG>(text.find(L"$1"));
  EXPECT_EQ(kLinkColor, ColorAt(one));
  EXPECT_EQ(kLinkColor, ColorAt(first_marker));
  EXPECT_NE(kLinkColor, ColorAt(two));
  EXPECT_NE(kLinkColor, ColorAt(0));

  // In the RTF the link colour's entry of the colour table is switched on before the first field.
  const size_t table = rtf.find("{\\colortbl");
  ASSERT_NE(std::string::npos, table) << rtf;
  const size_t table_end = rtf.find('}', table);
  // Entries end in ';'; the first (index 0) is the automatic colour.
  const std::string entries = rtf.substr(table, table_end - table);
  size_t link_index = 0;
  size_t index = 0;
  for (size_t start = 0, end; (end = entries.find(';', start)) != std::string::npos; start = end + 1) {
    if (entries.substr(start, end - start).find("\\red104\\green104\\blue104") != std::string::npos)
      link_index = index;
    ++index;
  }
  ASSERT_NE(0u, link_index) << rtf;
  const std::string switch_on = "\\cf" + std::to_string(link_index);
  const size_t on = rtf.rfind(switch_on, first_at);
  ASSERT_NE(std::string::npos, on) << rtf;
  EXPECT_GT(on, table_end);
  // ...and switched off again before the second.
  const size_t between = rtf.find("\\cf", first_at);
  ASSERT_LT(between, second_at) << rtf;
  EXPECT_NE(0, rtf.compare(between, switch_on.size() + 1, switch_on + " ")) << rtf;
}

TEST_F(RichEditTest, MarkupShowsItsTextWithoutMarkers) {
  MarkupToRtf(rich_edit_, L"Read <a href=\"tos\">the terms</a> now.", kLinkColor);
  const std::wstring text = Text();
  // Wine's rich edit drops the field's text; Windows shows "the terms".
  EXPECT_TRUE(base::StartsWith(text, L"Read ")) << text;
  EXPECT_TRUE(base::EndsWith(text, L" now.")) << text;
  EXPECT_EQ(std::wstring::npos, text.find(L'$')) << text;
  EXPECT_EQ(std::wstring::npos, text.find(L"<a")) << text;
  EXPECT_EQ(std::wstring::npos, text.find(L"HYPERLINK")) << text;
}

TEST_F(RichEditTest, ColoursTheWholeTextOrARange) {
  ::SetWindowTextW(rich_edit_, L"abcdef");
  SetRichEditTextColor(rich_edit_, RGB(1, 2, 3));
  SetRichEditTextColor(rich_edit_, RGB(200, 0, 0), 2, 4);
  EXPECT_EQ(RGB(1, 2, 3), ColorAt(0));
  EXPECT_EQ(RGB(200, 0, 0), ColorAt(2));
  EXPECT_EQ(RGB(200, 0, 0), ColorAt(3));
  EXPECT_EQ(RGB(1, 2, 3), ColorAt(4));
}

TEST_F(RichEditTest, RtfRoundTripAndFirstLine) {
  ASSERT_TRUE(SetRichEditRtf(rich_edit_, "{\\rtf1\\ansi First line\\par Second line}"));
  EXPECT_EQ(L"First line", GetRichEditFirstLine(rich_edit_));
  const std::string rtf = GetRichEditRtf(rich_edit_);
  EXPECT_TRUE(base::StartsWith(rtf, "{\\rtf1")) << rtf;
  EXPECT_NE(std::string::npos, rtf.find("Second line")) << rtf;
  ::SetWindowTextW(rich_edit_, L"");
  EXPECT_EQ(L"", GetRichEditFirstLine(rich_edit_));
}

// The link text of a notification is read into a bounded buffer, whatever range it names.
TEST_F(RichEditTest, LinkTextIsReadBounded) {
  const std::wstring text = L"tos " + std::wstring(1000, L'x');
  ::SetWindowTextW(rich_edit_, text.c_str());
  const struct {
    CHARRANGE range;
    std::wstring expected;
  } kCases[] = {
      {{0, 3}, L"tos"},
      {{4, 14}, std::wstring(10, L'x')},
      {{0, -1}, text.substr(0, kMaxLinkTextLength)},
      {{0, 1004}, text.substr(0, kMaxLinkTextLength)},
      {{4, 100000}, std::wstring(kMaxLinkTextLength, L'x')},
      {{1000, 2000}, std::wstring(4, L'x')},
      {{-1, 3}, L""},
      {{5, 2}, L""},
      {{3, 3}, L""},
      {{0x7FFFFFF0, -1}, L""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, ReadLinkText(rich_edit_, c.range))
        << c.range.cpMin << ".." << c.range.cpMax;
  }
  EXPECT_TRUE(LinkTextEquals(rich_edit_, {0, 3}, L"tos"));
  EXPECT_FALSE(LinkTextEquals(rich_edit_, {0, 4}, L"tos"));
  EXPECT_FALSE(LinkTextEquals(rich_edit_, {0, 2}, L"tos"));
  // A text longer than any read can never match.
  EXPECT_FALSE(LinkTextEquals(rich_edit_, {4, 300}, std::wstring(296, L'x')));
}

TEST_F(RichEditTest, CaretStaysHiddenWhenFocused) {
  ::ShowWindow(parent_, SW_SHOW);
  ASSERT_TRUE(HideCaretOnFocus(rich_edit_));
  ::SetFocus(rich_edit_);
  ASSERT_EQ(rich_edit_, ::GetFocus());
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(::GetGUIThreadInfo(::GetCurrentThreadId(), &info));
  EXPECT_FALSE((info.flags & GUI_CARETBLINKING) && info.hwndCaret == rich_edit_);
}

}  // namespace
}  // namespace installer
