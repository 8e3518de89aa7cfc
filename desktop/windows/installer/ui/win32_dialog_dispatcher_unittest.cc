/*
 * Checks how the dispatcher tracks the current dialog over sequences of activations and
 * deactivations, and that GetInstance returns one shared object. It also builds a real dialog from
 * an in-memory template and checks that a Tab reaches that dialog only once it is current.
 */
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"

#include <windows.h>

#include "gtest/gtest.h"

namespace installer {
namespace {

// The bookkeeping tests only compare these handles and never pass them to Windows, so any distinct
// numbers will do.
HWND Handle(uintptr_t value) {
  return reinterpret_cast<HWND>(value);
}

TEST(Win32DialogDispatcherTest, FollowsActivation) {
  const HWND a = Handle(0x10), b = Handle(0x20);
  const struct {
    const char* name;
    void (*steps)(Win32DialogDispatcher*);
    HWND current;
  } kCases[] = {
      {"none at start", [](Win32DialogDispatcher*) {}, nullptr},
      {"activated", [](Win32DialogDispatcher* d) { d->SwitchToHwnd(Handle(0x10)); }, a},
      {"deactivated",
       [](Win32DialogDispatcher* d) {
         d->SwitchToHwnd(Handle(0x10));
         d->SwitchAwayFromHwnd(Handle(0x10));
       },
       nullptr},
      // Another dialog's deactivation arrives after the new one's activation.
      {"other deactivated",
       [](Win32DialogDispatcher* d) {
         d->SwitchToHwnd(Handle(0x20));
         d->SwitchAwayFromHwnd(Handle(0x10));
       },
       b},
      {"switch between two",
       [](Win32DialogDispatcher* d) {
         d->SwitchToHwnd(Handle(0x10));
         d->SwitchToHwnd(Handle(0x20));
         d->SwitchAwayFromHwnd(Handle(0x10));
       },
       b},
  };
  // Each case gets a fresh dispatcher so no state carries over. The lambdas rebuild their handles
  // because they must capture nothing to convert to plain function pointers.
  for (const auto& c : kCases) {
    Win32DialogDispatcher dispatcher;
    c.steps(&dispatcher);
    EXPECT_EQ(c.current, dispatcher.current_dialog()) << c.name;
  }
}

TEST(Win32DialogDispatcherTest, OneInstancePerProcess) {
  EXPECT_EQ(Win32DialogDispatcher::GetInstance(), Win32DialogDispatcher::GetInstance());
  EXPECT_NE(nullptr, Win32DialogDispatcher::GetInstance());
}

// A dialog with two buttons, made from an in-memory template.
struct TwoButtonDialog {
  // Mirrors the in-memory dialog template layout: the header, then empty menu, class and title
  // arrays, then each DWORD-aligned item with its class given as 0xFFFF plus an atom, an empty
  // title and no creation data.
  struct alignas(4) Template {
    DLGTEMPLATE dialog;
    WORD menu, window_class, title;
    struct alignas(4) Item {
      DLGITEMTEMPLATE item;
      WORD class_marker, class_atom, title, extra;
    } items[2];
  };

  TwoButtonDialog() {
    Template t = {};
    t.dialog.style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME;
    t.dialog.cdit = 2;
    t.dialog.cx = 100;
    t.dialog.cy = 40;
    for (int i = 0; i < 2; ++i) {
      t.items[i].item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
      t.items[i].item.x = static_cast<short>(5 + 50 * i);
      t.items[i].item.y = 5;
      t.items[i].item.cx = 40;
      t.items[i].item.cy = 14;
      t.items[i].item.id = static_cast<WORD>(101 + i);
      t.items[i].class_marker = 0xFFFF;
      t.items[i].class_atom = 0x0080;  // button
    }
    // Proc returns TRUE only for WM_INITDIALOG, so the system sets the initial focus and handles
    // every other message itself.
    dialog = ::CreateDialogIndirectParamW(nullptr, &t.dialog, nullptr, &Proc, 0);
  }
  ~TwoButtonDialog() {
    if (dialog) ::DestroyWindow(dialog);
  }
  static INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
  }
  HWND dialog;
};

// Messages go to the current dialog first: Tab moves its focus and is not dispatched further.
TEST(Win32DialogDispatcherTest, CurrentDialogTakesItsKeyboardMessages) {
  TwoButtonDialog two;
  ASSERT_TRUE(two.dialog);
  ::SetForegroundWindow(two.dialog);
  HWND first = ::GetDlgItem(two.dialog, 101);
  HWND second = ::GetDlgItem(two.dialog, 102);
  ::SetFocus(first);
  ASSERT_EQ(first, ::GetFocus());
  const MSG tab = {first, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};

  Win32DialogDispatcher dispatcher;
  // With no current dialog, Dispatch leaves the Tab for default dispatching and the focus stays
  // put.
  EXPECT_EQ(base::MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT, dispatcher.Dispatch(tab));
  EXPECT_EQ(first, ::GetFocus());

  dispatcher.SwitchToHwnd(two.dialog);
  // Once the dialog is current, IsDialogMessageW turns the Tab into a move to the next tab stop,
  // button 102, and consumes it.
  EXPECT_EQ(base::MessagePumpDispatcher::POST_DISPATCH_NONE, dispatcher.Dispatch(tab));
  EXPECT_EQ(second, ::GetFocus());

  // A message for another window that the dialog does not take goes on.
  const MSG other = {nullptr, WM_APP, 0, 0, 0, {0, 0}};
  EXPECT_EQ(base::MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT, dispatcher.Dispatch(other));
}

}  // namespace
}  // namespace installer
