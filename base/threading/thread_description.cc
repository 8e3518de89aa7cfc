/*
 * Looks up SetThreadDescription in kernel32 at run time, once per process, and when it exists
 * gives the calling thread the UTF-8 name converted to UTF-16; otherwise nothing happens.
 */
#include "base/threading/thread_description.h"

#include <windows.h>

#include "base/strings/utf_string_conversions.h"

namespace base {

void SetCurrentThreadDescription(const std::string& name) {
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_thread_description = reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                                               "SetThreadDescription")));
  if (set_thread_description)
    set_thread_description(::GetCurrentThread(), UTF8ToWide(name).c_str());
}

}  // namespace base
