// The shared window pieces in a program that carries none of the host's window resources.
#include <windows.h>

#include <string>

#include "base/functional/bind.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/corrupted_payload_message.h"
#include "desktop/windows/installer/ui/custom_message_box.h"
#include "desktop/windows/installer/ui/image_utils.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

TEST(MissingResourcesTest, NoMessageBoxWithoutItsTemplate) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::UI);
  HWND owner = ::CreateWindowExW(0, L"Static", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(owner);
  rc_l10n::ScopedLogCapture log;
  int answers = 0;
  CustomMessageBox box;
  EXPECT_FALSE(box.Show(owner, 37066, L"text", 37068, 37069,
                        base::BindRepeating([](int* answers, int) { ++*answers; }, &answers)));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Failed to display custom message box")) << log.All();
  EXPECT_EQ(nullptr, box.dialog());
  // The owner was never disabled, and closing a box that never showed does nothing.
  EXPECT_TRUE(::IsWindowEnabled(owner));
  box.Close();
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_EQ(0, answers);
  ::DestroyWindow(owner);
}

// A host that cannot show the damaged-installer message still ends the run, and says why.
TEST(MissingResourcesTest, DamagedInstallerMessageThatCannotShow) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::UI);
  rc_l10n::ScopedLogCapture log;
  int opened = 0;
  EXPECT_FALSE(ShowCorruptedPayloadMessage(
      base::BindRepeating([](int* opened, const std::string&) { ++*opened; }, &opened)));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Cannot initialize the message box")) << log.All();
  EXPECT_EQ(0, opened);
}

TEST(MissingResourcesTest, NoImagesWithoutTheirResources) {
  EXPECT_FALSE(LoadPngResource(MAKEINTRESOURCEW(140), L"PNG"));
  EXPECT_FALSE(BitmapFromResource(MAKEINTRESOURCEW(140), L"PNG"));
  EXPECT_FALSE(BitmapFromResource(MAKEINTRESOURCEW(139), L"JPG"));
}

}  // namespace
}  // namespace installer
