#ifndef LEGACY_INSTALLER_INTERNET_HANDLE_CLOSER_H_
#define LEGACY_INSTALLER_INTERNET_HANDLE_CLOSER_H_

#include <windows.h>

#include <wininet.h>

#include "legacy_installer/internet_functions.h"

namespace brenlo {

// At most this many closing threads run at once; further handles wait for one of them.
constexpr int kMaxClosingThreads = 4;

// Closes a request, then its connection, then its session (each may be null), in that order, on a
// closing thread, and returns at once. The handles of one |owner| (the session they belong to: its
// handle's value, which stands only for who they belong to) are closed one after the other, in the
// order given, never two at once. No status callback reaches the caller from here on. Closing a
// request whose body was not read to its end may first read the rest of that body for as long as
// the server keeps sending it (Wine's WinINet does so for a body of known length), which must hold
// neither the dialog nor the end of the run: the process's end closes the connection. Only when no
// closing thread runs and none can be started does the calling thread close them itself: it then
// closes whatever is queued until nothing is left, also handles that other threads add meanwhile
// without a closing thread of their own. While a closing thread runs, the handles wait for it.
void CloseInternetHandlesAside(InternetFunctions* internet, const void* owner, HINTERNET request,
                               HINTERNET connection, HINTERNET session);

// Replaces CreateThread for the closing threads (null: the system's), so that tests can make one
// that cannot be started.
void SetClosingThreadCreatorForTesting(decltype(&::CreateThread) create_thread);
// The closing threads that run now, a caller that stands in for one included.
int ClosingThreadsForTesting();

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_INTERNET_HANDLE_CLOSER_H_
