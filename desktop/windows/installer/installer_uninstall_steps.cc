// The last steps of an uninstallation. Their bodies come with the uninstall clean-up; until then
// the first moves on to the next step and the last ends the uninstallation with success.

#include "desktop/windows/installer/installer.h"

void Installer::FinalizeUninstallation() {
  ScheduleNextStep();
}

void Installer::CleanUpAfterUninstall() {
  InstallationSucceeded();
}
