// The legacy installer library: the host program loads it and calls RunInstaller once.

#include "legacy_installer/legacy_installer.h"

extern "C" __declspec(dllexport) bool RunInstaller() {
  return brenlo::RunLegacyInstaller(brenlo::GetBuildSettings());
}
