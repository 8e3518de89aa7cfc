/*
 * Keeps the dialog most recently switched to and, in Dispatch, offers each pump message to it
 * through IsDialogMessageW before default dispatching. SwitchAwayFromHwnd clears that dialog only
 * when it names the same one, so an older dialog's deactivation arriving after a newer one's
 * activation leaves the newer dialog current. The shared instance is created on first use.
 */
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

#include <atomic>

#include "base/lazy_instance_helpers.h"
#include "base/logging.h"

namespace installer {

namespace {
std::atomic<Win32DialogDispatcher*> g_dispatcher{nullptr};
}  // namespace

Win32DialogDispatcher* Win32DialogDispatcher::GetInstance() {
  return base::GetOrCreateLazyPointer(g_dispatcher, [] { return new Win32DialogDispatcher(); });
}

uint32_t Win32DialogDispatcher::Dispatch(const MSG& msg) {
  if (current_ && ::IsDialogMessageW(current_, const_cast<MSG*>(&msg))) return POST_DISPATCH_NONE;
  return POST_DISPATCH_PERFORM_DEFAULT;
}

void Win32DialogDispatcher::SwitchToHwnd(HWND dialog) {
  VLOG(2) << "Switching to hwnd " << dialog;
  current_ = dialog;
}

void Win32DialogDispatcher::SwitchAwayFromHwnd(HWND dialog) {
  VLOG(2) << "Switching away from hwnd " << dialog;
  if (current_ == dialog) {
    current_ = nullptr;
    return;
  }
  VLOG(2) << "Another hwnd was already selected";
}

}  // namespace installer
