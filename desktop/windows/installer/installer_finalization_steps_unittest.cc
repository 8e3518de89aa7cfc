// The preference, component, protocol and finalisation steps of whole Installer runs with the
// sample package: "installer_prefs.json", the earlier install log kept in "old_status", the signed
// component installers at installation and uninstallation, the protocol value, and the end of an
// installation (its install log, the autoupdate task, the firewall rule), which, when it fails,
// takes back everything the run did.

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/features/feature_definitions.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/test/symbolic_link.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_steps_test_util.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/component_installer.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"
#include "gtest/gtest.h"

namespace {

using installer_test::InstallerStepsTest;
using installer_test::RunOutcome;
using Strings = std::vector<std::string>;

std::string Bytes(const base::FilePath& path) {
  std::string bytes;
  return base::ReadFileToString(path, &bytes) ? bytes : "<missing>";
}

base::Value::Dict ReadJson(const base::FilePath& path) {
  std::optional<base::Value::Dict> dict = base::JSONReader::ReadDict(Bytes(path));
  EXPECT_TRUE(dict.has_value()) << path << ": " << Bytes(path);
  return dict ? std::move(*dict) : base::Value::Dict();
}

std::wstring Quoted(const base::FilePath& path) {
  return L"\"" + path.value() + L"\"";
}

// The texts of a list preference; "<none>" when it is no list.
Strings TextList(const base::Value::Dict& prefs, const char* key) {
  const base::Value::List* list = prefs.FindList(key);
  if (!list)
    return {"<none>"};
  Strings texts;
  for (const base::Value& item : *list)
    texts.push_back(item.is_string() ? item.GetString() : "<not a text>");
  return texts;
}

class InstallerFinalizationTest : public InstallerStepsTest {
 protected:
  void SetUp() override {
    InstallerStepsTest::SetUp();
    UseSamplePackage();
    UseSampleComponents();
  }

  base::FilePath PrefsPath(const base::FilePath& folder) const {
    return folder.Append(L"installer_prefs.json");
  }

  void WritePrefs(const base::FilePath& folder, const std::string& json) {
    ASSERT_TRUE(base::WriteFile(PrefsPath(folder), json));
  }

