#include "desktop/windows/installer/ui/message_box_labels.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace installer {
namespace {

std::wstring ButtonText(HWND box, int id) {
  wchar_t buffer[64] = {};
  HWND button = ::GetDlgItem(box, id);
  if (!button) return L"(none)";
  ::GetWindowTextW(button, buffer, 64);
  return buffer;
}

// From another thread: waits for the message box captioned |caption|, reads its button texts
// and answers with |answer|.
class BoxAnswerer {
 public:
  BoxAnswerer(std::wstring caption, int answer)
      : thread_([this, caption = std::move(caption), answer] {
          HWND box = nullptr;
          for (int i = 0; i < 1000 && !box; ++i) {
            box = ::FindWindowW(L"#32770", caption.c_str());
            if (!box) ::Sleep(10);
          }
          if (!box) return;
          found_ = true;
          // The texts are set when the box is activated, which may come just after it appears.
          ::Sleep(50);
          yes_ = ButtonText(box, IDYES);
          no_ = ButtonText(box, IDNO);
          ok_ = ButtonText(box, IDOK);
          ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
        }) {}
  ~BoxAnswerer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> found_{false};
  std::wstring yes_, no_, ok_;

 private:
  std::thread thread_;
};

TEST(MessageBoxLabelsTest, ButtonsCarryTheLabelsWhileTheBoxShows) {
  const MessageBoxLabels labels = {L"Ja", L"Nein", L"Gut"};
  const struct {
    const wchar_t* caption;
    UINT type;
    int answer;
    const wchar_t *yes, *no, *ok;
  } kCases[] = {
      {L"vn label test question", MB_YESNO | MB_ICONQUESTION, IDNO, L"Ja", L"Nein", L"(none)"},
      {L"vn label test question yes", MB_YESNO | MB_ICONQUESTION, IDYES, L"Ja", L"Nein", L"(none)"},
      {L"vn label test error", MB_OK | MB_ICONERROR, IDOK, L"(none)", L"(none)", L"Gut"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type);
    BoxAnswerer answerer(c.caption, c.answer);
    EXPECT_EQ(c.answer, ShowMessageBoxWithLabels(nullptr, L"text", c.caption, c.type, labels));
    // The hook is gone as soon as the box returns, before the answer is acted on.
    EXPECT_FALSE(IsMessageBoxLabelHookInstalled());
    answerer.Join();
    ASSERT_TRUE(answerer.found_);
    EXPECT_EQ(c.yes, answerer.yes_);
    EXPECT_EQ(c.no, answerer.no_);
    EXPECT_EQ(c.ok, answerer.ok_);
  }

  // A box shown afterwards keeps the system's texts.
  BoxAnswerer answerer(L"vn label test plain", IDNO);
  EXPECT_EQ(IDNO, ::MessageBoxW(nullptr, L"text", L"vn label test plain", MB_YESNO));
  answerer.Join();
  EXPECT_NE(L"Ja", answerer.yes_);
  EXPECT_NE(L"Nein", answerer.no_);
}

TEST(MessageBoxLabelsTest, LabelsComeFromTheStringTable) {
  const MessageBoxLabels labels = LocalizedMessageBoxLabels();
  EXPECT_EQ(L"Yes", labels.yes);
  EXPECT_EQ(L"No", labels.no);
  EXPECT_EQ(L"OK", labels.ok);
}

}  // namespace
}  // namespace installer
