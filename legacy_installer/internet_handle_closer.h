#ifndef LEGACY_INSTALLER_INTERNET_HANDLE_CLOSER_H_
#define LEGACY_INSTALLER_INTERNET_HANDLE_CLOSER_H_

#include <windows.h>

#include <wininet.h>

#include "legacy_installer/internet_functions.h"

namespace brenlo {

// Closes a request, its connection and its session (each may be null), in that order, on a thread
// of its own, and returns at once; on the calling thread only when no thread can be started. No
// status callback reaches the caller from here on. Closing a request whose body was not read to its
// end may first read the rest of that body for as long as the server keeps sending it (Wine's
// WinINet does so for a body of known length), which must hold neither the dialog nor the end of
// the run: the process's end closes the connection.
void CloseInternetHandlesAside(InternetFunctions* internet, HINTERNET request,
                               HINTERNET connection, HINTERNET session);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_INTERNET_HANDLE_CLOSER_H_
