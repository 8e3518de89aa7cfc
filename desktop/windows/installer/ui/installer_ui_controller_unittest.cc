#include "desktop/windows/installer/ui/installer_ui_controller.h"
#include "gtest/gtest.h"
TEST(InstallerUIControllerPlaceholder, Builds) {}
