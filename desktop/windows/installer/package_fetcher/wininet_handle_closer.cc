#include "desktop/windows/installer/package_fetcher/wininet_handle_closer.h"

#include "base/logging.h"

namespace {

struct HandlesToClose {
  HINTERNET request;
  HINTERNET connection;
  // This module, held until the closing thread has left its code (the status callback too).
  HMODULE module;
};

void CloseBoth(const HandlesToClose& work) {
  const WininetFunctions* wininet = WininetFunctions::Get();
  if (work.request) wininet->internet_close_handle(work.request);
  if (work.connection) wininet->internet_close_handle(work.connection);
}

DWORD WINAPI CloseThread(void* parameter) {
  auto* work = static_cast<HandlesToClose*>(parameter);
  CloseBoth(*work);
  const HMODULE module = work->module;
  delete work;
  ::FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

void CloseWininetHandlesAside(HINTERNET request, HINTERNET connection) {
  if (!request && !connection) return;
  auto* work = new HandlesToClose{request, connection, nullptr};
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<const wchar_t*>(&CloseThread), &work->module)) {
    HANDLE thread = ::CreateThread(nullptr, 0, &CloseThread, work, 0, nullptr);
    if (thread) {
      ::CloseHandle(thread);
      return;
    }
    ::FreeLibrary(work->module);
  }
  PLOG(WARNING) << "Closing the WinINet handles on this thread";
  CloseBoth(*work);
  delete work;
}
