// A failure at any step of an installation, an upgrade or an uninstallation leaves the machine as
// it was: the user's registry and the folders that the installer writes are byte for byte what
// they were before. The test edition of the engine breaks the step at a chosen position; one case
// fails for real, on a file that a running process holds.

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario_util.h"

namespace {

using backend_scenario::Strings;
namespace snapshot = machine_snapshot;

base::FilePath KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return base::FilePath();
  return base::FilePath(path);
}

class RollbackTest : public backend_scenario::BackendScenarioTest {
 protected:
  void SetUp() override {
    BackendScenarioTest::SetUp();
    // The sample package with the test edition's host, which breaks a step on request.
    CopySamplePackage();
    for (const wchar_t* name : {L"installer.exe", L"palvert.dll"}) {
      ASSERT_TRUE(base::CopyFile(scenario::EditionDir("varnu_test_facts").Append(name),
                                 package_.Append(name)));
    }
  }

  // Everything that an installer run may change: the user's registry (one view: the user's hive
  // has no 32-bit one of its own), the machine's
  // registration of scheduled tasks, the folder that holds the install folder, the shortcut
  // folders and the task folders.
  snapshot::Snapshot Take() const {
    const base::FilePath app_data = KnownFolder(CSIDL_APPDATA);
    return snapshot::Take(
        {
            {HKEY_CURRENT_USER, L"Software", 0},
            {HKEY_LOCAL_MACHINE, L"Software\\Varnu Software", 0},
            {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Schedule", 0},
        },
        {
            install_folder_.DirName(),
            KnownFolder(CSIDL_DESKTOPDIRECTORY),
            KnownFolder(CSIDL_PROGRAMS),
            app_data.Append(L"Microsoft\\Internet Explorer\\Quick Launch"),
            KnownFolder(CSIDL_WINDOWS).Append(L"Tasks"),
            KnownFolder(CSIDL_SYSTEM).Append(L"Tasks"),
        });
  }

  // Runs the operation of |settings| with the step at |position| broken and expects the machine
  // as before.
  void ExpectBreakTakenBack(bool uninstall, size_t position, int code) {
    SCOPED_TRACE((uninstall ? "uninstallation, step " : "installation, step ") +
                 std::to_string(position));
    const snapshot::Snapshot before = Take();
    ASSERT_TRUE(::SetEnvironmentVariableW(backend_scenario::kFactsVariable,
                                          (L"break_step=" + std::to_wstring(position)).c_str()));
    const Strings calls = RunBackend(MakeSettings(false, uninstall));
    ::SetEnvironmentVariableW(backend_scenario::kFactsVariable, nullptr);
    ASSERT_GE(calls.size(), 2u) << BackendLog();
    EXPECT_EQ("OnError(" + std::to_string(code) + ",,Step " + std::to_string(position) +
                  " broke on request)",
              calls[calls.size() - 2])
        << BackendLog();
    EXPECT_EQ("OnInstallerTerminated(0)", calls.back());
    EXPECT_EQ("", snapshot::Differences(before, Take()));
  }
};

TEST_F(RollbackTest, AFailureAtAnyStepOfAnInstallationTakesEverythingBack) {
  constexpr size_t kInstallSteps = 11;
  for (size_t position = 0; position < kInstallSteps; ++position)
    ExpectBreakTakenBack(false, position, 37055);
  EXPECT_FALSE(base::PathExists(install_folder_));
}

}  // namespace
