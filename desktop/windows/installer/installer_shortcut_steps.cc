// The shortcut steps of the installer. Their bodies come with the shortcut work; until then each
// moves on to the next step without touching a shortcut.

#include "desktop/windows/installer/installer.h"

void Installer::InstallShortcuts() {
  ScheduleNextStep();
}

void Installer::UpdateShortcuts() {
  ScheduleNextStep();
}

void Installer::RemoveShortcuts() {
  ScheduleNextStep();
}
