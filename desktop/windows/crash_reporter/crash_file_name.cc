/*
 * Builds crash file names from the lower-case product name, this process's id and a crash number;
 * for example, number 3 with ".dmp" ends in "-3.dmp".
 */
#include "desktop/windows/crash_reporter/crash_file_name.h"

#include <windows.h>

#include "base/strings/stringprintf.h"
#include "base/strings/string_util.h"
#include "desktop/windows/installer/service/branding_config.h"

namespace crash_reporter {

std::string GetCrashFileName(unsigned long crash_number, const char* extension) {
  return base::StringPrintf("%s-crashlog-%u-%lu%s",
                            base::ToLowerASCII(BrandingConfig::GetProductName()).c_str(),
                            static_cast<unsigned>(::GetCurrentProcessId()), crash_number, extension);
}

}  // namespace crash_reporter