  // The component installer that a switch item names, as the installer finds it.
  base::FilePath Component(const std::wstring& variant,
                           const std::wstring& name = L"sample_installer.exe") const {
    return root().Append(L"sample_components").Append(variant).Append(name);
  }
};

// Everything a run's settings put into the installation's preferences, beside what was there.
TEST_F(InstallerFinalizationTest, ThePrefsOfAnInstallationHoldTheSettingsOfItsRun) {
  const base::FilePath profile = root().Append(L"Profile");
  const base::FilePath temp = root().Append(L"Temp folder");
  SetSwitches(L"--language=pt-BR --niuid=4f1c-22 --import-browser-data=0 --enable-stats=1 "
              L"--singleprofile=1 --profile-folder=\"" + profile.value() + L"\" --temp-folder=\"" +
              temp.value() + L"\"");
  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  const base::Value::Dict prefs = ReadJson(PrefsPath(install_folder_));
  EXPECT_EQ("https://www.varnu.example/welcome/sample", *prefs.FindString("welcome-url"));
  EXPECT_EQ(true, prefs.FindBool("single_profile"));
  EXPECT_EQ(base::WideToUTF8(profile.value()), *prefs.FindString("profile_path"));
  EXPECT_EQ("pt-BR", *prefs.FindString("language"));
  EXPECT_EQ("4f1c-22", *prefs.FindString("installer_id"));
  EXPECT_EQ(base::WideToUTF8(temp.value()), *prefs.FindString("temp_folder"));
  EXPECT_EQ(false, prefs.FindBool("autoupdate"));
  EXPECT_EQ(false, prefs.FindBool("import_browser_data"));
  EXPECT_EQ(true, prefs.FindBool("enable_stats"));
  EXPECT_EQ(4u, TextList(prefs, "all-installer-experiments").size());
  EXPECT_EQ(nullptr, prefs.Find("au_task_error_count"));
}

// What an upgrade leaves as it was: keys whose condition is not met, and keys it never writes.
TEST_F(InstallerFinalizationTest, AnUpgradeKeepsThePrefsItHasNothingFor) {
  const struct {
    const char* name;
    bool autoupdate;
    // The package's "installer_prefs_include.json"; null: none.
    const char* include;
    const char* welcome_url;
    bool import_browser_data;
    bool enable_stats;
  } kCases[] = {
      {"an autoupdate", true, R"({"welcome-url": "https://new.example/"})", "https://new.example/",
       true, true},
      {"no include file", false, nullptr, "https://old.example/", false, false},
      {"a welcome url that is no text", false, R"({"welcome-url": 5})", "https://old.example/",
       false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    InstallPackage(folder);
    WritePrefs(folder, R"({"welcome-url": "https://old.example/", "import_browser_data": true,
                          "enable_stats": true, "language": "de",
                          "update": {"server_url": "https://update.example/"}})");
    const base::FilePath include = package_folder_.Append(L"installer_prefs_include.json");
    if (c.include) {
      ASSERT_TRUE(base::WriteFile(include, c.include));
    } else {
      ASSERT_TRUE(base::DeleteFile(include));
    }
    SetSwitches(L"--import-browser-data=0 --enable-stats=0");

    ASSERT_TRUE(RunInstaller(MakeSettings(folder, {.autoupdate = c.autoupdate})).succeeded);
    const base::Value::Dict prefs = ReadJson(PrefsPath(folder));
    EXPECT_EQ(c.welcome_url, *prefs.FindString("welcome-url"));
    EXPECT_EQ(c.autoupdate, prefs.FindBool("autoupdate"));
    EXPECT_EQ(c.import_browser_data, prefs.FindBool("import_browser_data"));
    EXPECT_EQ(c.enable_stats, prefs.FindBool("enable_stats"));
    EXPECT_EQ("https://update.example/", *prefs.FindStringByDottedPath("update.server_url"));
  }
}

// A file that is not a preference file (another program's, or broken) is left as it is.
TEST_F(InstallerFinalizationTest, PrefsThatCannotBeReadAreLeftAsTheyAre) {
  InstallPackage(install_folder_);
  WritePrefs(install_folder_, "{\"welcome-url\": broken");
  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  EXPECT_EQ("{\"welcome-url\": broken", Bytes(PrefsPath(install_folder_)));
}

TEST_F(InstallerFinalizationTest, TheExperimentsListTheInstallerFeaturesThatDifferFromTheirDefault) {
  size_t count = 0;
  const FeatureDefinition* features = GetInstallerFeatureDefinitions(&count);
  ASSERT_EQ(4u, count);
  auto set_features = [&](const char* changed) {
    std::wstring switches = L"x.exe";
    for (size_t i = 0; i < count; ++i) {
      bool on = IsFeatureOnByDefault(features[i]);
      if (changed && std::string(features[i].name) == changed)
        on = !on;
      switches += L" --with-feature:" + base::UTF8ToWide(features[i].name) + (on ? L"=on" : L"=off");
    }
    GetFeatureRegistry()->ApplyReader(
        CommandLineFeatureReader(base::CommandLine::FromString(switches)));
  };
  for (size_t i = 0; i < count; ++i)
    GetFeatureRegistry()->AddFeature(features[i].name, IsFeatureOnByDefault(features[i]), true);
  auto entry = [&](size_t i, bool flipped) {
    const bool on = IsFeatureOnByDefault(features[i]) != flipped;
    return std::string(features[i].name) + (on ? "@1" : "@2");
  };

  const struct {
    const char* name;
    const char* changed;
  } kCases[] = {
      {"all at their defaults", nullptr},
      {"one changed", "installer-experiment-test"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    set_features(c.changed);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    set_features(nullptr);
    ASSERT_TRUE(outcome.succeeded);
    const base::Value::Dict prefs = ReadJson(PrefsPath(folder));
    Strings all;
    Strings changed;
    for (size_t i = 0; i < count; ++i) {
      const bool flipped = c.changed && std::string(features[i].name) == c.changed;
      all.push_back(entry(i, flipped));
      if (flipped)
        changed.push_back(entry(i, true));
    }
    EXPECT_EQ(all, TextList(prefs, "all-installer-experiments"));
    EXPECT_EQ(changed, TextList(prefs, "installer-experiments"));
  }
}

// The log of the installation an upgrade replaces goes into "old_status", named by the time, next
// to logs kept earlier; the log of the earlier engine generation too.
TEST_F(InstallerFinalizationTest, AnUpgradeKeepsTheEarlierInstallLogInOldStatus) {
  const struct {
    const char* name;
    const wchar_t* log_name;
  } kCases[] = {
      {"this generation", L"installation_status.xml"},
      {"the earlier generation", L"varnu_install_log.xml"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    InstallPackage(folder);
    const base::FilePath old_log = folder.Append(c.log_name);
    if (old_log.BaseName().value() != L"installation_status.xml") {
      ASSERT_TRUE(base::Move(folder.Append(L"installation_status.xml"), old_log));
    }
    const std::string old_bytes = Bytes(old_log);
    // Logs kept by earlier upgrades, some with names this second and the next ones would give.
    const base::FilePath old_status = folder.Append(L"old_status");
    ASSERT_TRUE(base::CreateDirectory(old_status));
    const long long now = static_cast<long long>(std::time(nullptr));
    for (long long second = now - 1; second < now + 3; ++second) {
      ASSERT_TRUE(base::WriteFile(
          old_status.Append(L"installation_status.xml." + base::NumberToWString(second)),
          "kept " + base::NumberToString(second)));
    }

    const long long before = now;
    // An installation of the earlier generation is upgraded when asked to replace it.
    ASSERT_TRUE(RunInstaller(MakeSettings(folder, {.replace_tarvex_installation = true}))
                    .succeeded);
    const long long after = static_cast<long long>(std::time(nullptr)) + 4;

    for (long long second = now - 1; second < now + 3; ++second) {
      EXPECT_EQ("kept " + base::NumberToString(second),
                Bytes(old_status.Append(L"installation_status.xml." +
                                        base::NumberToWString(second))));
    }
    int moved = 0;
    for (long long second = before; second <= after; ++second) {
      const base::FilePath kept =
          old_status.Append(L"installation_status.xml." + base::NumberToWString(second));
      if (base::PathExists(kept) && Bytes(kept) == old_bytes)
        ++moved;
    }
    EXPECT_EQ(1, moved);
    EXPECT_EQ(c.log_name == std::wstring(L"installation_status.xml"), base::PathExists(old_log));
  }
}

// An upgrade keeps the installation's log in place until its last step replaces it: a run killed
// before that (while a component installer runs, say) leaves the installation with its log. The
// component installer ends with 0, and is listed, only when it finds the log there.
TEST_F(InstallerFinalizationTest, AnUpgradeKeepsTheInstallLogInPlaceWhileComponentsInstall) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const base::FilePath folder = root().Append(L"Upgraded with components");
  InstallPackage(folder);
  const base::FilePath log = folder.Append(L"installation_status.xml");
  const std::string old_bytes = Bytes(log);
  SetStandInSetting(L"RUN_SAMPLE_INSTALLER",
                    L"cmd.exe /c if exist " + Quoted(log) + L" (exit 0) else exit 9 & rem");
  SetSwitches(L"--components=sample:sample_components\\signed");
  const RunOutcome outcome =
      RunInstaller(MakeSettings(folder, {.replace_tarvex_installation = true}));
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ(1u, outcome.install_log.components.size())
      << "the component installer did not find the install log in place";
  // The earlier log is kept in "old_status" all the same.
  int kept = 0;
  base::FileEnumerator old_logs(folder.Append(L"old_status"), false, base::FileEnumerator::FILES);
  for (base::FilePath path = old_logs.Next(); !path.empty(); path = old_logs.Next())
    kept += Bytes(path) == old_bytes ? 1 : 0;
  EXPECT_EQ(1, kept);
}

// With a signed installer only the expected signer's valid signature lets a component installer
// run; a failing component installer is not recorded; nothing of it stops the installation.
TEST_F(InstallerFinalizationTest, OnlySignedComponentInstallersRunAndOnlySuccessfulOnesAreListed) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const struct {
    const wchar_t* variant;
    const wchar_t* exit_code;
    bool runs;
    bool listed;
  } kCases[] = {
      {L"signed", L"0", true, true},
      {L"signed", L"3", true, false},
      {L"unsigned", L"0", false, false},
      {L"tampered", L"0", false, false},
      {L"other_signer", L"0", false, false},
      {L"missing", L"0", false, false},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUTF8(c.variant) + " exit " + base::WideToUTF8(c.exit_code));
    SetStandInSetting(L"EXIT_CODE_SAMPLE_INSTALLER", c.exit_code);
    const base::FilePath folder = root().Append(L"Install " + std::to_wstring(index++));
    const size_t lines_before = StandInCommandLines().size();
    SetSwitches(L"--components=\" sample : sample_components\\" + std::wstring(c.variant) +
                L" | \"");
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);

