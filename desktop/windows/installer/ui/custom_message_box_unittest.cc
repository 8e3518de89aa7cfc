/*
 * Tests the message box on a thread with a UI message pump, with a visible popup window as its
 * owner. Each test shows a box through the fixture and acts on it, either by sending messages
 * directly or by passing keys through Win32DialogDispatcher as the UI loop does. Each answer is
 * recorded in results_ for comparison. Expected texts are those of the host's string table for the
 * ids below.
 */
#include "desktop/windows/installer/ui/custom_message_box.h"

#include <windows.h>

#include <richedit.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/ui/win32_dialog_dispatcher.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

// Strings of the host's table that the corrupted-payload box uses.
constexpr unsigned kCaption = 37066;
// Button string ids from the same table: the first button's text and the second button's text.
constexpr unsigned kDownload = 37068;
constexpr unsigned kClose = 37069;

// Text beyond 255 characters is cut off.
std::wstring TextOf(HWND window) {
  wchar_t buffer[256] = {};
  ::GetWindowTextW(window, buffer, 256);
  return buffer;
}

class CustomMessageBoxTest : public testing::Test {
 public:
  void SetUp() override {
    // The owner is visible, so its being disabled and enabled again can be observed.
    owner_ = ::CreateWindowExW(0, L"Static", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner_) << ::GetLastError();
  }
  void TearDown() override {
    // The box goes first, so its Close enables an owner that still exists.
    box_.reset();
    ::DestroyWindow(owner_);
  }

  // Each answer is appended to results_, so repeated answers appear in order.
  CustomMessageBox::ResultCallback Record() {
    return base::BindRepeating([](std::vector<int>* results, int result) { results->push_back(result); },
                               &results_);
  }

  // Assigning destroys any previous box, which closes it. The second button always gets the kClose
  // string.
  bool Show(unsigned first_button) {
    box_ = std::make_unique<CustomMessageBox>();
    return box_->Show(owner_, kCaption,
                      L"This installer is damaged. <a href=\"https://www.varnu.example/\">Download</a> "
                      L"a new one.",
                      first_button, kClose, Record());
  }

  HWND Item(int id) const { return ::GetDlgItem(box_->dialog(), id); }

  // A key pressed on the focused control, through the dialog dispatcher as the UI loop does.
  void PressKey(WPARAM key) {
    // The key goes to the control that has the focus, which Show has set.
    HWND focus = ::GetFocus();
    const MSG msg = {focus, WM_KEYDOWN, key, 0, 0, {0, 0}};
    // Only when the dispatcher leaves the message to default handling is it translated and
    // dispatched as a normal loop would do.
    if (Win32DialogDispatcher::GetInstance()->Dispatch(msg) ==
        base::MessagePumpDispatcher::POST_DISPATCH_PERFORM_DEFAULT) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  // Gives the test thread a UI message pump.
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::UI};
  HWND owner_ = nullptr;
  std::unique_ptr<CustomMessageBox> box_;
  std::vector<int> results_;
};

