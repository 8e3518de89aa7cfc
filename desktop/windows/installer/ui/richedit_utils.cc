/*
 * Turns simple <a href> link markup into rich edit text with RTF hyperlink fields, and wraps rich
 * edit messages for colour, RTF streaming, reading lines and link text, and hiding the caret.
 * Markup goes through ConvertLinkMarkup into $1/$2/$3 markers and is set as plain text, so the
 * first link can be coloured by character position. GetRichEditRtf then streams it out as RTF,
 * LinkMarkersToRtf swaps the markers for field code, and SetRichEditRtf streams the result back
 * in. The markers contain no RTF control characters, so they survive the round trip as literal
 * text. The stream callbacks get their string or ReadState through the EDITSTREAM cookie.
 */
#include "desktop/windows/installer/ui/richedit_utils.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/win/system_library.h"
#include "desktop/windows/installer/ui/common_controls.h"

namespace installer {

namespace {

// List view, tree view, bars, tabs, up-down, progress, hot key, animate, extended combo box, the
// standard and the link classes.
constexpr DWORD kCommonControlClasses = 0xC2FF;
// Must be the same in SetControlSubclass and RemoveControlSubclass so that the removal finds this
// subclass.
constexpr UINT_PTR kHideCaretSubclassId = 1;

constexpr char kLinkStart[] = "{\\field{\\*\\fldinst{HYPERLINK \"";
constexpr char kLinkMiddle[] = "\"}}{\\fldrslt{\\ul ";
constexpr char kLinkEnd[] = "}}}";
constexpr char kNewLine[] = "\\line";

// Each tag's length is its array size minus 1 for the terminating null; this is used to step past
// it.
constexpr wchar_t kOpenTag[] = L"<a ";
constexpr wchar_t kHref[] = L"href=\"";
constexpr wchar_t kCloseTag[] = L"</a>";

// EM_STREAMOUT callback: appends each chunk to the std::string passed as the cookie; returning 0
// lets the stream go on.
DWORD CALLBACK AppendToString(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* written) {
  reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer),
                                                 static_cast<size_t>(size));
  *written = size;
  return 0;
}

// position counts the bytes of |data| already handed to the control.
struct ReadState {
  std::string_view data;
  size_t position;
};

DWORD CALLBACK ReadFromString(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* read) {
  auto* state = reinterpret_cast<ReadState*>(cookie);
  // Hands over at most |size| bytes; once position reaches the end, count is 0, which ends the
  // stream.
  const size_t count =
      std::min(static_cast<size_t>(size), state->data.size() - state->position);
  std::copy_n(state->data.data() + state->position, count, buffer);
  state->position += count;
  *read = static_cast<LONG>(count);
  return 0;
}

// Where |text| starts in the control's text at or after |from|, or -1.
LONG FindText(HWND rich_edit, const wchar_t* text, LONG from) {
  FINDTEXTEXW find = {};
  find.chrg.cpMin = from;
  find.chrg.cpMax = -1;
  find.lpstrText = text;
  // EM_FINDTEXTEXW returns the match's start position, or -1 when there is none.
  return static_cast<LONG>(
      ::SendMessageW(rich_edit, EM_FINDTEXTEXW, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&find)));
}

// Sets the markup's text with its link markers and colours the first link; the control's RTF then.
std::string MarkedRtf(HWND rich_edit, std::wstring_view markup, COLORREF link_color) {
  const std::wstring text = ConvertLinkMarkup(markup);
  ::SetWindowTextW(rich_edit, text.c_str());
  // Only the first $1 and the $3 after it are searched for, so later links keep the default
  // colour. For "Read $1tos$2the terms$3 now.", $1 is at 5 and $3 at 21, so characters 5 up to 23
  // are coloured, markers included.
  const LONG link_start = FindText(rich_edit, L"$1", 0);
  if (link_start >= 0) {
    const LONG link_end = FindText(rich_edit, L"$3", link_start);
    if (link_end >= 0) SetRichEditTextColor(rich_edit, link_color, link_start, link_end + 2);
  }
  return GetRichEditRtf(rich_edit);
}

}  // namespace

