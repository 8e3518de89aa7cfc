/*
 * Defines the registry rows that InstallInfo applies: one table each for the browser's ProgID
 * class, a URL protocol, a file extension and the Start menu's browser client. Each row gives a
 * key and value name (null means the default value) and a type, which is either a registry type to
 * write or a delete-key or delete-value operation. It also gives the data, a minimum Windows
 * version, a hive filter, a minimum stream, a clean level and extra access. Placeholders such as
 * {Product}, {InstallFolder} and {Protocol} stay unexpanded until RegOpConverter turns a row into
 * an operation for one hive.
 */
#include "desktop/windows/installer/service/install_info_reg_ops.h"

namespace {

// Compared with the running Windows version's enum value as an int, so rows at kVista are skipped
// on lower versions.
constexpr int kXP = 1;
constexpr int kVista = 3;

}  // namespace

// Only these rows have a nonzero clean level, which lets an install log remove them. The ddeexec
// key is deleted only under HKLM and rewritten empty only under HKCU.
const RegOp kProgIdRegOps[8] = {
    {L"Software\\Classes\\{Product}{Stream}", L"FriendlyTypeName", REG_SZ,
     RegOpText(L"{Product} Web Document"), kXP, kRegOpAnyHive, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}", L"URL Protocol", REG_SZ, RegOpText(L""), kXP,
     kRegOpAnyHive, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}\\DefaultIcon", nullptr, REG_SZ,
     RegOpText(L"{InstallFolder}\\Launcher.exe,0"), kXP, kRegOpAnyHive, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\command", nullptr, REG_SZ,
     RegOpText(L"\"{InstallFolder}\\Launcher.exe\" -noautoupdate -- \"%1\""), kXP, kRegOpAnyHive, 0, 2,
     0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec", nullptr, kRegOpDeleteKey,
     kRegOpNoData, kXP, kRegOpLocalMachine, 0, 0, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec", nullptr, REG_SZ, RegOpText(L""),
     kXP, kRegOpCurrentUser, 0, 2, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec\\Application", nullptr, REG_SZ,
     RegOpText(L""), kXP, kRegOpCurrentUser, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec\\Topic", nullptr, REG_SZ,
     RegOpText(L""), kXP, kRegOpCurrentUser, 0, 1, 0},
};

// Applied once per protocol name, with clean level 0 throughout, so no log may remove these shared
// classes. The last row drops the user's earlier UserChoice.
const RegOp kProtocolRegOps[9] = {
    {L"Software\\Classes\\{Protocol}", L"EditFlags", REG_DWORD, RegOpDword(2), kXP, kRegOpAnyHive, 0,
     0, 0},
    {L"Software\\Classes\\{Protocol}", L"URL Protocol", REG_SZ, RegOpText(L""), kXP, kRegOpAnyHive, 0,
     0, 0},
    {L"Software\\Classes\\{Protocol}\\DefaultIcon", nullptr, REG_SZ,
     RegOpText(L"{InstallFolder}\\Launcher.exe,0"), kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\command", nullptr, REG_SZ,
     RegOpText(L"\"{InstallFolder}\\launcher.exe\" -noautoupdate -- \"%1\""), kXP, kRegOpAnyHive, 0, 0,
     0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec", nullptr, kRegOpDeleteKey, kRegOpNoData,
     kXP, kRegOpLocalMachine, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec", nullptr, REG_SZ, RegOpText(L""), kXP,
     kRegOpCurrentUser, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec\\Application", nullptr, REG_SZ,
     RegOpText(L""), kXP, kRegOpCurrentUser, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec\\Topic", nullptr, REG_SZ, RegOpText(L""),
     kXP, kRegOpCurrentUser, 0, 0, 0},
    {L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\{Protocol}\\UserChoice",
     L"Progid", kRegOpDeleteValue, kRegOpNoData, kVista, kRegOpCurrentUser, 0, 0, 0},
};

// Points the extension at the {Product}{Stream} ProgID and, from kVista on, deletes the user's own
// choice for it.
const RegOp kExtensionRegOps[2] = {
    {L"Software\\Classes\\{Extension}", nullptr, REG_SZ, RegOpText(L"{Product}{Stream}"), kXP,
     kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\{Extension}\\UserChoice",
     L"Progid", kRegOpDeleteValue, kRegOpNoData, kVista, kRegOpCurrentUser, 0, 0, 0},
};

// Writes the ProgID name as the default value, in whichever hive the row is applied for.
const RegOp kStartMenuInternetRegOp[1] = {
    {L"Software\\Clients\\StartMenuInternet", nullptr, REG_SZ, RegOpText(L"{Product}{Stream}"), kXP,
     kRegOpAnyHive, 0, 0, 0},
};
