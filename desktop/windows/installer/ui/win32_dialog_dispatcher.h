#ifndef DESKTOP_WINDOWS_INSTALLER_UI_WIN32_DIALOG_DISPATCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_WIN32_DIALOG_DISPATCHER_H_

#include <windows.h>

#include <cstdint>

#include "base/message_loop/message_pump_dispatcher.h"

namespace installer {

// Gives the UI run loop's messages to the active dialog first, so that its keyboard navigation (Tab,
// Enter, Escape, mnemonics) works in modeless dialogs. The dialogs tell it when they become active
// and inactive. One per process, on the UI thread.
class Win32DialogDispatcher : public base::MessagePumpDispatcher {
 public:
  // Created on first use; deleted by the at-exit manager.
  static Win32DialogDispatcher* GetInstance();

  Win32DialogDispatcher() = default;
  Win32DialogDispatcher(const Win32DialogDispatcher&) = delete;
  Win32DialogDispatcher& operator=(const Win32DialogDispatcher&) = delete;
  ~Win32DialogDispatcher() override = default;

  // POST_DISPATCH_NONE when the current dialog took |msg|, else POST_DISPATCH_PERFORM_DEFAULT.
  uint32_t Dispatch(const MSG& msg) override;

  void SwitchToHwnd(HWND dialog);
  // Forgets |dialog| when it is the current one; another current dialog stays.
  void SwitchAwayFromHwnd(HWND dialog);

  HWND current_dialog() const { return current_; }

 private:
  HWND current_ = nullptr;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_WIN32_DIALOG_DISPATCHER_H_
