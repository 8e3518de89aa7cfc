// The driver against a program that shows the host's main dialog and the custom message box.
#include "base/test/start_process.h"
#include "tests/ui_driver/ui_driver.h"

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "gtest/gtest.h"

namespace ui_driver {
namespace {

base::FilePath BinDir() {
  base::FilePath dir;
  base::PathService::Get(base::DIR_EXE, &dir);
  return dir;
}

// Screenshots stay in bin/test_output/ui_driver/ for a look after the run.
std::wstring OutputPath(const wchar_t* name) {
  const base::FilePath dir = BinDir().Append(L"test_output").Append(L"ui_driver");
  base::CreateDirectory(dir);
  return dir.Append(name).value();
}

class UiDriverTest : public testing::Test {
 protected:
  // Each test gets its own temp folder, so the events file starts absent and EventLog reads only
  // the lines of the current run.
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }
  void TearDown() override {
    // A target still running after a failed assertion is killed here; ExitCode clears process_, so
    // a target that already exited is not touched.
    if (process_.IsValid()) process_.Terminate(1, true);
  }

  // |mode| is "dialog", "message-box=two" or "message-box=one".
  void Start(const std::string& mode) {
    base::CommandLine command_line(BinDir().Append(L"ui_driver_target.exe"));
    // The target is given the path where it appends its event lines; EventLog and WaitForEvent
    // read the same file back.
    command_line.AppendSwitchNative("events", Events().value());
    // A mode with '=' becomes a switch with a value: "message-box=two" gives the switch
    // message-box with the value two, while "dialog" becomes a bare switch.
    const size_t equals = mode.find('=');
    if (equals == std::string::npos)
      command_line.AppendSwitch(mode);
    else
      command_line.AppendSwitchASCII(mode.substr(0, equals), mode.substr(equals + 1));
    process_ = base::test::StartProcess(command_line, base::LaunchOptions());
    ASSERT_TRUE(process_.IsValid());
  }

  // Waits up to 20 seconds; on a timeout the expectation fails and -1 is returned.
  int ExitCode() {
    int exit_code = -1;
    EXPECT_TRUE(process_.WaitForExitWithTimeout(std::chrono::seconds(20), &exit_code));
    // Resetting process_ marks the target as done, so TearDown skips it and a later Start in the
    // same test can reuse the member.
    process_ = base::Process();
    return exit_code;
  }

  base::FilePath Events() const { return temp_.GetPath().Append(L"events.txt"); }
  std::string EventLog() const {
    std::string text;
    base::ReadFileToString(Events(), &text);
    return text;
  }
  // Waits until the target has written |line|.
  bool WaitForEvent(const std::string& line) {
    // The file is reread on every poll, and the line must end in a newline. So waiting for
    // "clicked 1003" is not met by "clicked 1003 check 1\n" or by a half-written line.
    return WaitFor([&] { return EventLog().find(line + "\n") != std::string::npos; });
  }