TEST_F(CustomMessageBoxTest, ButtonLayouts) {
  const struct {
    const char* name;
    unsigned first_button;
    bool first_shown;
    int default_id;
    int focused_id;
  } kCases[] = {
      {"two buttons", kDownload, true, CustomMessageBox::kFirstButtonId, CustomMessageBox::kFirstButtonId},
      // Only the second button shows; it is the default and has the focus.
      {"second button only", 0, false, CustomMessageBox::kSecondButtonId,
       CustomMessageBox::kSecondButtonId},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Show(c.first_button));
    HWND dialog = box_->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(::IsWindowVisible(dialog));
    // The caption comes from string kCaption.
    EXPECT_EQ(L"Varnu Installer", TextOf(dialog));
    EXPECT_EQ(c.first_shown, ::IsWindowVisible(Item(CustomMessageBox::kFirstButtonId)) != FALSE);
    if (c.first_shown) {
      EXPECT_EQ(L"Download", TextOf(Item(CustomMessageBox::kFirstButtonId)));
    }
    EXPECT_TRUE(::IsWindowVisible(Item(CustomMessageBox::kSecondButtonId)));
    EXPECT_EQ(L"Close", TextOf(Item(CustomMessageBox::kSecondButtonId)));
    // DM_GETDEFID holds the default button's id in its low word.
    EXPECT_EQ(c.default_id, LOWORD(::SendMessageW(dialog, DM_GETDEFID, 0, 0)));
    EXPECT_EQ(Item(c.focused_id), ::GetFocus());
    EXPECT_TRUE(::SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
    EXPECT_TRUE(::SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
    // The text is there, without its markup.
    const std::wstring text = TextOf(Item(CustomMessageBox::kTextId));
    // Position 0: the text starts with the sentence, not with markup.
    EXPECT_EQ(0u, text.find(L"This installer is damaged.")) << text;
    EXPECT_EQ(std::wstring::npos, text.find(L"<a")) << text;

    // The owner is disabled while the box shows, and enabled again when it goes.
    EXPECT_FALSE(::IsWindowEnabled(owner_));
    box_->Close();
    // Close destroyed the window and cleared the handle.
    EXPECT_FALSE(::IsWindow(dialog));
    EXPECT_EQ(nullptr, box_->dialog());
    EXPECT_TRUE(::IsWindowEnabled(owner_));
    // A second Close does nothing.
    box_->Close();
  }
  // Neither showing nor closing answers the callback.
  EXPECT_TRUE(results_.empty());
}

TEST_F(CustomMessageBoxTest, Results) {
  const struct {
    const char* name;
    unsigned first_button;
    void (*act)(CustomMessageBoxTest*);
    std::vector<int> results;
  } kCases[] = {
      {"closed", kDownload,
       [](CustomMessageBoxTest* t) { ::SendMessageW(t->box_->dialog(), WM_CLOSE, 0, 0); }, {0}},
      {"first button", kDownload,
       [](CustomMessageBoxTest* t) { ::SendMessageW(t->Item(1036), BM_CLICK, 0, 0); }, {1}},
      {"second button", kDownload,
       [](CustomMessageBoxTest* t) { ::SendMessageW(t->Item(1037), BM_CLICK, 0, 0); }, {2}},
      {"enter on the first button", kDownload, [](CustomMessageBoxTest* t) { t->PressKey(VK_RETURN); },
       {1}},
      // The hidden first button never answers.
      {"enter with the second button only", 0,
       [](CustomMessageBoxTest* t) { t->PressKey(VK_RETURN); }, {2}},
      {"answered twice", kDownload,
       [](CustomMessageBoxTest* t) {
         ::SendMessageW(t->Item(1037), BM_CLICK, 0, 0);
         ::SendMessageW(t->box_->dialog(), WM_CLOSE, 0, 0);
       },
       {2, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    results_.clear();
    ASSERT_TRUE(Show(c.first_button));
    ::SetForegroundWindow(box_->dialog());
    c.act(this);
    EXPECT_EQ(c.results, results_);
    box_->Close();
  }
}

// Wine's rich edit makes no link runs: the notification that a click on one sends is made here.
TEST_F(CustomMessageBoxTest, LinkClickAnswersWithTheLinkResult) {
  ASSERT_TRUE(Show(kDownload));
  HWND rich_edit = Item(CustomMessageBox::kTextId);
  // Show has turned on link notifications in the rich edit.
  EXPECT_TRUE(::SendMessageW(rich_edit, EM_GETEVENTMASK, 0, 0) & ENM_LINK);
  const struct {
    UINT mouse_message;
    std::vector<int> results;
  } kCases[] = {
      {WM_MOUSEMOVE, {}},
      {WM_LBUTTONDOWN, {}},
      {WM_LBUTTONUP, {3}},
  };
  for (const auto& c : kCases) {
    results_.clear();
    ENLINK link = {};
    link.nmhdr.hwndFrom = rich_edit;
    link.nmhdr.idFrom = CustomMessageBox::kTextId;
    link.nmhdr.code = EN_LINK;
    link.msg = c.mouse_message;
    // A link covering the first four characters.
    link.chrg = {0, 4};
    ::SendMessageW(box_->dialog(), WM_NOTIFY, CustomMessageBox::kTextId, reinterpret_cast<LPARAM>(&link));
    // Only WM_LBUTTONUP gives result 3; moves and presses give nothing.
    EXPECT_EQ(c.results, results_) << c.mouse_message;
  }
}

// The answer may end the box (and its owner's wait) at once: nothing of it is used afterwards.
TEST_F(CustomMessageBoxTest, CallbackMayDestroyTheBox) {
  box_ = std::make_unique<CustomMessageBox>();
  // A pointer to the fixture's member, so the callback can destroy the box it belongs to.
  std::unique_ptr<CustomMessageBox>* box = &box_;
  int answered = -1;
  ASSERT_TRUE(box_->Show(owner_, kCaption, L"text", kDownload, kClose,
                         base::BindRepeating(
                             [](std::unique_ptr<CustomMessageBox>* box, int* answered, int result) {
                               *answered = result;
                               // The box is destroyed while DialogProc is still handling the
                               // click.
                               box->reset();
                             },
                             box, &answered)));
  HWND dialog = box_->dialog();
  ::SendMessageW(::GetDlgItem(dialog, CustomMessageBox::kFirstButtonId), BM_CLICK, 0, 0);
  EXPECT_EQ(1, answered);
  // The destructor closed the box, which destroyed the window and enabled the owner again.
  EXPECT_FALSE(box_);
  EXPECT_FALSE(::IsWindow(dialog));
  EXPECT_TRUE(::IsWindowEnabled(owner_));
}

// The dispatcher gives the box its keyboard while it is active and forgets it when it goes.
TEST_F(CustomMessageBoxTest, DispatcherFollowsTheBox) {
  ASSERT_TRUE(Show(kDownload));
  HWND dialog = box_->dialog();
  ::SetForegroundWindow(dialog);
  ::SetActiveWindow(dialog);
  // The activation message made the box the dispatcher's current dialog.
  EXPECT_EQ(dialog, Win32DialogDispatcher::GetInstance()->current_dialog());
  box_.reset();
  // The box's destruction (WM_DESTROY) took it out of the dispatcher.
  EXPECT_NE(dialog, Win32DialogDispatcher::GetInstance()->current_dialog());
}

TEST_F(CustomMessageBoxTest, ShowsOnceAtATime) {
  ASSERT_TRUE(Show(kDownload));
  HWND dialog = box_->dialog();
  // The second Show fails and keeps the window that already shows.
  EXPECT_FALSE(box_->Show(owner_, kCaption, L"again", kDownload, kClose, Record()));
  EXPECT_EQ(dialog, box_->dialog());
  // Without an owner nothing is disabled.
  CustomMessageBox unowned;
  // No owner and a first button id of 0: a single button, with nothing disabled.
  ASSERT_TRUE(unowned.Show(nullptr, kCaption, L"text", 0, kClose, Record()));
  unowned.Close();
  // The unowned box left owner_ alone, so it stays disabled by the first box.
  EXPECT_FALSE(::IsWindowEnabled(owner_)) << "still disabled by the first box";
}

}  // namespace
}  // namespace installer