    const Strings lines = StandInCommandLines();
    ASSERT_EQ(lines_before + (c.runs ? 1 : 0), lines.size()) << base::JoinString(lines, "\n");
    if (c.runs) {
      const base::CommandLine run = base::CommandLine::FromString(base::UTF8ToWide(lines.back()));
      EXPECT_TRUE(base::EqualsCaseInsensitiveASCII(Component(c.variant).value(),
                                                   run.GetProgram().value()));
      EXPECT_EQ(folder.Append(L"sample"), run.GetSwitchValuePath("installfolder"));
      EXPECT_EQ("0", run.GetSwitchValueASCII("copyonly"));
      EXPECT_EQ("0", run.GetSwitchValueASCII("allusers"));
    }
    ASSERT_EQ(c.listed ? 1u : 0u, outcome.install_log.components.size());
    if (c.listed) {
      EXPECT_EQ("sample", outcome.install_log.components[0].name);
      EXPECT_EQ(folder.Append(L"sample"), outcome.install_log.components[0].path);
    }
  }
}

// The "components" switch names a component and a folder beside the package; an item that has no
// folder, or whose name or folder leads elsewhere, runs nothing, though the program it names exists.
TEST_F(InstallerFinalizationTest, ComponentItemsThatLeadElsewhereRunNothing) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const std::wstring kItems[] = {
      L"sample",
      L"sample:" + Component(L"signed").DirName().value(),
      L"sample:..\\" + root().BaseName().value() + L"\\sample_components\\signed",
      // The component's folder would be outside the install folder.
      L"..\\signed\\sample:sample_components\\unsigned",
  };
  int index = 0;
  for (const std::wstring& item : kItems) {
    SCOPED_TRACE(base::WideToUTF8(item));
    const base::FilePath folder = root().Append(L"Install " + std::to_wstring(index++));
    SetSwitches(L"\"--components=" + item + L"\"");
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(Strings(), StandInCommandLines());
    EXPECT_TRUE(outcome.install_log.components.empty());
  }
}

