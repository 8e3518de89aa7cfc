/*
 * Tests ProgressDialog against the real dialog and icon resources linked into the test program.
 * The fixture creates the window before each test and reads back the bar's style, position and
 * upper limit through Win32 messages. Two tests build their own dialog: one checks that the
 * window's lifetime follows the object, the other that a dialog without a window ignores calls.
 */
#include "legacy_installer/progress_dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "legacy_installer/task_message_loop.h"

namespace brenlo {
namespace {

// The test program carries the host's dialog 103 and icon 1.
class ProgressDialogTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dialog_.Create()); }
  HWND bar() { return ::GetDlgItem(dialog_.window(), ProgressDialog::kProgressBarId); }
  bool Marquee() { return (::GetWindowLongPtrW(bar(), GWL_STYLE) & PBS_MARQUEE) != 0; }
  int Position() { return static_cast<int>(::SendMessageW(bar(), PBM_GETPOS, 0, 0)); }
  // With FALSE, PBM_GETRANGE returns the high limit, which OnTotalSize sets to the total.
  int RangeHigh() { return static_cast<int>(::SendMessageW(bar(), PBM_GETRANGE, FALSE, 0)); }

  ProgressDialog dialog_;
};

TEST_F(ProgressDialogTest, IsTheHostsDialogWithItsIcon) {
  ASSERT_NE(nullptr, bar());
  wchar_t class_name[64] = {};
  ::GetClassNameW(bar(), class_name, 64);
  EXPECT_STREQ(PROGRESS_CLASSW, class_name);
  EXPECT_NE(0, ::SendMessageW(dialog_.window(), WM_GETICON, ICON_BIG, 0));
  EXPECT_NE(0, ::SendMessageW(dialog_.window(), WM_GETICON, ICON_SMALL, 0));
  EXPECT_EQ(&dialog_, reinterpret_cast<ProgressDialog*>(
                          ::GetWindowLongPtrW(dialog_.window(), GWLP_USERDATA)));
  dialog_.Show(true);
  EXPECT_TRUE(::IsWindowVisible(dialog_.window()));
  dialog_.Show(false);
  EXPECT_FALSE(::IsWindowVisible(dialog_.window()));
}

TEST_F(ProgressDialogTest, ClosingItEndsTheLoopWithFailure) {
  TaskMessageLoop loop;
  ::PostMessageW(dialog_.window(), WM_CLOSE, 0, 0);
  // The posted WM_CLOSE reaches DialogProc once the loop runs, and its quit code 1 is what the
  // test expects Run to report as false.
  EXPECT_FALSE(loop.Run());
}

TEST_F(ProgressDialogTest, UnknownTotalShowsAMarqueeAndAKnownOneARange) {
  dialog_.OnTotalSize(0);
  EXPECT_TRUE(Marquee());
  dialog_.OnProgress(10);  // nothing to show against an unknown total
  EXPECT_EQ(0, Position());
  dialog_.OnTotalSize(1000);
  EXPECT_FALSE(Marquee());
  EXPECT_EQ(1000, RangeHigh());
  dialog_.OnProgress(500);
  EXPECT_EQ(500, Position());
  dialog_.OnProgress(1500);  // past the total: left as it was
  EXPECT_EQ(500, Position());
  // OnRetry leaves the bar where it was.
  dialog_.OnRetry();
  EXPECT_EQ(500, Position());
}

TEST(ProgressDialog, WindowGoesWithTheObject) {
  HWND window = nullptr;
  {
    ProgressDialog dialog;
    ASSERT_TRUE(dialog.Create());
    window = dialog.window();
    EXPECT_TRUE(::IsWindow(window));
  }
  // Leaving the scope ran the destructor, which destroyed the window.
  EXPECT_FALSE(::IsWindow(window));
}

TEST(ProgressDialog, WithoutAWindowObserverCallsDoNothing) {
  ProgressDialog dialog;
  dialog.OnTotalSize(100);
  dialog.OnProgress(50);
  dialog.Show(true);
  // Without Create, window_ stays null and each call returns early.
  EXPECT_EQ(nullptr, dialog.window());
}

}  // namespace
}  // namespace brenlo
