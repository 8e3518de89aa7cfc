#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_HANDLE_CLOSER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_HANDLE_CLOSER_H_

#include "desktop/windows/installer/package_fetcher/wininet_functions.h"

// At most this many closing threads run at once; further handles wait for one of them.
inline constexpr int kMaxWininetClosingThreads = 4;

// Closes a request, then its connection, then its session (any may be null), in that order, on a
// closing thread and returns at once; handles of one |owner| (the session they belong to) are closed
// one after the other, in the order given, never two at once. Closing a request whose body was not
// read to its end may first read the rest of that body for as long as the server keeps sending it
// (Wine's WinINet does so for a body of known length): that holds neither the owner thread nor the
// next request. Only when no closing thread runs and none can be started does the calling thread
// close them itself: it then closes whatever is queued until nothing is left, also handles that
// other threads add meanwhile without a closing thread of their own. While a closing thread runs,
// the handles wait for it. The caller gives the handles up: nothing else may close them or use them
// afterwards, since a closed handle's value is soon given to another. The handles' status callbacks
// go on as usual.
void CloseWininetHandlesAside(const void* owner, HINTERNET request, HINTERNET connection,
                              HINTERNET session = nullptr);

// Replaces CreateThread for the closing threads (null: the system's), so that tests can make one
// that cannot be started.
void SetWininetClosingThreadCreatorForTesting(decltype(&::CreateThread) create_thread);
// The closing threads that run now, a caller that stands in for one included.
int WininetClosingThreadsForTesting();

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_HANDLE_CLOSER_H_
