#include "legacy_installer/internet_handle_closer.h"

namespace brenlo {

namespace {

struct HandlesToClose {
  InternetFunctions* internet;
  HINTERNET handles[3];
  // This module, held until the closing thread has left its code.
  HMODULE module;
};

void CloseAll(const HandlesToClose& work) {
  for (HINTERNET handle : work.handles) {
    if (handle) work.internet->internet_close_handle(handle);
  }
}

DWORD WINAPI CloseThread(void* parameter) {
  auto* work = static_cast<HandlesToClose*>(parameter);
  CloseAll(*work);
  const HMODULE module = work->module;
  delete work;
  ::FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

void CloseInternetHandlesAside(InternetFunctions* internet, HINTERNET request,
                               HINTERNET connection, HINTERNET session) {
  if (!internet || (!request && !connection && !session)) return;
  auto* work = new HandlesToClose{internet, {request, connection, session}, nullptr};
  // A handle passes its callback on to the handles made from it: each one is silenced.
  for (HINTERNET handle : work->handles) {
    if (handle) internet->internet_set_status_callback(handle, nullptr);
  }
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<const wchar_t*>(&CloseThread), &work->module)) {
    HANDLE thread = ::CreateThread(nullptr, 0, &CloseThread, work, 0, nullptr);
    if (thread) {
      ::CloseHandle(thread);
      return;
    }
    ::FreeLibrary(work->module);
  }
  CloseAll(*work);
  delete work;
}

}  // namespace brenlo
