/*
 * Builds and shows the installer's command-line help. GetSwitchHelpFacts gathers the run-time
 * values (branding, version, stream, language list and feature table). FormatSwitchHelp combines
 * them with the fixed kSwitchHelpTable into one English text. PrintHelp runs these after
 * OpenHelpConsole has put standard output on a console. Keeping the formatting apart from the fact
 * gathering lets the text be tested with made-up facts.
 */
#include "desktop/windows/installer/switch_help.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "base/features/feature_definitions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/rc_l10n_handler/available_languages.h"

namespace installer {

namespace {

// Value placeholder shared by every on/off switch, printed after the name as in "allusers=[0|1]".
constexpr char kBoolean[] = "[0|1]";
// Prepended to each feature name in the feature list, giving lines such as
// "--with-feature:installer-support-x64-download".
constexpr char kFeaturePrefix[] = "with-feature:";

// "%s" of |format| filled with |product_name| (every occurrence).
std::string Fill(const char* format, const std::string& product_name) {
  // Replacement starts at offset 0 and covers the whole copy, so a text with two "%s" gets the
  // product name twice, and a text with none comes back unchanged.
  std::string text(format);
  base::ReplaceSubstringsAfterOffset(&text, 0, "%s", product_name);
  return text;
}

}  // namespace

// Rows print in array order. The size 16 is repeated in the header's extern declaration, so adding
// or removing a row means changing both.
const SwitchHelpRow kSwitchHelpTable[16] = {
    {"silent", nullptr,
     "Run the installer fully unattended. No dialog will be displayed in this mode. If it isn't "
     "running with sufficient privileges, the installer will fail instead of prompting the user.",
     nullptr},
    {"runimmediately", nullptr,
     "Run the installer mostly unattended. The installation will start immediately and the progress "
     "dialog will be displayed. The installer will prompt the user for elevation if needed.",
     nullptr},
    {"language", "LANGUAGE",
     "Install %s in the specified language.This language will also be used during installation.",
     "The Operating system UI language."},
    {"installfolder", "FOLDER", "Install %s in the specified folder.", nullptr},
    {"allusers", kBoolean, "If true, install %s for all users on the system.",
     "True when running from an administrative acount."},
    {"copyonly", kBoolean,
     "If true, the installer will only copy the files to the installation folder and will otherwise "
     "not perform any modification on the system.",
     "False."},
    {"singleprofile", kBoolean,
     "If true, the installer will set up %s to use a singleprofile located in the installation "
     "folder.",
     "False."},
    {"setdefaultbrowser", kBoolean, "If true, make %s the default browser for this user or computer.",
     "True for %s Stable."},
    {"desktopshortcut", kBoolean, "If true, create a shortcut for %s on the desktop.", "True."},
    {"startmenushortcut", kBoolean, "If true, create a shortcut for %s on the start menu.", "True."},
    {"quicklaunchshortcut", kBoolean, "If true, create a shortcut for %s on the quick launch menu.",
     "False on Window 7 and later. True otherwise"},
    {"pintotaskbar", kBoolean, "If true, pin %s to the taskbar.",
     "True on Window 7 and later. False otherwise."},
    {"import-browser-data", kBoolean,
     "If true, %s is set up to import user data from the previously default browser when creating "
     "new user profiles.",
     "True."},
    {"enable-stats", kBoolean, "If true, %s will by default gather and report statistics.", "True."},
    {"enable-installer-stats", kBoolean,
     "If true, installer will by default gather and report statistics.", "True."},
    {"launchbrowser", kBoolean, "If true, %s is launched once the installation is completed.",
     "True."},
};

SwitchHelpFacts GetSwitchHelpFacts() {
  SwitchHelpFacts facts;
  facts.product_name = BrandingConfig::GetProductName();
  facts.version = ProductInfo::GetVersion();
  facts.stream_name = ProductInfo::GetStreamName();
  facts.languages = rc_l10n::GetAvailableLanguages();
  size_t count = 0;
  // The count comes back through the out parameter. Features are appended in the order the
  // definitions list them, each paired with its default state.
  const FeatureDefinition* features = GetInstallerFeatureDefinitions(&count);
  for (size_t i = 0; i < count; ++i)
    facts.features.emplace_back(features[i].name, IsFeatureOnByDefault(features[i]));
  return facts;
}

std::string FormatSwitchHelp(const SwitchHelpFacts& facts) {
  // Heading line followed by a blank line, for example "Zorvi Quietbay Installer 5.1.2150.44 Next"
  // then "\n\n".
  std::string text = facts.product_name + " Installer " + facts.version + " " + facts.stream_name + "\n\n";
  text += "The following command line parameters affect the behavior of the installer:\n";
  // Each row prints a two-space indented name, with "=placeholder" only when value is set, then a
  // four-space indented description, then a "Default value:" line only when default_value is set.
  // For example, the silent row prints two lines and the allusers row prints three.
  for (const SwitchHelpRow& row : kSwitchHelpTable) {
    text += std::string("  ") + row.name;
    if (row.value) text += std::string("=") + row.value;
    text += "\n    " + Fill(row.description, facts.product_name) + "\n";
    if (row.default_value)
      text += "    Default value: " + Fill(row.default_value, facts.product_name) + "\n";
  }
  text += "\nLanguages available for the language option:\n";
  // The list resource's last line ends too, which leaves an empty name after it: no language.
  std::vector<std::wstring> languages;
  for (const std::wstring& language : facts.languages)
    if (!language.empty()) languages.push_back(language);
  // The kept names are joined with ", " and converted from wide to UTF-8, so {"de", "en-GB", ""}
  // prints as "de, en-GB".
  text += base::WideToUTF8(base::JoinString(languages, L", ")) + "\n";
  text += "\nFeatures available through command-line switches:\n";
  // Each feature becomes one tab-indented line with its switch and its default, for example
  // "--with-feature:installer-experiment-test [Enabled by default: false]".
  for (const auto& [name, on_by_default] : facts.features) {
    text += std::string("\t--") + kFeaturePrefix + name + " [Enabled by default: " +
            (on_by_default ? "true" : "false") + "]\n";
  }
  return text;
}

bool OpenHelpConsole() {
  ::AllocConsole();
  // AllocConsole's result is not checked. If the process already has a console, that call fails,
  // but CONOUT$ still opens the attached console, so only reopening stdout decides success.
  if (!std::freopen("CONOUT$", "w", stdout)) return false;
  // Unbuffered so everything written reaches the console before the PAUSE child process prints its
  // prompt.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return true;
}

void PrintHelp() {
  if (!OpenHelpConsole()) return;
  const std::string text = FormatSwitchHelp(GetSwitchHelpFacts());
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Waits for a key press so the text can be read before the process goes on.
  std::system("PAUSE");
}

}  // namespace installer