bool LoadRichEditLibrary() {
  // A failure here is only logged; only the rich edit library decides the result.
  if (!InitCommonControlClasses(kCommonControlClasses))
    PLOG(ERROR) << "InitCommonControlsEx failed.";
  if (!base::win::LoadSystemLibrary(L"msftedit.dll")) {
    PLOG(ERROR) << "Loading library Msftedit.dll failed.";
    return false;
  }
  return true;
}

std::wstring ConvertLinkMarkup(std::wstring_view markup) {
  std::wstring result;
  size_t position = 0;
  // Each pass handles one "<a ", and position always moves past it, so the loop ends.
  for (;;) {
    const size_t open = markup.find(kOpenTag, position);
    if (open == std::wstring_view::npos) break;
    result.append(markup.substr(position, open - position));
    result.append(L"$1");
    position = open + std::size(kOpenTag) - 1;

    const size_t href = markup.find(kHref, position);
    if (href != std::wstring_view::npos) {
      const size_t url_start = href + std::size(kHref) - 1;
      // Without a closing quote, position stays just after "<a ": "<a href=\"u>t</a>" gives
      // "$1t$3".
      const size_t url_end = markup.find(L'"', url_start);
      if (url_end != std::wstring_view::npos) {
        result.append(markup.substr(url_start, url_end - url_start));
        result.append(L"$2");
        position = url_end + 1;
      }
    }
    const size_t text_start = markup.find(L'>', position);
    // Without '>' or "</a>" the markers stay open, and the text from position on is kept unchanged
    // by a later append.
    if (text_start == std::wstring_view::npos) continue;
    const size_t text_end = markup.find(kCloseTag, text_start + 1);
    if (text_end == std::wstring_view::npos) continue;
    result.append(markup.substr(text_start + 1, text_end - text_start - 1));
    result.append(L"$3");
    position = text_end + std::size(kCloseTag) - 1;
  }
  // The text after the last link, or the whole markup when it has none.
  result.append(markup.substr(position));
  return result;
}

std::string LinkMarkersToRtf(std::string_view rtf, bool link_on_new_line) {
  // ReplaceStringPlaceholders maps $1, $2 and $3 to the three strings in order.
  const std::string start = link_on_new_line ? std::string(kNewLine) + kLinkStart : kLinkStart;
  return base::ReplaceStringPlaceholders(rtf, {start, kLinkMiddle, kLinkEnd}, nullptr);
}

std::string MarkupRtf(HWND rich_edit, std::wstring_view markup, COLORREF link_color) {
  return LinkMarkersToRtf(MarkedRtf(rich_edit, markup, link_color), false);
}

void MarkupToRtf(HWND rich_edit, std::wstring_view markup, COLORREF link_color) {
  const std::string rtf = MarkedRtf(rich_edit, markup, link_color);
  SetRichEditRtf(rich_edit, LinkMarkersToRtf(rtf, false));
  // Some rich edit versions show the field's instructions when a link opens the text: the link
  // then goes on a line of its own.
  if (base::StartsWith(GetRichEditFirstLine(rich_edit), L"HYPERLINK "))
    SetRichEditRtf(rich_edit, LinkMarkersToRtf(rtf, true));
}

// A range from 0 to -1 selects the whole text.
void SetRichEditTextColor(HWND rich_edit, COLORREF color) {
  SetRichEditTextColor(rich_edit, color, 0, -1);
}

