#include "desktop/windows/installer/service/system_utils.h"

#include "desktop/windows/installer/service/branding_config.h"

std::string GetBrowserExeName() { return BrandingConfig::GetFileNameBase() + ".exe"; }
