#ifndef DESKTOP_WINDOWS_INSTALLER_UI_CUSTOM_MESSAGE_BOX_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_CUSTOM_MESSAGE_BOX_H_

#include <windows.h>

#include <string>

#include "base/functional/callback.h"

namespace installer {

// A modeless message box made from the host program's dialog 102: a rich text with links and up to
// two buttons. While it shows, its owner is disabled. Runs on the UI thread, whose run loop must pass
// its messages through the Win32DialogDispatcher for the box's keyboard navigation.
class CustomMessageBox {
 public:
  // What the user did; passed to the result callback.
  enum Result {
    kClosed = 0,
    kFirstButton = 1,
    kSecondButton = 2,
    kLinkClicked = 3,
  };
  // Runs for each answer of the user (the box stays until Close). It may destroy the box.
  using ResultCallback = base::RepeatingCallback<void(int)>;

  // Controls of dialog 102.
  static constexpr int kTextId = 1035;
  static constexpr int kFirstButtonId = 1036;
  static constexpr int kSecondButtonId = 1037;

  CustomMessageBox() = default;
  CustomMessageBox(const CustomMessageBox&) = delete;
  CustomMessageBox& operator=(const CustomMessageBox&) = delete;
  ~CustomMessageBox();

  // Shows the box over |owner| (may be null) with the strings |caption_id|, the buttons
  // |first_button_id| (0: only the second button shows) and |second_button_id|, and |text| in link
  // markup. False, logged, when the dialog cannot be made or the box already shows.
  bool Show(HWND owner, unsigned caption_id, const std::wstring& text, unsigned first_button_id,
            unsigned second_button_id, ResultCallback callback);
  // Enables the owner again and destroys the box; nothing when it does not show.
  void Close();

  HWND dialog() const { return dialog_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  HWND dialog_ = nullptr;
  HWND owner_ = nullptr;
  ResultCallback callback_;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_CUSTOM_MESSAGE_BOX_H_