  base::ScopedTempDir temp_;
  base::Process process_;
};

TEST_F(UiDriverTest, ReadsTheHostDialogAndItsOptionsPage) {
  Start("dialog");
  // The wait filters by title and pid; the next check passes a different pid to show that the pid
  // filter really excludes other processes.
  HWND dialog = WaitForTopLevelWindow(L"Driver target", process_.Pid());
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(FindTopLevelWindow(L"Driver target", process_.Pid() + 1));

  // Visibility and enabled state, in the main dialog and in its child page.
  EXPECT_TRUE(IsVisible(dialog, 1003));
  EXPECT_FALSE(IsVisible(dialog, 1001));
  EXPECT_TRUE(IsVisible(dialog, 1014));
  EXPECT_FALSE(IsVisible(dialog, 1027));
  EXPECT_FALSE(IsVisible(dialog, 4242));
  EXPECT_TRUE(IsEnabled(dialog, 1023));
  EXPECT_FALSE(IsEnabled(dialog, 1022));

  // With a control id, Text reads that control; without one, it reads the window's own caption.
  EXPECT_EQ(L"Accept and install", Text(dialog, 1003));
  EXPECT_EQ(L"Driver target", Text(dialog));
  // The target sets the focus after it shows the window, so the focus is polled rather than read
  // once.
  EXPECT_TRUE(WaitFor([&] { return FocusedControlId(dialog) == 1003; }));

  const ProgressState progress = Progress(dialog, 1025);
  EXPECT_EQ(200, progress.position);
  EXPECT_EQ(0, progress.low);
  EXPECT_EQ(1303, progress.high);
  EXPECT_FALSE(progress.marquee);

  EXPECT_EQ(1, ComboSelection(dialog, 1014));
  EXPECT_EQ((std::vector<std::wstring>{L"Deutsch", L"English (United States)", L"Српски"}),
            ComboItems(dialog, 1014));
  // A selection of -1 next to a nonempty edit text means the edit shows a string that is none of
  // the list items.
  EXPECT_EQ(-1, ComboSelection(dialog, 1016));
  EXPECT_EQ(L"D:\\Portable\\Varnu", ComboEditText(dialog, 1016));
  EXPECT_EQ(BST_CHECKED, CheckState(dialog, 1023));
  EXPECT_EQ(BST_UNCHECKED, CheckState(dialog, 1024));

  // A screenshot of the dialog: the window's own area, the default button's face in the probe.
  const Image image = CaptureWindow(dialog);
  ASSERT_FALSE(image.empty());
  RECT window;
  GetWindowRect(dialog, &window);
  // The capture covers the whole window rectangle, frame included, so its size must match the one
  // GetWindowRect reports.
  EXPECT_EQ(window.right - window.left, image.width);
  EXPECT_EQ(window.bottom - window.top, image.height);
  // The button rectangle is compared with the image width, so it is taken in the captured image's
  // coordinates.
  const RECT button = ControlRect(dialog, 1003);
  EXPECT_GT(button.right, button.left);
  EXPECT_LE(button.right, image.width);
  // Insetting by 3 pixels on each side keeps the button's border out of the probe. More than half
  // of the remaining pixels must lie within 16 of the system button face colour.
  const RECT inside = {button.left + 3, button.top + 3, button.right - 3, button.bottom - 3};
  EXPECT_GT(image.FractionNear(inside, GetSysColor(COLOR_BTNFACE), 16), 0.5);
  EXPECT_TRUE(SavePng(image, OutputPath(L"host_dialog.png")));
  EXPECT_TRUE(SaveBmp(image, OutputPath(L"host_dialog.bmp")));
  std::string png;
  ASSERT_TRUE(base::ReadFileToString(base::FilePath(OutputPath(L"host_dialog.png")), &png));
  // The first eight bytes must be the standard PNG file signature, so SavePng wrote a PNG file.
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));

  ASSERT_TRUE(Close(dialog));
  EXPECT_EQ(0, ExitCode());
  // A log holding only "closed" shows that none of the reads and captures above made the target
  // report an event.
  EXPECT_EQ("closed\n", EventLog());
}