// A development build, which carries no signature itself, runs its unsigned components.
TEST_F(InstallerFinalizationTest, AnUnsignedInstallerRunsUnsignedComponents) {
  SetRunningProgram(package_folder_.Append(L"varnu.exe"));
  SetSwitches(L"--components=sample:sample_components\\unsigned");
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ(1u, StandInCommandLines().size());
  EXPECT_EQ(1u, outcome.install_log.components.size());
}

// A "suite" folder without a "suite" installer but with the "assistant" one runs the latter; an
// upgrade that runs an installed component again lists it once.
TEST_F(InstallerFinalizationTest, TheSuiteFallsBackToTheAssistantAndIsListedOnce) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const std::wstring switches =
      L"--components=suite:sample_components\\suite_assistant|sample:sample_components\\signed";
  InstallPackage(install_folder_, switches);
  SetSwitches(switches);
  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);

  const Strings lines = StandInCommandLines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_TRUE(base::EqualsCaseInsensitiveASCII(
      Component(L"suite_assistant", L"assistant_installer.exe").value(),
      base::CommandLine::FromString(base::UTF8ToWide(lines[0])).GetProgram().value()));
  ASSERT_EQ(2u, upgrade.install_log.components.size());
  EXPECT_EQ("suite", upgrade.install_log.components[0].name);
  EXPECT_EQ(install_folder_.Append(L"suite"), upgrade.install_log.components[0].path);
  EXPECT_EQ("sample", upgrade.install_log.components[1].name);
}

