#ifndef DESKTOP_WINDOWS_INSTALLER_UI_WINDOW_PARTS_STUB_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_WINDOW_PARTS_STUB_H_

#include <windows.h>

#include <commctrl.h>

#include <string>

// Temporary stand-ins for the shared rich-edit, image and dialog-dispatching helpers.
namespace window_parts {

void LoadRichEditLibrary();
// Sets |markup| (with <a href="...">text</a> links) as the rich edit's text.
void MarkupToRtf(HWND rich_edit, const std::wstring& markup, COLORREF link_color);
// Colours the characters from |start| to |end| (-1: to the end).
void SetTextColor(HWND rich_edit, LONG start, LONG end, COLORREF color);
HBITMAP BitmapFromResource(const wchar_t* name, const wchar_t* type);
void DrawAlphaBitmap(HDC destination, const RECT& destination_rect, HDC source,
                     const RECT& source_rect);
// Subclasses a read-only rich edit so that it never shows a caret.
void HideCaret(HWND rich_edit);
void SwitchDispatcherTo(HWND dialog);
void SwitchDispatcherAwayFrom(HWND dialog);

// comctl32's subclassing, loaded from the system folder.
BOOL SetSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data);
BOOL RemoveSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id);
LRESULT CallDefSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace window_parts

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_WINDOW_PARTS_STUB_H_
