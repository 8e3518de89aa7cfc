// The preference, component, protocol and finalisation steps of the installer. Their bodies come
// with the preferences and finalisation work; until then each moves on to the next step, and the
// last step of an installation ends it with success.

#include "desktop/windows/installer/installer.h"

void Installer::WriteInstallerPrefs() {
  ScheduleNextStep();
}

void Installer::PreserveOldStatus() {
  ScheduleNextStep();
}

void Installer::InstallComponents() {
  ScheduleNextStep();
}

void Installer::UninstallComponents() {
  ScheduleNextStep();
}

void Installer::RegisterProtocolHandler() {
  ScheduleNextStep();
}

void Installer::FinalizeInstallation() {
  InstallationSucceeded();
}
