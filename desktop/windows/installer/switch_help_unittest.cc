/*
 * Tests the help in two ways. FormatSwitchHelp is checked against made-up facts, comparing the
 * complete expected text so that any change to the table, spacing or ordering shows up.
 * GetSwitchHelpFacts is checked against the values that this build's branding, product info,
 * language resource and feature definitions actually supply.
 */
#include "desktop/windows/installer/switch_help.h"

#include <string>
#include <vector>

#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

TEST(SwitchHelpTest, WholeText) {
  SwitchHelpFacts facts;
  facts.product_name = "Zorvi Quietbay";
  facts.version = "5.1.2150.44";
  facts.stream_name = "Next";
  // The trailing empty entry mirrors the last line ending of the language list resource. It must
  // not appear in the output, whose language line ends at "pt-BR".
  facts.languages = {L"de", L"en-GB", L"pt-BR", L""};
  // Feature order is kept in the output, and each bool selects whether "true" or "false" is
  // printed after the name.
  facts.features = {{"installer-experiment-test", false}, {"installer-support-x64-download", true}};
  // Every "%s" in descriptions and defaults becomes "Zorvi Quietbay", including
  // setdefaultbrowser's default ("True for Zorvi Quietbay Stable."). Rows without a placeholder,
  // such as silent and runimmediately, have no "=" part, and rows without a default have no
  // "Default value:" line.
  const std::string expected =
      "Zorvi Quietbay Installer 5.1.2150.44 Next\n"
      "\n"
      "The following command line parameters affect the behavior of the installer:\n"
      "  silent\n"
      "    Run the installer fully unattended. No dialog will be displayed in this mode. If it isn't "
      "running with sufficient privileges, the installer will fail instead of prompting the user.\n"
      "  runimmediately\n"
      "    Run the installer mostly unattended. The installation will start immediately and the "
      "progress dialog will be displayed. The installer will prompt the user for elevation if needed.\n"
      "  language=LANGUAGE\n"
      "    Install Zorvi Quietbay in the specified language.This language will also be used during "
      "installation.\n"
      "    Default value: The Operating system UI language.\n"
      "  installfolder=FOLDER\n"
      "    Install Zorvi Quietbay in the specified folder.\n"
      "  allusers=[0|1]\n"
      "    If true, install Zorvi Quietbay for all users on the system.\n"
      "    Default value: True when running from an administrative acount.\n"
      "  copyonly=[0|1]\n"
      "    If true, the installer will only copy the files to the installation folder and will "
      "otherwise not perform any modification on the system.\n"
      "    Default value: False.\n"
      "  singleprofile=[0|1]\n"
      "    If true, the installer will set up Zorvi Quietbay to use a singleprofile located in the "
      "installation folder.\n"
      "    Default value: False.\n"
      "  setdefaultbrowser=[0|1]\n"
      "    If true, make Zorvi Quietbay the default browser for this user or computer.\n"
      "    Default value: True for Zorvi Quietbay Stable.\n"
      "  desktopshortcut=[0|1]\n"
      "    If true, create a shortcut for Zorvi Quietbay on the desktop.\n"
      "    Default value: True.\n"
      "  startmenushortcut=[0|1]\n"
      "    If true, create a shortcut for Zorvi Quietbay on the start menu.\n"
      "    Default value: True.\n"
      "  quicklaunchshortcut=[0|1]\n"
      "    If true, create a shortcut for Zorvi Quietbay on the quick launch menu.\n"
      "    Default value: False on Window 7 and later. True otherwise\n"
      "  pintotaskbar=[0|1]\n"
      "    If true, pin Zorvi Quietbay to the taskbar.\n"
      "    Default value: True on Window 7 and later. False otherwise.\n"
      "  import-browser-data=[0|1]\n"
      "    If true, Zorvi Quietbay is set up to import user data from the previously default browser "
      "when creating new user profiles.\n"
      "    Default value: True.\n"
      "  enable-stats=[0|1]\n"
      "    If true, Zorvi Quietbay will by default gather and report statistics.\n"
      "    Default value: True.\n"
      "  enable-installer-stats=[0|1]\n"
      "    If true, installer will by default gather and report statistics.\n"
      "    Default value: True.\n"
      "  launchbrowser=[0|1]\n"
      "    If true, Zorvi Quietbay is launched once the installation is completed.\n"
      "    Default value: True.\n"
      "\n"
      "Languages available for the language option:\n"
      "de, en-GB, pt-BR\n"
      "\n"
      "Features available through command-line switches:\n"
      "\t--with-feature:installer-experiment-test [Enabled by default: false]\n"
      "\t--with-feature:installer-support-x64-download [Enabled by default: true]\n";
  // Whole-string equality, so this literal must follow every edit to kSwitchHelpTable or to the
  // layout in FormatSwitchHelp.
  EXPECT_EQ(expected, FormatSwitchHelp(facts));
}

// What this build and this program (with the Varnu branding and three languages) fill in.
TEST(SwitchHelpTest, FactsOfTheBuildAndTheProgram) {
  // Reads the real sources, so this test depends on the branding and resources this build is
  // linked with.
  const SwitchHelpFacts facts = GetSwitchHelpFacts();
  EXPECT_EQ("Varnu", facts.product_name);
  // Version and stream are compared with ProductInfo directly rather than with fixed strings, so
  // the test holds for any release number.
  EXPECT_EQ(ProductInfo::GetVersion(), facts.version);
  EXPECT_EQ(ProductInfo::GetStreamName(), facts.stream_name);
  // The raw list still holds the empty last entry; only FormatSwitchHelp drops it.
  EXPECT_EQ((std::vector<std::wstring>{L"de", L"en", L"pt-BR", L""}), facts.languages);
  // The four installer features with the Stable Varnu defaults.
  const std::vector<std::pair<std::string, bool>> expected_features = {
      {"installer-experiment-test", false},
      {"installer-hide-from-program-and-features", false},
      {"installer-pref-default-overrides-support", true},
      {"installer-support-x64-download", true},
  };
  // Vectors of pairs are compared, so features must come back in definition order with matching
  // defaults.
  EXPECT_EQ(expected_features, facts.features);
}

}  // namespace
}  // namespace installer
