// The host's messages to the user outside the installer window: the damaged-installer message of an
// interactive run, driven like a user would.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/test/start_process.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"
#include "tests/ui_driver/ui_driver.h"

namespace {

// The host with a certificate table that points past the end of the file: its payload reads as
// damaged.
std::string WithCertificateTablePastTheEnd(std::string image) {
  // Offset 60 of the DOS header holds the file offset of the PE signature; the machine field
  // follows the 4-byte signature.
  const uint32_t pe = *reinterpret_cast<const uint32_t*>(image.data() + 60);
  const uint16_t machine = *reinterpret_cast<const uint16_t*>(image.data() + pe + 4);
  // Per the PE format, the certificate-table entry of the data directories lies 152 bytes past the
  // signature for machine 0x14c (32-bit x86) and 168 for any other machine, as in the longer PE32+
  // optional header.
  const size_t directory = pe + (machine == 0x14c ? 152 : 168);
  // For a 300000-byte image the entry points at 304096, 4096 bytes past the end, so the 16-byte
  // table can never be read from the file.
  const uint32_t offset = static_cast<uint32_t>(image.size()) + 4096;
  const uint32_t size = 16;
  // Overwrites the entry's offset and size in place with their native little-endian bytes; the
  // file keeps its length.
  image.replace(directory, 4, reinterpret_cast<const char*>(&offset), 4);
  image.replace(directory + 4, 4, reinterpret_cast<const char*>(&size), 4);
  return image;
}

class HostMessagesTest : public testing::Test {
 protected:
  // Puts the damaged installer beside palvert.dll in a fresh folder and points the child's TMP and
  // TEMP at the test's own folder, where Log() looks for the run's log.
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    host_folder_ = temp_.GetPath().Append(L"Host");
    ASSERT_TRUE(base::CreateDirectory(host_folder_));
    const base::FilePath edition = scenario::EditionDir("varnu");
    std::string host;
    ASSERT_TRUE(base::ReadFileToString(edition.Append(L"installer.exe"), &host));
    ASSERT_TRUE(base::WriteFile(host_folder_.Append(L"installer.exe"), WithCertificateTablePastTheEnd(host)));
    ASSERT_TRUE(base::CopyFile(edition.Append(L"palvert.dll"), host_folder_.Append(L"palvert.dll")));
    options_.environment[L"TMP"] = temp_.GetPath().value();
    options_.environment[L"TEMP"] = temp_.GetPath().value();
  }

  std::string Log() const {
    const base::FilePath folder = temp_.GetPath().Append(L"Varnu Installer");
    const std::vector<std::wstring> files = base::GetFileNamesInFolder(folder);
    std::string text;
    // Reads only when the folder holds exactly one log; otherwise the empty result makes the later
    // searches fail, printing the empty log.
    if (files.size() == 1) base::ReadFileToString(folder.Append(files[0]), &text);
    return text;
  }

  base::ScopedTempDir temp_;
  base::FilePath host_folder_;
  base::LaunchOptions options_;
};

TEST_F(HostMessagesTest, DamagedInstallerTellsTheUserAndFails) {
  base::Process process = base::test::StartProcess(
      base::CommandLine(host_folder_.Append(L"installer.exe")), options_);
  ASSERT_TRUE(process.IsValid());
  HWND box = ui_driver::WaitForTopLevelWindow(L"Varnu Installer", process.Pid());
  ASSERT_TRUE(box);
  EXPECT_EQ(box, ui_driver::WaitForMessageBox(process.Pid()));
  // The box shows as soon as it is made; the focus goes to its button last.
  EXPECT_TRUE(ui_driver::WaitFor([&] { return ui_driver::FocusedControlId(box) == 1036; }));
  // A find result of 0 means the message text begins with this sentence; whatever follows it is
  // not checked.
  EXPECT_EQ(0u, ui_driver::Text(box, 1035).find(
                    L"This installer is damaged and cannot continue. Please download a new copy"));
  EXPECT_EQ(L"Download", ui_driver::Text(box, 1036));
  EXPECT_EQ(L"Close", ui_driver::Text(box, 1037));
  const base::FilePath output = scenario::BinDir().Append(L"test_output").Append(L"host");
  base::CreateDirectory(output);
  EXPECT_TRUE(ui_driver::SavePng(ui_driver::CaptureWindow(box),
                                 output.Append(L"damaged_installer_message.png").value()));

  // Clicking Close must end the host with exit code 1 within 30 seconds, so a hung host cannot
  // stall the test.
  ASSERT_TRUE(ui_driver::Click(box, 1037));
  int exit_code = -1;
  ASSERT_TRUE(process.WaitForExitWithTimeout(std::chrono::seconds(30), &exit_code));
  EXPECT_EQ(1, exit_code);
  const std::string log = Log();
  // The log must show that the payload was found corrupted and that the box was both shown and
  // destroyed.
  EXPECT_NE(std::string::npos, log.find("Corrupted payload")) << log;
  EXPECT_NE(std::string::npos, log.find("Displaying custom message box")) << log;
  EXPECT_NE(std::string::npos, log.find("Destroying custom message box")) << log;
}

}  // namespace
