#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_CONSTANTS_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_CONSTANTS_H_

#include <cstddef>

// The thread on which each receiver and each sender runs its mailslot.
inline constexpr char kIpcThreadName[] = "Installer IPC thread";

// A mailslot's path is this prefix followed by the name given to Connect.
inline constexpr wchar_t kMailslotPathPrefix[] = L"\\\\.\\mailslot\\";
// The installer's mailslot name is this prefix followed by the install folder.
inline constexpr wchar_t kInstallerMailslotNamePrefix[] = L"varnu_installer\\";

// The largest message a mailslot takes, header included. Larger ones are refused when sent.
inline constexpr size_t kMaxInstallerMessageSize = 2048;

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_CONSTANTS_H_
