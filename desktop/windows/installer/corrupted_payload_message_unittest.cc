/*
 * Checks how each answer is handled by calling the close handler directly. It also checks the
 * whole message: a second thread finds the dialog, reads its texts and clicks a button while the
 * main thread runs the message's loop.
 */
#include "desktop/windows/installer/corrupted_payload_message.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/ui/custom_message_box.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

std::wstring TextOf(HWND window) {
  wchar_t buffer[512] = {};
  ::GetWindowTextW(window, buffer, 512);
  return buffer;
}

// Records each address it is asked to open instead of launching the shell.
OpenWebSiteCallback Recorder(std::vector<std::string>* opened) {
  return base::BindRepeating([](std::vector<std::string>* opened, const std::string& url) { opened->push_back(url); },
                             opened);
}

TEST(CorruptedPayloadMessageTest, AnswersOpenTheSiteOrNot) {
  // RunLoop on this thread needs a UI message pump.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::UI);
  const struct {
    int result;
    bool opens_site;
  } kCases[] = {
      {CustomMessageBox::kClosed, false},
      {CustomMessageBox::kFirstButton, true},
      {CustomMessageBox::kSecondButton, false},
      {CustomMessageBox::kLinkClicked, true},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> opened;
    base::RunLoop run_loop;
    OnCorruptedPayloadMessageBoxClosed(&run_loop, Recorder(&opened), c.result);
    // Every answer ends the loop: a quit loop returns from Run at once.
    run_loop.Run();
    // Each case has its own loop and recorder, so the addresses seen belong to that result alone.
    EXPECT_EQ(c.opens_site ? std::vector<std::string>{"https://www.varnu.example/"}
                           : std::vector<std::string>{},
              opened)
        << c.result;
  }
}

// The message shows the host's texts and returns once it is answered.
TEST(CorruptedPayloadMessageTest, ShowsTheHostTextsUntilAnswered) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::UI);
  const struct {
    int button;
    std::vector<std::string> opened;
  } kCases[] = {
      {CustomMessageBox::kSecondButtonId, {}},
      {CustomMessageBox::kFirstButtonId, {"https://www.varnu.example/"}},
  };
  for (const auto& c : kCases) {
    std::wstring caption, text, first, second;
    std::atomic<bool> found{false};
    // Polls up to 1000 times with 10 ms sleeps for a window of the standard dialog class with the
    // expected caption.
    std::thread answerer([&] {
      HWND box = nullptr;
      for (int i = 0; i < 1000 && !box; ++i) {
        box = ::FindWindowW(L"#32770", L"Varnu Installer");
        if (!box) ::Sleep(10);
      }
      if (!box) return;
      // Set only once the box is found, so the assertion after join tells a missing box apart from
      // wrong texts.
      found = true;
      caption = TextOf(box);
      text = TextOf(::GetDlgItem(box, CustomMessageBox::kTextId));
      first = TextOf(::GetDlgItem(box, CustomMessageBox::kFirstButtonId));
      second = TextOf(::GetDlgItem(box, CustomMessageBox::kSecondButtonId));
      ::PostMessageW(::GetDlgItem(box, c.button), BM_CLICK, 0, 0);
    });
    std::vector<std::string> opened;
    EXPECT_TRUE(ShowCorruptedPayloadMessage(Recorder(&opened)));
    answerer.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(L"Varnu Installer", caption);
    // Only the start of the text is checked: position 0 means the text begins with this sentence.
    EXPECT_EQ(0u, text.find(L"This installer is damaged and cannot continue.")) << text;
    EXPECT_EQ(L"Download", first);
    EXPECT_EQ(L"Close", second);
    EXPECT_EQ(c.opened, opened);
    // Once answered, no window with that class and caption may remain.
    EXPECT_FALSE(::FindWindowW(L"#32770", L"Varnu Installer")) << "the box is gone";
  }
}

}  // namespace
}  // namespace installer
