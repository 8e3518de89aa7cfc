#ifndef DESKTOP_WINDOWS_INSTALLER_PROCESS_HANDLE_SWITCH_H_
#define DESKTOP_WINDOWS_INSTALLER_PROCESS_HANDLE_SWITCH_H_

#include <windows.h>

#include <string>
#include <string_view>

// The value of the switch "initial-proc-handle", by which the UI process names the handle to itself
// that its backend inherits: the four bytes of the handle value in memory order, least significant
// first, as eight upper-case hexadecimal digits (handle 0x1A4 gives "A4010000"). Handle values that
// one process hands another fit in 32 bits, also in a 64-bit process.
std::string FormatProcessHandleSwitch(HANDLE handle);

// The handle named by such a value: the first four of its bytes. False for a value that is not an
// even number of hexadecimal digits or holds fewer than four bytes.
bool ParseProcessHandleSwitch(std::wstring_view value, HANDLE* handle);

#endif  // DESKTOP_WINDOWS_INSTALLER_PROCESS_HANDLE_SWITCH_H_
