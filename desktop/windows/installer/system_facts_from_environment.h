#ifndef DESKTOP_WINDOWS_INSTALLER_SYSTEM_FACTS_FROM_ENVIRONMENT_H_
#define DESKTOP_WINDOWS_INSTALLER_SYSTEM_FACTS_FROM_ENVIRONMENT_H_

#include <memory>
#include <string>
#include <string_view>

#include "desktop/windows/installer/system_facts.h"

// Only the test edition of the engine links this: it takes the system facts that the test machine
// cannot produce from the environment variable below, read once as the process starts. Child
// processes inherit the variable, so every process of one installation sees the same facts.
//
// The value is entries separated by ';', each "name=value":
//   admin=0|1           IsUserAdmin, with and without the linked token
//   linked_admin=0|1    IsUserAdmin through the linked token only (an administrator behind a
//                       limited token)
//   denied=<folder>|... these folders and everything below them can be neither written nor have
//                       their access lists widened by the user; the folder-permission process (an
//                       administrator) can give the user access to one of them, which lasts until
//                       it puts the previous access list back (the test machine keeps no folder
//                       access lists, so the test edition records the grant under
//                       kGrantedFoldersKey of the user's hive, with the SID it names: only that
//                       account then sees the access)
//   admin_only=<folder>|...  these folders and everything below them can be changed by
//                       administrators only (the test machine shows every folder as its user's)
//   elevation=refused   the elevation prompt is refused (ERROR_CANCELLED)
//   break_step=<n>      the step at position n (from 0) of the operation's list breaks
// A process started through the elevation prompt is an administrator: it sees the same facts with
// admin=1.
inline constexpr wchar_t kSystemFactsVariable[] = L"VN_TEST_SYSTEM_FACTS";
inline constexpr wchar_t kGrantedFoldersKey[] = L"Software\\Varnu Test Facts\\Granted";

// The facts that |text| names (the others stay unset). False, with |problem| saying why, for an
// entry that is not one of the above.
bool ParseSystemFacts(std::wstring_view text, SystemFacts* facts, std::string* problem);

// The text of the facts that a process started through the elevation prompt gets: those of |text|
// as an administrator.
std::wstring ElevatedSystemFacts(std::wstring_view text);

// The facts of the variable, in force while the result lives; facts of the system when it is not
// set. Null, with |problem| saying why, when it is set but cannot be parsed.
std::unique_ptr<ScopedSystemFacts> ApplySystemFactsFromEnvironment(std::string* problem);

#endif  // DESKTOP_WINDOWS_INSTALLER_SYSTEM_FACTS_FROM_ENVIRONMENT_H_
