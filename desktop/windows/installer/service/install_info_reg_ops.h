#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_REG_OPS_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_REG_OPS_H_

#include "desktop/windows/installer/service/reg_op.h"

// The registrations that InstallInfo applies: the browser's ProgID class, one URL protocol, one file
// extension and the Start menu's browser client.
extern const RegOp kProgIdRegOps[8];
extern const RegOp kProtocolRegOps[9];
extern const RegOp kExtensionRegOps[2];
extern const RegOp kStartMenuInternetRegOp[1];

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_INFO_REG_OPS_H_
