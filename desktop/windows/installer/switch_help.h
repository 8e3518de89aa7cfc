#ifndef DESKTOP_WINDOWS_INSTALLER_SWITCH_HELP_H_
#define DESKTOP_WINDOWS_INSTALLER_SWITCH_HELP_H_

#include <string>
#include <utility>
#include <vector>

namespace installer {

// One documented switch of the installer: its value placeholder and its default may be absent
// (null). "%s" in the description and the default stands for the product name.
struct SwitchHelpRow {
  const char* name;
  const char* value;
  const char* description;
  const char* default_value;
};

// The documented switches, in printing order.
extern const SwitchHelpRow kSwitchHelpTable[16];

// What the help fills in at run time.
struct SwitchHelpFacts {
  std::string product_name;
  std::string version;
  std::string stream_name;
  std::vector<std::wstring> languages;
  // The installer's features, each with whether it is on by default.
  std::vector<std::pair<std::string, bool>> features;
};

// The facts of this build and host: branding, version, the language list, the feature table.
SwitchHelpFacts GetSwitchHelpFacts();

// The whole help text (English only).
std::string FormatSwitchHelp(const SwitchHelpFacts& facts);

// A console of its own for the process, with standard output on it, unbuffered. False when standard
// output cannot be put on the console (no console can be had): then nothing may be printed.
bool OpenHelpConsole();

// The "help" and "?" role: opens the console, prints the help and waits for a key. Nothing is
// printed, and nothing waited for, without a console.
void PrintHelp();

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_SWITCH_HELP_H_
