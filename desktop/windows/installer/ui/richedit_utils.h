#ifndef DESKTOP_WINDOWS_INSTALLER_UI_RICHEDIT_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_RICHEDIT_UTILS_H_

#include <windows.h>

#include <richedit.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace installer {

// The colour of links in the installer's rich texts.
inline constexpr COLORREF kLinkColor = RGB(104, 104, 104);
// The longest link text that is read from a rich edit; longer links never match what is looked for.
inline constexpr size_t kMaxLinkTextLength = 255;

// Registers the common control classes and loads the rich edit library (the "RICHEDIT50W" class) from
// the system folder. Each call loads it again; it stays loaded. False, logged, when it cannot be
// loaded: dialogs then show without rich text.
bool LoadRichEditLibrary();

// Link markup: plain text in which <a href="URL">TEXT</a> is a link. Each link becomes
// "$1" URL "$2" TEXT "$3"; an incomplete link leaves its markers unclosed and the rest as it is.
std::wstring ConvertLinkMarkup(std::wstring_view markup);

// |rtf| (a rich edit's RTF holding the markers of ConvertLinkMarkup) with every link as an underlined
// RTF HYPERLINK field; with |link_on_new_line| each field starts on a new line.
std::string LinkMarkersToRtf(std::string_view rtf, bool link_on_new_line);

// The RTF that MarkupToRtf streams into |rich_edit| first: the markup's text is set as plain text,
// the first link is coloured |link_color|, and the control's RTF with the links as fields.
std::string MarkupRtf(HWND rich_edit, std::wstring_view markup, COLORREF link_color);

// Shows |markup| in |rich_edit| with its links as RTF hyperlinks (only the first in |link_color|).
void MarkupToRtf(HWND rich_edit, std::wstring_view markup, COLORREF link_color);

// The colour of the whole text, or of the characters |start| to |end| (end -1: to the end).
void SetRichEditTextColor(HWND rich_edit, COLORREF color);
void SetRichEditTextColor(HWND rich_edit, COLORREF color, LONG start, LONG end);

// The control's text as RTF, and RTF streamed in in place of its text.
std::string GetRichEditRtf(HWND rich_edit);
bool SetRichEditRtf(HWND rich_edit, std::string_view rtf);

// The text of the control's first line.
std::wstring GetRichEditFirstLine(HWND rich_edit);

// The text of the link at |range| (from an EN_LINK notification), at most kMaxLinkTextLength
// characters; empty for a range that does not make sense.
std::wstring ReadLinkText(HWND rich_edit, const CHARRANGE& range);
// True when the link at |range| reads exactly |expected|.
bool LinkTextEquals(HWND rich_edit, const CHARRANGE& range, std::wstring_view expected);

// Makes the read-only |rich_edit| keep its caret hidden when it gets the focus.
bool HideCaretOnFocus(HWND rich_edit);
// The subclass procedure behind it.
LRESULT CALLBACK HideCaretSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR id, DWORD_PTR data);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_RICHEDIT_UTILS_H_
