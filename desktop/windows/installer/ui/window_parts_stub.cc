/*
 * Wraps rich-edit, comctl32 and msimg32 calls for the installer UI. Each library function is
 * resolved from the system folder once, into a function-local static. When a function is missing,
 * the wrapper logs, returns FALSE or 0, or does nothing, instead of calling through null.
 * HideCaret installs CaretHidingProc through SetSubclass, and that procedure hands on every other
 * message through CallDefSubclassProc.
 */
#include "desktop/windows/installer/ui/window_parts_stub.h"

#include <commctrl.h>
#include <richedit.h>

#include "base/logging.h"
#include "base/win/system_library.h"

namespace window_parts {

namespace {

constexpr wchar_t kComctl32[] = L"comctl32.dll";

// Hides the caret on WM_SETFOCUS and returns without passing the message on, so the control's own
// focus handling never runs. All other messages go to the next procedure in the subclass chain.
LRESULT CALLBACK CaretHidingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                 UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  if (message == WM_SETFOCUS) {
    ::HideCaret(window);
    return 0;
  }
  return CallDefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

void LoadRichEditLibrary() {
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  static const auto init = base::win::GetSystemLibraryFunction<InitFunction>(
      kComctl32, "InitCommonControlsEx");
  INITCOMMONCONTROLSEX controls = {sizeof(controls), 0xC2FF};
  // A null function pointer and a failing call are both logged the same way.
  if (!init || !init(&controls)) PLOG(ERROR) << "InitCommonControlsEx failed.";
  if (!base::win::LoadSystemLibrary(L"Msftedit.dll"))
    PLOG(ERROR) << "Loading library Msftedit.dll failed.";
}

void MarkupToRtf(HWND rich_edit, const std::wstring& markup, COLORREF /*link_color*/) {
  std::wstring text;
  size_t position = 0;
  while (position < markup.size()) {
    const size_t open = markup.find(L"<a ", position);
    if (open == std::wstring::npos) break;
    text.append(markup, position, open - position);
    const size_t close = markup.find(L">", open);
    const size_t end = close == std::wstring::npos ? close : markup.find(L"</a>", close);
    if (end == std::wstring::npos) {
      position = open;
      break;
    }
    // close + 1 and end - close - 1 select exactly what lies between '>' and "</a>". Position then
    // skips the four characters of "</a>".
    text.append(markup, close + 1, end - close - 1);
    position = end + 4;
  }
  text.append(markup, position, std::wstring::npos);
  ::SetWindowTextW(rich_edit, text.c_str());
}

// Colours the range by selecting it and applying the colour to the selection. It then collapses
// the selection to position 0, so no text is left highlighted; the previous selection is not
// restored.
void SetTextColor(HWND rich_edit, LONG start, LONG end, COLORREF color) {
  CHARRANGE range = {start, end};
  ::SendMessageW(rich_edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_COLOR;
  format.crTextColor = color;
  ::SendMessageW(rich_edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  CHARRANGE none = {0, 0};
  ::SendMessageW(rich_edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

HBITMAP BitmapFromResource(const wchar_t* /*name*/, const wchar_t* /*type*/) { return nullptr; }

void DrawAlphaBitmap(HDC destination, const RECT& destination_rect, HDC source,
                     const RECT& source_rect) {
  using AlphaBlendFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int,
                                           BLENDFUNCTION);
  static const auto alpha_blend =
      base::win::GetSystemLibraryFunction<AlphaBlendFunction>(L"msimg32.dll", "AlphaBlend");
  if (!alpha_blend) return;
  // Uses source-over blending with constant alpha 255 and AC_SRC_ALPHA, so only the source
  // bitmap's per-pixel alpha decides the blend. That alpha is expected to be premultiplied.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  alpha_blend(destination, destination_rect.left, destination_rect.top,
              destination_rect.right - destination_rect.left,
              destination_rect.bottom - destination_rect.top, source, source_rect.left,
              source_rect.top, source_rect.right - source_rect.left,
              source_rect.bottom - source_rect.top, blend);
}

void HideCaret(HWND rich_edit) { SetSubclass(rich_edit, &CaretHidingProc, 1, 0); }

void SwitchDispatcherTo(HWND /*dialog*/) {}
void SwitchDispatcherAwayFrom(HWND /*dialog*/) {}

BOOL SetSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data) {
  using Function = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
  static const auto function =
      base::win::GetSystemLibraryFunction<Function>(kComctl32, "SetWindowSubclass");
  // Yields FALSE without calling anything when comctl32 or the export cannot be resolved.
  return function && function(window, proc, id, data);
}

BOOL RemoveSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id) {
  using Function = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
  static const auto function =
      base::win::GetSystemLibraryFunction<Function>(kComctl32, "RemoveWindowSubclass");
  return function && function(window, proc, id);
}

LRESULT CallDefSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using Function = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  static const auto function =
      base::win::GetSystemLibraryFunction<Function>(kComctl32, "DefSubclassProc");
  return function ? function(window, message, wparam, lparam) : 0;
}

}  // namespace window_parts
