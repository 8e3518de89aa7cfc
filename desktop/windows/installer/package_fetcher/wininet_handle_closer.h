#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_HANDLE_CLOSER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_HANDLE_CLOSER_H_

#include "desktop/windows/installer/package_fetcher/wininet_functions.h"

// Closes a request and then its connection (either may be null) on a thread of its own and returns
// at once; on the calling thread only when no thread can be started. Closing a request whose body
// was not read to its end may first read the rest of that body for as long as the server keeps
// sending it (Wine's WinINet does so for a body of known length): that holds neither the owner
// thread nor the next request. The handles' status callbacks go on as usual.
void CloseWininetHandlesAside(HINTERNET request, HINTERNET connection);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_HANDLE_CLOSER_H_