TEST_F(UiDriverTest, ActsOnControlsAsAUserCould) {
  Start("dialog");
  HWND dialog = WaitForTopLevelWindow(L"Driver target", process_.Pid());
  ASSERT_TRUE(dialog);

  // The target's handler logs the new check state, and the state is read only after that line
  // appears.
  ASSERT_TRUE(Click(dialog, 1024));
  ASSERT_TRUE(WaitForEvent("clicked 1024 check 1"));
  EXPECT_EQ(BST_CHECKED, CheckState(dialog, 1024));
  // Hidden or disabled controls cannot be used.
  EXPECT_FALSE(Click(dialog, 1022));
  EXPECT_FALSE(Click(dialog, 1001));
  EXPECT_FALSE(Click(dialog, 4242));

  ASSERT_TRUE(SelectComboItem(dialog, 1014, 2));
  ASSERT_TRUE(WaitForEvent("selected 1014 2"));
  EXPECT_EQ(2, ComboSelection(dialog, 1014));
  // Index 7 lies past the three items listed in the first test, so the call fails and the
  // selection stays at 2.
  EXPECT_FALSE(SelectComboItem(dialog, 1014, 7));

  ASSERT_TRUE(TypeComboText(dialog, 1016, L"E:\\Elsewhere"));
  ASSERT_TRUE(WaitForEvent("edited 1016 E:\\Elsewhere"));
  // Keys land at the caret, one at a time, as typed.
  ASSERT_TRUE(SelectText(dialog, 1016, 2, 2));
  ASSERT_TRUE(TypeKey(dialog, 1016, L'X'));
  ASSERT_TRUE(WaitForEvent("edited 1016 E:X\\Elsewhere"));
  EXPECT_EQ((TextSelection{3, 3}), EditSelection(dialog, 1016));
  // An end of -1 selects through the end of the text, so the next key replaces everything and
  // leaves "F".
  ASSERT_TRUE(SelectText(dialog, 1016, 0, -1));
  ASSERT_TRUE(TypeKey(dialog, 1016, L'F'));
  ASSERT_TRUE(WaitForEvent("edited 1016 F"));
  EXPECT_EQ(L"F", ComboEditText(dialog, 1016));

  // A button whose handler asks a question: the driver answers the box, the handler goes on.
  ASSERT_TRUE(Click(dialog, 1002));
  HWND box = WaitForMessageBox(process_.Pid(), dialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(L"Do you want to cancel the installation?", MessageBoxText(box));
  // The dialog under its box takes no clicks.
  EXPECT_FALSE(Click(dialog, 1003));
  EXPECT_FALSE(SelectComboItem(dialog, 1014, 0));
  EXPECT_FALSE(AnswerMessageBox(box, IDOK));
  ASSERT_TRUE(AnswerMessageBox(box, IDNO));
  // IDNO is 7 in Win32, so the handler logs the answer it got once the box returned.
  ASSERT_TRUE(WaitForEvent("answer 7"));
  EXPECT_TRUE(WaitForWindowGone(box));
  // The dialog takes clicks again only after the box is gone and the handler has resumed, so the
  // click is retried until it succeeds.
  EXPECT_TRUE(WaitFor([&] { return Click(dialog, 1003); }));
  ASSERT_TRUE(WaitForEvent("clicked 1003"));

  ASSERT_TRUE(Close(dialog));
  EXPECT_EQ(0, ExitCode());
}

TEST_F(UiDriverTest, AnswersTheCustomMessageBox) {
  // Each case gives the target mode, the button to press, the captions expected visible in id
  // order, the id expected to hold focus and the exit code the target must return after that
  // press.
  const struct {
    const char* mode;
    int button;
    std::vector<std::wstring> visible_buttons;
    int focused;
    int exit_code;
  } kCases[] = {
      {"message-box=two", 1036, {L"Download", L"Close"}, 1036, 11},
      {"message-box=two", 1037, {L"Download", L"Close"}, 1036, 12},
      {"message-box=one", 1037, {L"Close"}, 1037, 12},
  };
  // Each iteration starts a fresh target, which is possible because ExitCode clears process_
  // before the next Start.
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.button);
    Start(c.mode);
    HWND box = WaitForTopLevelWindow(L"Varnu Installer", process_.Pid());
    ASSERT_TRUE(box);
    // Searching by pid alone must find the same window as the search by title.
    EXPECT_EQ(box, WaitForMessageBox(process_.Pid()));
    // The box shows as soon as it is made; the focus goes to its button last.
    EXPECT_TRUE(WaitFor([&] { return FocusedControlId(box) == c.focused; }));
    std::vector<std::wstring> visible;
    // Captions are collected in the order 1036 then 1037, so the expected lists follow that order.
    for (int id : {1036, 1037}) {
      if (IsVisible(box, id)) visible.push_back(Text(box, id));
    }
    EXPECT_EQ(c.visible_buttons, visible);
    // Only a substring of the text in 1035 is checked, so the rest of the message may change
    // without breaking the test.
    EXPECT_NE(std::wstring::npos, Text(box, 1035).find(L"This installer is damaged"));
    const Image image = CaptureWindow(box);
    EXPECT_FALSE(image.empty());
    // The file name follows the number of visible buttons, so both two-button cases write the same
    // file, and the later one overwrites it.
    EXPECT_TRUE(SavePng(image, OutputPath(c.visible_buttons.size() == 2 ? L"message_box_two.png"
                                                                          : L"message_box_one.png")));
    ASSERT_TRUE(Click(box, c.button));
    // Pressing the button ends the target; in the table, 1036 leads to 11 and 1037 to 12, whatever
    // the mode.
    EXPECT_EQ(c.exit_code, ExitCode());
  }
}

}  // namespace
}  // namespace ui_driver