// At the uninstallation the installer of each listed component is started with "uninstall", under
// the same signer rule as at the installation: one replaced since is not started.
TEST_F(InstallerFinalizationTest, AnUninstallationStartsOnlySignedComponentUninstallers) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const struct {
    const char* name;
    // Replaces the installed component installer; null: left as installed.
    const wchar_t* replacement;
    bool started;
  } kCases[] = {
      {"as installed", nullptr, true},
      {"replaced by an unsigned program", L"unsigned", false},
      {"replaced by a tampered program", L"tampered", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const InstallLog installed =
        InstallPackage(folder, L"--components=sample:sample_components\\signed");
    ASSERT_EQ(1u, installed.components.size());
    const base::FilePath program = folder.Append(L"sample\\sample_installer.exe");
    ASSERT_TRUE(base::PathExists(program));
    if (c.replacement) {
      ASSERT_TRUE(base::CopyFile(Component(c.replacement), program));
    }
    const size_t lines_before = StandInCommandLines().size();
    // A component installer that was started keeps running until the case has looked at it.
    const std::wstring event_name = L"VnComponentMayEnd" +
                                    std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                    base::UTF8ToWide(c.name);
    base::win::ScopedHandle may_end(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    ASSERT_TRUE(may_end.is_valid());
    SetStandInSetting(L"WAIT_EVENT", event_name);

    SetSwitches(L"");
    ASSERT_TRUE(RunInstaller(MakeSettings(folder, {.uninstall = true})).succeeded);
    if (c.started) {
      const Strings lines = WaitForStandInCommandLines(lines_before + 1);
      ASSERT_EQ(lines_before + 1, lines.size());
      const base::CommandLine run = base::CommandLine::FromString(base::UTF8ToWide(lines.back()));
      EXPECT_TRUE(base::EqualsCaseInsensitiveASCII(program.value(), run.GetProgram().value()));
      EXPECT_TRUE(run.HasSwitch("uninstall"));
      EXPECT_EQ("0", run.GetSwitchValueASCII("copyonly"));
      EXPECT_EQ("0", run.GetSwitchValueASCII("allusers"));
    } else {
      // A program that runs cannot be written to: this one was not started.
      base::win::ScopedHandle writer(::CreateFileW(program.value().c_str(), GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(writer.is_valid());
      EXPECT_EQ(lines_before, StandInCommandLines().size());
    }
    ::SetEvent(may_end.get());
    SetStandInSetting(L"WAIT_EVENT", L"");
  }
}

// After an elevated instance has installed, the component installers that the installation's log
// names are started again with "post-elevated-install-tasks", under the same signer rule as at
// installation and uninstallation: one replaced since is not started.
TEST_F(InstallerFinalizationTest, AfterAnElevatedInstallationOnlySignedComponentInstallersStart) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  base::FilePath test_program;
  ASSERT_TRUE(base::PathService::Get(base::FILE_MODULE, &test_program));
  const struct {
    const char* name;
    const wchar_t* replacement;
    bool started;
  } kCases[] = {
      {"as installed", nullptr, true},
      {"replaced by an unsigned program", L"unsigned", false},
      {"replaced by a tampered program", L"tampered", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    admin_ = true;
    SystemFacts facts;
    facts.is_user_admin = [this](bool) { return admin_; };
    // A user who is no administrator: an elevated instance does the work and ends well.
    facts.launch_elevated = [&test_program](const base::FilePath&, const std::wstring&,
                                            base::Process* process) {
      base::CommandLine child(test_program.DirName().Append(L"base_test_echo_args.exe"));
      child.AppendSwitchASCII("exit-code", "0");
      *process = base::test::StartProcess(child, base::LaunchOptions());
      return process->IsValid();
    };
    facts_.reset();
    facts_ = std::make_unique<ScopedSystemFacts>(std::move(facts));
    const InstallLog installed =
        InstallPackage(folder, L"--allusers=1 --components=sample:sample_components\\signed");
    ASSERT_EQ(1u, installed.components.size());
    const base::FilePath program = folder.Append(L"sample\\sample_installer.exe");
    ASSERT_TRUE(base::PathExists(program));
    if (c.replacement) {
      ASSERT_TRUE(base::CopyFile(Component(c.replacement), program));
    }
    admin_ = false;
    const size_t lines_before = StandInCommandLines().size();
    const std::wstring event_name = L"VnComponentMayEnd" +
                                    std::to_wstring(::GetCurrentProcessId()) + L"_elevated_" +
                                    base::UTF8ToWide(c.name);
    base::win::ScopedHandle may_end(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    ASSERT_TRUE(may_end.is_valid());
    SetStandInSetting(L"WAIT_EVENT", event_name);

    SetSwitches(L"--allusers=1");
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.calls);
    if (c.started) {
      const Strings lines = WaitForStandInCommandLines(lines_before + 1);
      ASSERT_EQ(lines_before + 1, lines.size());
      const base::CommandLine run = base::CommandLine::FromString(base::UTF8ToWide(lines.back()));
      EXPECT_TRUE(base::EqualsCaseInsensitiveASCII(program.value(), run.GetProgram().value()));
      EXPECT_TRUE(run.HasSwitch("post-elevated-install-tasks"));
    } else {
      // A program that runs cannot be written to: this one was not started.
      base::win::ScopedHandle writer(::CreateFileW(program.value().c_str(), GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(writer.is_valid());
      EXPECT_EQ(lines_before, StandInCommandLines().size());
    }
    ::SetEvent(may_end.get());
    SetStandInSetting(L"WAIT_EVENT", L"");
  }
}

// What passed the check is what starts: from the check on, the component installer can be neither
// written, replaced, renamed nor deleted until its holder lets go; one that fails is not held.
TEST_F(InstallerFinalizationTest, AComponentInstallerStaysHeldFromItsCheckToItsStart) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const base::FilePath folder = root().Append(L"held");
  ASSERT_TRUE(base::CreateDirectory(folder));
  const base::FilePath program = folder.Append(L"sample_installer.exe");
  const base::FilePath other = folder.Append(L"other.exe");
  ASSERT_TRUE(base::CopyFile(Component(L"signed"), program));
  ASSERT_TRUE(base::CopyFile(Component(L"unsigned"), other));
  const std::string signed_bytes = Bytes(program);
  {
    base::win::ScopedHandle held;
    ASSERT_TRUE(HoldAndCheckComponentInstaller(program, &held));
    EXPECT_TRUE(held.is_valid());
    base::win::ScopedHandle writer(::CreateFileW(
        program.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.is_valid());
    EXPECT_FALSE(::MoveFileExW(other.value().c_str(), program.value().c_str(),
                               MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(::MoveFileExW(program.value().c_str(), folder.Append(L"moved.exe").value().c_str(),
                               0));
    EXPECT_FALSE(::DeleteFileW(program.value().c_str()));
    EXPECT_EQ(signed_bytes, Bytes(program));
  }
  // Let go, it can be swapped; the swapped program fails the check and is not held.
  ASSERT_TRUE(::MoveFileExW(other.value().c_str(), program.value().c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  base::win::ScopedHandle held;
  EXPECT_FALSE(HoldAndCheckComponentInstaller(program, &held));
  EXPECT_FALSE(held.is_valid());
}

// The protocol value is written only under a key that the installation's log records; any other
// key is neither opened nor created.
TEST_F(InstallerFinalizationTest, TheProtocolIsRegisteredOnlyUnderAKeyTheInstallLogRecords) {
  const std::wstring name =
      base::UTF8ToWide(ProductInfo::GetProductName() + ProductInfo::GetStreamName());
  const std::wstring key =
      L"Software\\Clients\\StartMenuInternet\\" + name + L"\\Capabilities\\URLAssociations";
  const struct {
    const char* name;
    bool all_users;
    // Takes the key out of the install log (and the registry) after the installation.
    bool forget_key;
    bool registered;
  } kCases[] = {
      {"recorded", true, false, true},
      {"not recorded", true, true, false},
      {"an installation for the user", false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    admin_ = c.all_users;
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    InstallPackage(folder, c.all_users ? L"--allusers=1" : L"");
    if (c.forget_key) {
      const base::FilePath log_path = folder.Append(L"installation_status.xml");
      InstallLog log;
      ASSERT_TRUE(InstallLogReader().ReadFromFile(&log, log_path));
      const size_t keys = log.hklm_keys.size();
      std::erase_if(log.hklm_keys, [&](const InstallLogRegistryKey& logged) {
        return base::EqualsCaseInsensitiveASCII(base::UTF8ToWide(logged.path), key);
      });
      ASSERT_EQ(keys - 1, log.hklm_keys.size());
      ASSERT_TRUE(InstallLogWriter().WriteToFile(log, log_path));
    }
    if (!c.registered) {
      base::win::RegKey(HKEY_LOCAL_MACHINE,
                        (L"Software\\Clients\\StartMenuInternet\\" + name + L"\\Capabilities")
                            .c_str(),
                        KEY_ALL_ACCESS)
          .DeleteKey(L"URLAssociations");
    }
    const std::wstring before =
        transactions_test::SnapshotRegistry(HKEY_LOCAL_MACHINE, L"Software");

    SetSwitches(L"--register-varnu-as-protocol-handler=irc");
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    // This operation announces neither its start nor its total.
    EXPECT_EQ((Strings{"OnStep x3", "OnSuccess"}), outcome.Summary());
    base::win::RegKey associations;
    const bool exists =
        associations.Open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ) == ERROR_SUCCESS;
    if (c.registered) {
      ASSERT_TRUE(exists);
      std::wstring value;
      EXPECT_EQ(ERROR_SUCCESS, associations.ReadValue(L"irc", &value));
      EXPECT_EQ(name, value);
    } else {
      EXPECT_FALSE(exists);
      EXPECT_EQ(before, transactions_test::SnapshotRegistry(HKEY_LOCAL_MACHINE, L"Software"));
    }
  }
}

// The finalisation writes the run's install log, as the Installer kept it.
TEST_F(InstallerFinalizationTest, TheInstallLogIsWrittenAtTheEnd) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  const RunOutcome outcome = RunInstaller(MakeSettings(install_folder_));
  ASSERT_TRUE(outcome.succeeded);
  const base::FilePath expected = root().Append(L"expected.xml");
  ASSERT_TRUE(InstallLogWriter().WriteToFile(outcome.install_log, expected));
  EXPECT_EQ(Bytes(expected), Bytes(install_folder_.Append(L"installation_status.xml")));
  EXPECT_FALSE(outcome.install_log.app_id.empty());
  EXPECT_FALSE(outcome.install_log.files.empty());
}

TEST_F(InstallerFinalizationTest, TheAutoupdateTaskRunsTheLauncherAsTheInstallationsUsers) {
  const struct {
    const char* name;
    bool admin;
    std::wstring switches;
    bool task;
  } kCases[] = {
      // Runs as the user, with the user's own rights.
      {"for the user", false, L"", true},
      {"for all users", true, L"--allusers=1", true},
      {"copy only", false, L"--copyonly=1", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    admin_ = c.admin;
    SetSwitches(c.switches);
    scheduler_ = {};
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    if (!c.task) {
      EXPECT_TRUE(scheduler_.calls.empty());
      continue;
    }
    EXPECT_EQ((Strings{"Init", "DeleteStaleTasks", "CreateTask"}), scheduler_.calls);
    ASSERT_EQ(1u, scheduler_.created.size());
    const ScheduledTask& task = scheduler_.created[0];
    EXPECT_EQ(Quoted(folder.Append(L"launcher.exe")) + L" --scheduledautoupdate $(Arg0)",
              task.command_line.GetCommandLineString());
    EXPECT_EQ(L"Autoupdate " + base::UTF8ToWide(outcome.install_log.app_id), task.name_suffix);
    EXPECT_EQ(rc_l10n::GetLocalizedString(37052), task.description);
    EXPECT_EQ(c.admin, task.all_users);
    EXPECT_EQ(3600, task.execution_time_limit_seconds);
    EXPECT_EQ(ScheduleKind::kDaily, task.schedule_kind);
    EXPECT_TRUE(task.logon_trigger);
    EXPECT_TRUE(task.run_only_if_network_available);
  }
}

// An uninstallation deletes the installation's autoupdate task and the stale ones; a copy-only
// installation has none, and a scheduler that cannot be reached is left alone.
TEST_F(InstallerFinalizationTest, AnUninstallationDeletesTheAutoupdateTask) {
  const struct {
    const char* name;
    const wchar_t* switches;
    bool init_succeeds;
    Strings calls;
  } kCases[] = {
      {"for the user", L"", true, {"Init", "DeleteStaleTasks", "DeleteTask"}},
      {"scheduler not reached", L"", false, {"Init"}},
      {"copy only", L"--copyonly=1", true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const InstallLog installed = InstallPackage(folder, c.switches);
    scheduler_ = {};
    scheduler_.init_succeeds = c.init_succeeds;
    SetSwitches(c.switches);
    ASSERT_TRUE(RunInstaller(MakeSettings(folder, {.uninstall = true})).succeeded);
    EXPECT_EQ(c.calls, scheduler_.calls);
    if (!scheduler_.deleted.empty()) {
      EXPECT_EQ(std::vector<std::wstring>{L"Autoupdate " + base::UTF8ToWide(installed.app_id)},
                scheduler_.deleted);
    }
  }
}

// The count of failed autoupdate runs goes down by one once a task exists again; a task that could
// not be made leaves it, as does a scheduler that cannot be reached. The run succeeds in any case.
TEST_F(InstallerFinalizationTest, ANewAutoupdateTaskLowersTheCountOfFailedRuns) {
  const struct {
    const char* name;
    const char* count;
    bool init_succeeds;
    bool create_succeeds;
    const char* expected;
    Strings calls;
  } kCases[] = {
      {"five", "5", true, true, "4", {"Init", "DeleteStaleTasks", "CreateTask"}},
      {"none", "0", true, true, "0", {"Init", "DeleteStaleTasks", "CreateTask"}},
      {"not a number", "\"5\"", true, true, "\"5\"", {"Init", "DeleteStaleTasks", "CreateTask"}},
      {"task not made", "5", true, false, "5", {"Init", "DeleteStaleTasks", "CreateTask"}},
      {"scheduler not reached", "5", false, true, "5", {"Init"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    InstallPackage(folder);
    WritePrefs(folder, std::string("{\"au_task_error_count\": ") + c.count + "}");
    scheduler_ = {};
    scheduler_.init_succeeds = c.init_succeeds;
    scheduler_.create_succeeds = c.create_succeeds;
    SetSwitches(L"");
    ASSERT_TRUE(RunInstaller(MakeSettings(folder)).succeeded);
    EXPECT_EQ(c.calls, scheduler_.calls);
    const base::Value::Dict prefs = ReadJson(PrefsPath(folder));
    const base::Value* count = prefs.Find("au_task_error_count");
    ASSERT_TRUE(count);
    std::optional<base::Value> expected = base::JSONReader::Read(c.expected);
    EXPECT_EQ(*expected, *count);
    // The rest of the preferences are written all the same.
    EXPECT_TRUE(prefs.FindBool("autoupdate").has_value());
  }
}

// An administrator's installation gets the browser's firewall rule, for the browser it installed.
TEST_F(InstallerFinalizationTest, AnAdministratorsInstallationAddsTheFirewallRule) {
  const struct {
    const char* name;
    bool admin;
    std::wstring switches;
  } kCases[] = {
      {"an administrator for all users", true, L"--allusers=1"},
      {"an administrator for himself", true, L""},
      {"a user", false, L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    admin_ = c.admin;
    SetSwitches(c.switches);
    firewall_->rules = new FakeFirewallRules();
    const base::FilePath folder = root().Append(base::UTF8ToWide(c.name));
    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    const std::vector<FakeFirewallRule*> rules = firewall_->rules->Rules();
    ASSERT_EQ(c.admin ? 1u : 0u, rules.size());
    if (c.admin) {
      EXPECT_EQ(folder.Append(outcome.install_log.subfolder).Append(L"varnu.exe").value(),
                rules[0]->application_name);
      EXPECT_EQ(NET_FW_RULE_DIR_IN, rules[0]->direction);
    }
  }
}

// The install log is the last thing written; when it cannot be, the run reports it and takes back
// everything the steps did: files, registry, shortcuts, preferences, the kept log, components.
TEST_F(InstallerFinalizationTest, AnInstallLogThatCannotBeWrittenRollsTheUpgradeBack) {
  SetRunningProgram(package_folder_.Append(L"installer.exe"));
  InstallPackage(install_folder_,
                 L"--components=sample:sample_components\\signed --quicklaunchshortcut=1");
  // The upgrade renames the shortcuts, adds a component and changes the preferences.
  WritePrefs(install_folder_, R"({"au_task_error_count": 3, "language": "de"})");
  SetSwitches(L"--components=suite:sample_components\\suite_assistant --desktopshortcut=0 "
              L"--pintotaskbar=1 --language=pt-BR");
  Settings* settings = MakeSettings();
  const base::FilePath log = install_folder_.Append(L"installation_status.xml");
  HoldFile(log);
  const std::wstring before = Snapshot();
  const size_t lines_before = StandInCommandLines().size();
  const size_t launches_before = BrowserCommandLines().size();
  scheduler_ = {};

  const RunOutcome outcome = RunInstaller(settings);
  const Strings summary = outcome.Summary();
  ASSERT_EQ(5u, summary.size()) << testing::PrintToString(summary);
  EXPECT_EQ("OnError(37055,,Failed saving the installation status)", summary[3]);
  EXPECT_EQ("OnInstallerTerminated(0)", summary[4]);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(before, Snapshot());
  // The steps before did run: a component installer, a pin.
  EXPECT_EQ(lines_before + 1, StandInCommandLines().size());
  EXPECT_EQ(launches_before, BrowserCommandLines().size());
  EXPECT_FALSE(pins_.empty());
  EXPECT_TRUE(scheduler_.calls.empty());
  EXPECT_TRUE(firewall_->rules->Rules().empty());
}

// What a run that was killed while it replaced the install log or the preferences left beside
// them (also what the file writer had of a staging file) goes with the next run that writes them
// and with the uninstallation; nothing else does, and a link at such a name stays with what it
// leads to.
TEST_F(InstallerFinalizationTest, LeftoversOfAKilledRunGoWithTheNextRunAndTheUninstallation) {
  InstallPackage(install_folder_);
  const std::vector<std::wstring> leftovers = {
      L"installation_status.xml.0123456789ABCDEF.new",
      L"installation_status.xml.FEDCBA9876543210.old",
      L"installation_status.xml.0123456789ABCDEF.new.0123456789abcdef.tmp",
      L"installer_prefs.json.0123456789ABCDEF.new",
      L"installer_prefs.json.00112233445566AA.old",
      L"installer_prefs.json.0123456789ABCDEF.new.0123456789abcdef.tmp",
  };
  const base::FilePath secret = root().Append(L"secret.txt");
  ASSERT_TRUE(base::WriteFile(secret, "not the installer's"));
  const base::FilePath link = install_folder_.Append(L"installation_status.xml.00000001AAAAAAAA.old");
  const bool linked = base::test::PlantSymbolicLink(link, secret);
  const std::vector<std::wstring> others = {
      L"installation_status.xml.bak",
      L"installation_status.xml.1234.new",
      L"installer_prefs.json.0123456789ABCDEZ.new",
  };
  const auto present = [this](const std::vector<std::wstring>& names) {
    std::vector<std::wstring> found;
    for (const std::wstring& name : names) {
      if (base::PathExists(install_folder_.Append(name)))
        found.push_back(name);
    }
    return found;
  };
  for (bool uninstall : {false, true}) {
    SCOPED_TRACE(uninstall ? "uninstallation" : "upgrade");
    for (const auto* names : {&leftovers, &others}) {
      for (const std::wstring& name : *names)
        ASSERT_TRUE(base::WriteFile(install_folder_.Append(name), "cut"));
    }
    SetSwitches(L"");
    ASSERT_TRUE(RunInstaller(MakeSettings(install_folder_, {.uninstall = uninstall})).succeeded);
    EXPECT_EQ(std::vector<std::wstring>(), present(leftovers));
    EXPECT_EQ(others, present(others));
    EXPECT_EQ("not the installer's", Bytes(secret));
    if (linked) {
      EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.value().c_str()))
          << "the link is gone";
    }
  }
}

// The browser of the installation in |folder|, as its install log names it.
base::FilePath InstalledBrowser(const base::FilePath& folder) {
  InstallLog log;
  EXPECT_TRUE(InstallLogReader().ReadFromFile(&log, folder.Append(L"installation_status.xml")));
  return folder.Append(log.subfolder).Append(L"varnu.exe");
}

// The end of a successful run starts the installed launcher and waits for it, and the launcher
// starts the browser: maximised after a new installation, as the browser was after an upgrade; a
// run told not to launch starts nothing.
TEST_F(InstallerFinalizationTest, ASuccessfulRunStartsTheInstalledLauncher) {
  // Each browser start through the launcher: the program and its arguments, unquoted, without the
  // opener id (which names the program that started the launcher).
  const auto launches = [this] {
    std::vector<std::wstring> texts;
    for (const std::string& line : BrowserCommandLines()) {
      base::CommandLine command = base::CommandLine::FromString(base::UTF8ToWide(line));
      EXPECT_TRUE(command.HasSwitch("opener-id")) << line;
      command.RemoveSwitch("opener-id");
      texts.push_back(base::JoinString(command.argv(), L" "));
    }
    return texts;
  };
  SetSwitches(L"");
  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  const std::wstring browser = InstalledBrowser(install_folder_).value();
  EXPECT_EQ(std::vector<std::wstring>({browser + L" --start-maximized --ran-launcher"}), launches());

  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  EXPECT_EQ(std::vector<std::wstring>({browser + L" --start-maximized --ran-launcher",
                                       InstalledBrowser(install_folder_).value() + L" --ran-launcher"}),
            launches());

  SetSwitches(L"--launchbrowser=0");
  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  EXPECT_EQ(2u, launches().size());
}

}  // namespace
