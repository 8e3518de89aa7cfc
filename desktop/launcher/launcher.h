#ifndef DESKTOP_LAUNCHER_LAUNCHER_H_
#define DESKTOP_LAUNCHER_LAUNCHER_H_

#include <string>

// One start of the launcher: runs RunLauncher as the one task of a default message loop on this
// thread, until the loop is idle. Called by the program's own entry point only.
extern "C" __declspec(dllexport) void Launch(const wchar_t* subfolder, bool all_users,
                                             bool status_ok);

// The switch dispatch: does the one thing the command line asks for, or applies a ready update and
// starts the browser. |status_ok| is whether the install log gave |subfolder| and |all_users|.
void RunLauncher(const std::wstring& subfolder, bool all_users, bool status_ok);

// Whether a "setscheduledtaskenabled" value disables the task ("false", "off", "disabled", "0",
// "no" in any ASCII case).
bool IsDisablingTaskValue(const std::string& value);

#endif  // DESKTOP_LAUNCHER_LAUNCHER_H_
