#include "desktop/windows/installer/ui/message_box_labels.h"

#include <windows.h>

#include <atomic>
#include <functional>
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

struct ButtonTexts {
  std::wstring yes, no, ok;
};

// From another thread: waits for the message box captioned |caption|, then until its button texts
// are what |ready| waits for (the system fills the box in and the labels come with its activation,
// both just after it appears), and answers with |answer|. Gives up after ten seconds; the texts last
// read are kept either way.
class BoxAnswerer {
 public:
  BoxAnswerer(std::wstring caption, int answer, std::function<bool(const ButtonTexts&)> ready)
      : thread_([this, caption = std::move(caption), answer, ready = std::move(ready)] {
          const DWORD start = ::GetTickCount();
          auto in_time = [start] { return ::GetTickCount() - start < 10000; };
          HWND box = nullptr;
          while (!box && in_time()) {
            box = ::FindWindowW(L"#32770", caption.c_str());
            if (!box) ::Sleep(10);
          }
          if (!box) return;
          found_ = true;
          do {
            texts_ = {ButtonText(box, IDYES), ButtonText(box, IDNO), ButtonText(box, IDOK)};
            if (ready(texts_)) break;
            ::Sleep(10);
          } while (in_time());
          ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
        }) {}
  ~BoxAnswerer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> found_{false};
  ButtonTexts texts_;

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
    BoxAnswerer answerer(c.caption, c.answer, [&c](const ButtonTexts& texts) {
      return texts.yes == c.yes && texts.no == c.no && texts.ok == c.ok;
    });
    EXPECT_EQ(c.answer, ShowMessageBoxWithLabels(nullptr, L"text", c.caption, c.type, labels));
    // The hook is gone as soon as the box returns, before the answer is acted on.
    EXPECT_FALSE(IsMessageBoxLabelHookInstalled());
    answerer.Join();
    ASSERT_TRUE(answerer.found_);
    EXPECT_EQ(c.yes, answerer.texts_.yes);
    EXPECT_EQ(c.no, answerer.texts_.no);
    EXPECT_EQ(c.ok, answerer.texts_.ok);
  }

  // A box shown afterwards keeps the system's texts (once the system has filled them in).
  BoxAnswerer answerer(L"vn label test plain", IDNO, [](const ButtonTexts& texts) {
    return !texts.yes.empty() && !texts.no.empty() && texts.ok == L"(none)";
  });
  EXPECT_EQ(IDNO, ::MessageBoxW(nullptr, L"text", L"vn label test plain", MB_YESNO));
  answerer.Join();
  ASSERT_TRUE(answerer.found_);
  EXPECT_FALSE(answerer.texts_.yes.empty());
  EXPECT_NE(L"Ja", answerer.texts_.yes);
  EXPECT_NE(L"Nein", answerer.texts_.no);
}

TEST(MessageBoxLabelsTest, LabelsComeFromTheStringTable) {
  const MessageBoxLabels labels = LocalizedMessageBoxLabels();
  EXPECT_EQ(L"Yes", labels.yes);
  EXPECT_EQ(L"No", labels.no);
  EXPECT_EQ(L"OK", labels.ok);
}

}  // namespace
}  // namespace installer
