/*
 * Shows a modeless dialog from the host module's resources and turns its events into result codes.
 * Show creates the dialog and stores `this` in the window's user data. DialogProc reads that
 * pointer back to pass button clicks, closing and link clicks to the callback. Close clears the
 * pointer before destroying the window, so messages sent during destruction find no box.
 * Activation and destruction are reported to the Win32DialogDispatcher.
 */
#include "desktop/windows/installer/ui/custom_message_box.h"

#include <richedit.h>

#include <utility>

#include "base/logging.h"
#include "desktop/windows/installer/ui/richedit_utils.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace installer {

namespace {

// Resource ids in the host executable: the dialog template and the icon.
constexpr int kDialogId = 102;
constexpr int kIconId = 1;
constexpr COLORREF kTextColor = RGB(100, 0, 0);

}  // namespace

CustomMessageBox::~CustomMessageBox() {
  Close();
}

bool CustomMessageBox::Show(HWND owner, unsigned caption_id, const std::wstring& text,
                            unsigned first_button_id, unsigned second_button_id,
                            ResultCallback callback) {
  // A box that already shows is not replaced; the second Show fails.
  if (dialog_) {
    LOG(ERROR) << "Failed to display custom message box";
    return false;
  }
  // The text control is a rich edit, whose window class must exist before CreateDialogParamW
  // builds the dialog.
  LoadRichEditLibrary();
  LOG(INFO) << "Displaying custom message box";
  HMODULE host = ::GetModuleHandleW(nullptr);
  // No init parameter is passed, so messages sent during creation find no box in the user data,
  // and DialogProc leaves them to default handling.
  HWND dialog = ::CreateDialogParamW(host, MAKEINTRESOURCEW(kDialogId), owner, &DialogProc, 0);
  if (!dialog) {
    PLOG(ERROR) << "Failed to display custom message box";
    return false;
  }
  dialog_ = dialog;
  ::SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  callback_ = std::move(callback);
  owner_ = owner;
  if (owner_) ::EnableWindow(owner_, FALSE);

  // Shared icons: the system frees them.
  auto icon = [host](int size_metric) {
    const int size = ::GetSystemMetrics(size_metric);
    return reinterpret_cast<LPARAM>(
        ::LoadImageW(host, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, size, size, LR_SHARED));
  };
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG, icon(SM_CXICON));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, icon(SM_CXSMICON));
  ::SetWindowTextW(dialog, rc_l10n::GetLocalizedString(caption_id).c_str());

  HWND rich_edit = ::GetDlgItem(dialog, kTextId);
  // ENM_LINK is added to the existing mask, so clicks on links arrive as EN_LINK notifications in
  // WM_NOTIFY.
  const LRESULT events = ::SendMessageW(rich_edit, EM_GETEVENTMASK, 0, 0);
  ::SendMessageW(rich_edit, EM_SETEVENTMASK, 0, events | ENM_LINK);
  SetRichEditTextColor(rich_edit, kTextColor);
  HideCaretOnFocus(rich_edit);
  MarkupToRtf(rich_edit, text, kLinkColor);

  HWND first_button = ::GetDlgItem(dialog, kFirstButtonId);
  HWND second_button = ::GetDlgItem(dialog, kSecondButtonId);
  // A first_button_id of 0 hides the first button and makes the second one the default.
  if (first_button_id) {
    ::SetWindowTextW(first_button, rc_l10n::GetLocalizedString(first_button_id).c_str());
    ::SendMessageW(dialog, DM_SETDEFID, kFirstButtonId, 0);
  } else {
    ::ShowWindow(first_button, SW_HIDE);
    ::SendMessageW(dialog, DM_SETDEFID, kSecondButtonId, 0);
  }
  ::SetWindowTextW(second_button, rc_l10n::GetLocalizedString(second_button_id).c_str());
  // The focus goes to a button that shows: Enter on a hidden first button would answer with it.
  ::SendMessageW(dialog, WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(first_button_id ? first_button : second_button), TRUE);
  return true;
}

void CustomMessageBox::Close() {
  if (!dialog_) return;
  LOG(INFO) << "Destroying custom message box";
  // The owner first, so that it becomes the active window again when the box goes.
  if (owner_) ::EnableWindow(owner_, TRUE);
  // dialog_ is cleared before DestroyWindow, so a Close reached again during destruction returns
  // at once.
  HWND dialog = std::exchange(dialog_, nullptr);
  ::SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  ::DestroyWindow(dialog);
  owner_ = nullptr;
}

INT_PTR CALLBACK CustomMessageBox::DialogProc(HWND dialog, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  // Gaining activation makes this the dispatcher's dialog, and losing it hands it back.
  if (message == WM_ACTIVATE) {
    if (LOWORD(wparam) == WA_INACTIVE)
      Win32DialogDispatcher::GetInstance()->SwitchAwayFromHwnd(dialog);
    else
      Win32DialogDispatcher::GetInstance()->SwitchToHwnd(dialog);
    // FALSE lets default dialog processing handle activation as well.
    return FALSE;
  }
  // A box destroyed while active must not stay the dispatcher's dialog.
  if (message == WM_DESTROY) {
    Win32DialogDispatcher::GetInstance()->SwitchAwayFromHwnd(dialog);
    return FALSE;
  }
  // Null before Show has stored the pointer and after Close has cleared it; such messages are left
  // to default handling.
  auto* box = reinterpret_cast<CustomMessageBox*>(::GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (!box) return FALSE;

  int result;
  switch (message) {
    case WM_CLOSE:
      result = kClosed;
      break;
    case WM_COMMAND:
      // Clicks and Enter on the default button both arrive as WM_COMMAND with the button's id in
      // the low word.
      if (LOWORD(wparam) == kFirstButtonId)
        result = kFirstButton;
      else if (LOWORD(wparam) == kSecondButtonId)
        result = kSecondButton;
      else
        return FALSE;
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      // Only the mouse-up on a link answers, so one click gives one result rather than one per
      // move, press and release.
      if (header->code != EN_LINK || reinterpret_cast<const ENLINK*>(lparam)->msg != WM_LBUTTONUP)
        return FALSE;
      result = kLinkClicked;
      break;
    }
    default:
      return FALSE;
  }
  // The callback may destroy the box: nothing of it is used once it runs.
  ResultCallback callback = box->callback_;
  callback.Run(result);
  // TRUE marks the message as handled, so no default processing follows.
  return TRUE;
}

}  // namespace installer
