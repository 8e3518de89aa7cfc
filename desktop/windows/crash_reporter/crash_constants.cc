/*
 * Formats the per-process kernel object names that the reporter and its clients must agree on: a
 * base text followed by the decimal pid.
 */
#include "desktop/windows/crash_reporter/crash_constants.h"

#include <cwchar>

namespace crash_reporter {

bool FormatKernelObjectName(const wchar_t* base_name, unsigned pid, std::wstring* name) {
  wchar_t buffer[kKernelObjectNameLength];
  const int length = std::swprintf(buffer, kKernelObjectNameLength, L"%ls%u", base_name, pid);
  // A negative result means swprintf truncated or failed, so no partial name is returned.
  if (length < 0 || static_cast<size_t>(length) >= kKernelObjectNameLength) return false;
  name->assign(buffer, length);
  return true;
}

}  // namespace crash_reporter