void SetRichEditTextColor(HWND rich_edit, COLORREF color, LONG start, LONG end) {
  // Colours through the selection, so the control's selection changes as a side effect.
  CHARRANGE range = {start, end};
  ::SendMessageW(rich_edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_COLOR;
  // CFM_COLOR with dwEffects 0 leaves CFE_AUTOCOLOR off, so crTextColor takes effect.
  format.dwEffects = 0;
  format.crTextColor = color;
  ::SendMessageW(rich_edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

std::string GetRichEditRtf(HWND rich_edit) {
  std::string rtf;
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&rtf);
  stream.pfnCallback = &AppendToString;
  ::SendMessageW(rich_edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return rtf;
}

bool SetRichEditRtf(HWND rich_edit, std::string_view rtf) {
  ReadState state{rtf, 0};
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&state);
  stream.pfnCallback = &ReadFromString;
  ::SendMessageW(rich_edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  // ReadFromString always returns 0, so a nonzero dwError comes from the control itself.
  return stream.dwError == 0;
}

std::wstring GetRichEditFirstLine(HWND rich_edit) {
  // Character index 0 selects the line that holds the first character, that is, the first line.
  const LRESULT length = ::SendMessageW(rich_edit, EM_LINELENGTH, 0, 0);
  // EM_GETLINE takes the buffer's size in its first character and needs room for at least that.
  std::vector<wchar_t> buffer(static_cast<size_t>(std::max<LRESULT>(length, 1)) + 1, L'\0');
  // The size must fit the first WORD, hence the 0xFFFF cap; a 10-character line gives a buffer of
  // 11 with buffer[0] set to 11.
  buffer[0] = static_cast<wchar_t>(std::min<size_t>(buffer.size(), 0xFFFF));
  const LRESULT copied = ::SendMessageW(rich_edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(buffer.data()));
  // Clamping to length drops the terminator and any odd return; an empty control (length 0) gives
  // "".
  return std::wstring(buffer.data(), static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
}

std::wstring ReadLinkText(HWND rich_edit, const CHARRANGE& range) {
  // Rejects a negative start or an end before the start; a cpMax of -1 means "to the end".
  if (range.cpMin < 0 || (range.cpMax != -1 && range.cpMax < range.cpMin)) return std::wstring();
  // The sum is done in long long so that it cannot overflow: for cpMin 0x7FFFFFF0 the limit is
  // capped at LONG_MAX, and the control then copies nothing.
  const LONG limit = static_cast<LONG>(
      std::min<long long>(static_cast<long long>(range.cpMin) + kMaxLinkTextLength, LONG_MAX));
  // For example, {4, 100000} reads characters 4 to 259, which is 255 of them.
  const LONG end = range.cpMax == -1 ? limit : std::min(range.cpMax, limit);
  // One extra character for the null that EM_GETTEXTRANGE writes.
  wchar_t buffer[kMaxLinkTextLength + 1] = {};
  TEXTRANGEW text_range = {{range.cpMin, end}, buffer};
  const LRESULT copied =
      ::SendMessageW(rich_edit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&text_range));
  return std::wstring(buffer, static_cast<size_t>(std::clamp<LRESULT>(copied, 0, kMaxLinkTextLength)));
}

bool LinkTextEquals(HWND rich_edit, const CHARRANGE& range, std::wstring_view expected) {
  // The size check comes first: an |expected| longer than any read can never match, and no read is
  // done for it.
  return expected.size() <= kMaxLinkTextLength && ReadLinkText(rich_edit, range) == expected;
}

bool HideCaretOnFocus(HWND rich_edit) {
  return SetControlSubclass(rich_edit, &HideCaretSubclassProc, kHideCaretSubclassId, 0);
}

LRESULT CALLBACK HideCaretSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR, DWORD_PTR) {
  if (message == WM_SETFOCUS) {
    ::HideCaret(window);
    return 0;
  }
  // WM_NCDESTROY is the window's last message, so the subclass is removed there before the message
  // goes on.
  if (message == WM_NCDESTROY) RemoveControlSubclass(window, &HideCaretSubclassProc, kHideCaretSubclassId);
  return CallDefaultSubclassProc(window, message, wparam, lparam);
}

}  // namespace installer
