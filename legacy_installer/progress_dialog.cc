/*
 * Drives a modeless dialog from the host program's resources as a ProgressObserver. The
 * constructor registers the progress-bar class, and Create makes the window and stores this in its
 * user data. The observer calls turn the download's total and byte count into either a marquee or
 * a ranged bar position. Show and the observer calls do nothing until Create has made the window,
 * and the destructor clears the user data before destroying it.
 */
#include "legacy_installer/progress_dialog.h"

#include <commctrl.h>

#include "legacy_installer/system_library.h"

namespace brenlo {

namespace {

// comctl32.dll is no known DLL: taken from the side-by-side store that the host's manifest names
// or from the system folder, never from the host's.
void InitProgressControl() {
  HMODULE comctl32 = LoadSideBySideOrSystemLibrary(L"comctl32.dll");
  decltype(&::InitCommonControlsEx) init = nullptr;
  // A missing library or export leaves the class unregistered, and the constructor still
  // completes.
  if (!comctl32 || !LookUp(comctl32, "InitCommonControlsEx", &init)) return;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  init(&controls);
}

}  // namespace

ProgressDialog::ProgressDialog() { InitProgressControl(); }

ProgressDialog::~ProgressDialog() {
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

bool ProgressDialog::Create() {
  HINSTANCE host = ::GetModuleHandleW(nullptr);
  window_ = ::CreateDialogParamW(host, MAKEINTRESOURCEW(kDialogId), nullptr,
                                 &ProgressDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!window_) return false;
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HICON icon = ::LoadIconW(host, MAKEINTRESOURCEW(kIconId));
  if (icon) {
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  return true;
}

void ProgressDialog::Show(bool show) {
  if (window_) ::ShowWindow(window_, show ? SW_SHOW : SW_HIDE);
}

void ProgressDialog::OnTotalSize(uint64_t total) {
  if (!window_) return;
  total_ = total;
  HWND bar = ::GetDlgItem(window_, kProgressBarId);
  const LONG_PTR style = ::GetWindowLongPtrW(bar, GWL_STYLE);
  // A total of 0 means the size is unknown, so the bar runs a marquee. Otherwise the marquee is
  // stopped before its style bit is removed, and the range becomes 0 to total.
  if (total == 0) {
    ::SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
    ::SendMessageW(bar, PBM_SETMARQUEE, 1, 0);
  } else {
    ::SendMessageW(bar, PBM_SETMARQUEE, 0, 0);
    ::SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    ::SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
  }
}

void ProgressDialog::OnProgress(uint64_t downloaded) {
  // While the total is unknown, or when the count passes it, the bar keeps its last position. For
  // example, with a total of 1000, a call with 1500 leaves 500 showing.
  if (!window_ || total_ == 0 || downloaded > total_) return;
  ::SendDlgItemMessageW(window_, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(downloaded), 0);
}

void ProgressDialog::OnRetry() {}

// static
INT_PTR CALLBACK ProgressDialog::DialogProc(HWND, UINT message, WPARAM, LPARAM) {
  // WM_CLOSE ends the thread's message loop with code 1 instead of destroying the window, which
  // stays with the object. Returning 0 leaves every message to the default dialog handling.
  if (message == WM_CLOSE) ::PostQuitMessage(1);
  return 0;
}

}  // namespace brenlo
