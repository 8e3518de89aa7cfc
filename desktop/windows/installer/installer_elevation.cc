// Elevation, the folder-permission process and the wait for the package. Their bodies come with the
// elevation work; until then no other process is started: elevating and the permission process
// report that they cannot start, and a backend that would wait for the package fails.

#include "base/logging.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_errors.h"

int Installer::RunElevated() {
  LOG(INFO) << "Running the installer elevated.";
  LOG(ERROR) << "This build cannot start an elevated installer";
  return kCannotElevate;
}

int Installer::RunPermissionHelper(const base::FilePath& folder, bool permanent) {
  LOG(ERROR) << "This build cannot start the process that gives write permissions on "
             << folder.value() << (permanent ? " permanently" : " temporarily");
  return kCannotElevate;
}

void Installer::RunPostElevationTasks() {}

void Installer::WaitForPackage(bool post_elevated) {
  post_elevated_ = post_elevated;
  LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                            "This build cannot wait for the package");
}

void Installer::OnPackageReady() {}

void Installer::FinalizeSuccessfulInstallation() {}
