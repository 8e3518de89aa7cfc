#ifndef TESTS_UI_DRIVER_UI_DRIVER_H_
#define TESTS_UI_DRIVER_UI_DRIVER_H_

// Drives the windows of another process (the installer under test) the way a user would, and looks at
// them, from a test process on the same desktop. Link the "ui_driver" library.
//
// Every call works across processes: it uses only what Windows passes between processes (window
// texts, styles, the focus, control messages without pointers or with system-marshalled ones), never
// WM_NOTIFY. Calls that wait poll every 10 ms up to a timeout (kDefaultTimeoutMs unless given).
// A window may be found while its owner still fills it in (a dialog visible from its template): wait
// for the state that comes last (the focus, a text) before reading the rest.
//
// Finding windows
//   HWND FindTopLevelWindow(caption, process_id = 0)        visible top-level window with exactly this
//                                                           caption (of that process; 0: any process),
//                                                           or null, at once
//   HWND WaitForTopLevelWindow(caption, process_id, ms)      the same, waiting for it to appear
//   bool WaitForWindowGone(window, ms)                       true once the window is destroyed or hidden
//   bool WaitFor(condition, ms)                              polls any condition
//
// Reading controls (|dialog| is the top-level window; a control is looked up by id in it and then in
// its child dialogs, so controls of a child dialog such as an options page are found too)
//   HWND Control(dialog, id)                                 the control or null
//   bool IsVisible(dialog, id) / IsEnabled(dialog, id)       style of the control (IsVisible: the
//                                                           control and all its parents are visible)
//   std::wstring Text(dialog, id)                            window text (WM_GETTEXT; rich edits give
//                                                           their plain text)
//   int FocusedControlId(dialog)                            id of the control that has the keyboard
//                                                           focus in the dialog's thread, 0 when none of
//                                                           the dialog's controls has it
//   ProgressState Progress(dialog, id)                      {position, low, high, marquee}
//   int ComboSelection(dialog, id)                          selected index, -1 for none
//   std::vector<std::wstring> ComboItems(dialog, id)        texts of the entries
//   std::wstring ComboEditText(dialog, id)                  text of a drop-down's edit field
//   int CheckState(dialog, id)                              BST_UNCHECKED / BST_CHECKED / BST_INDETERMINATE
//   TextSelection EditSelection(dialog, id)                 {start, end} of the selection of an edit
//                                                           control or a drop-down's edit field (the
//                                                           caret when equal); {-1, -1} when unknown
//
// Acting (posted, so that a handler that opens a modal box never blocks the driver; each returns false
// without acting when the control is missing, hidden or disabled, or its window is disabled (while a
// box it owns shows), as a user could not act either)
//   bool Click(dialog, id)                                   a button or check box (BM_CLICK)
//   bool SelectComboItem(dialog, id, index)                  selects and notifies CBN_SELCHANGE
//   bool TypeComboText(dialog, id, text)                     sets the edit field of a drop-down and
//                                                           notifies CBN_EDITCHANGE
//   bool TypeKey(dialog, id, key)                            one typed character (WM_CHAR, posted) into
//                                                           an edit control or a drop-down's edit field,
//                                                           at its caret, as a keyboard would
//   bool SelectText(dialog, id, start, end)                  selects characters start..end of such a
//                                                           field (start == end: the caret there)
//   bool Close(window)                                       WM_CLOSE (the caption's close button)
//
// Message boxes (system message boxes and other "#32770" dialogs)
//   HWND WaitForMessageBox(process_id, exclude, ms)          a visible dialog-class window of the process
//                                                           other than |exclude| (the main dialog)
//   std::wstring MessageBoxText(box)                         the message (static control 0xFFFF)
//   bool AnswerMessageBox(box, button_id)                    clicks IDOK / IDYES / IDNO / ... of the box
//
// Screenshots (kept as test output; compare by coarse probes only: Wine substitutes fonts)
//   Image CaptureWindow(window)                              what the screen shows of the window's
//                                                           rectangle (empty on failure)
//   bool SavePng(image, path) / SaveBmp(image, path)         writes the image
//   COLORREF Image::At(x, y)                                 a pixel, in window coordinates
//   double Image::FractionNear(rect, color, tolerance)      share of pixels of |rect| within |tolerance|
//                                                           (per channel) of |color|
//   RECT ControlRect(dialog, id)                            a control's rectangle in window coordinates
//                                                           of |dialog| (for probes)

#include <windows.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ui_driver {

inline constexpr DWORD kDefaultTimeoutMs = 10000;

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = kDefaultTimeoutMs);

HWND FindTopLevelWindow(const std::wstring& caption, DWORD process_id = 0);
HWND WaitForTopLevelWindow(const std::wstring& caption, DWORD process_id = 0,
                           DWORD timeout_ms = kDefaultTimeoutMs);
bool WaitForWindowGone(HWND window, DWORD timeout_ms = kDefaultTimeoutMs);

HWND Control(HWND dialog, int id);
bool IsVisible(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);
std::wstring Text(HWND window);
std::wstring Text(HWND dialog, int id);
int FocusedControlId(HWND dialog);

struct ProgressState {
  int position = 0;
  int low = 0;
  int high = 0;
  bool marquee = false;
};
ProgressState Progress(HWND dialog, int id);

int ComboSelection(HWND dialog, int id);
std::vector<std::wstring> ComboItems(HWND dialog, int id);
std::wstring ComboEditText(HWND dialog, int id);
int CheckState(HWND dialog, int id);

struct TextSelection {
  int start = -1;
  int end = -1;
  bool operator==(const TextSelection& other) const {
    return start == other.start && end == other.end;
  }
  // For test messages.
  friend std::ostream& operator<<(std::ostream& out, const TextSelection& selection) {
    return out << "{" << selection.start << ", " << selection.end << "}";
  }
};
TextSelection EditSelection(HWND dialog, int id);

bool Click(HWND dialog, int id);
bool SelectComboItem(HWND dialog, int id, int index);
bool TypeComboText(HWND dialog, int id, const std::wstring& text);
bool TypeKey(HWND dialog, int id, wchar_t key);
bool SelectText(HWND dialog, int id, int start, int end);
bool Close(HWND window);

HWND WaitForMessageBox(DWORD process_id, HWND exclude = nullptr,
                       DWORD timeout_ms = kDefaultTimeoutMs);
std::wstring MessageBoxText(HWND box);
bool AnswerMessageBox(HWND box, int button_id);

struct Image {
  int width = 0;
  int height = 0;
  // Top-down rows of 0x00RRGGBB.
  std::vector<uint32_t> pixels;

  bool empty() const { return pixels.empty(); }
  COLORREF At(int x, int y) const;
  double FractionNear(const RECT& rect, COLORREF color, int tolerance) const;
};
Image CaptureWindow(HWND window);
bool SavePng(const Image& image, const std::wstring& path);
bool SaveBmp(const Image& image, const std::wstring& path);
RECT ControlRect(HWND dialog, int id);

}  // namespace ui_driver

#endif  // TESTS_UI_DRIVER_UI_DRIVER_H_
