/*
 * Replaces four entries of a WinINet function table with static wrappers. The opening wrappers
 * record each new handle's parent and session. The close wrapper records the close, can block on a
 * shared release event, and then calls the real close. All state sits in one never-destroyed
 * Record behind one critical section. The record is static because the wrappers are plain
 * functions and closing threads may outlive the fake. Tests wait on the auto-reset changed event
 * through WaitFor, and a one-shot timer releases every held close after kHangLimitMs.
 */
#include "legacy_installer/fake_internet_closes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "legacy_installer/internet_handle_closer.h"

namespace brenlo {

struct FakeInternetCloses::Record {
  Record() {
    ::InitializeCriticalSection(&lock);
    // Manual reset: a single SetEvent frees every held close, and the event stays signalled until
    // the next fake's constructor resets it.
    release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Auto reset: each signal wakes one waiter, which rechecks its condition under the lock.
    changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }

  CRITICAL_SECTION lock;
  HANDLE release;
  HANDLE changed;
  // The table's own functions, which the calls are passed on to.
  InternetFunctions own = {};
  std::set<HINTERNET> held;
  bool hold_all = false;
  bool timed_out = false;
  std::map<HINTERNET, HINTERNET> parent_of;
  std::map<HINTERNET, HINTERNET> session_of;
  std::vector<HINTERNET> opened;
  std::vector<Close> closes;
  // Per session, its closes under way.
  std::map<HINTERNET, int> closing;
  // Closes begun but not yet returned; most_pending keeps its peak.
  int pending = 0;
  int most_pending = 0;
  // Closes whose real close has returned; WaitEnded compares against it.
  size_t ended = 0;
  bool overlapped = false;
};

// Every instance locks the one static record, so Locked needs no state of its own.
class FakeInternetCloses::Locked {
 public:
  Locked() { ::EnterCriticalSection(&record().lock); }
  ~Locked() { ::LeaveCriticalSection(&record().lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

FakeInternetCloses::Record& FakeInternetCloses::record() {
  // Never destroyed: a closing thread may still be inside a close at the process's end.
  static Record* const record = new Record;
  return *record;
}

// Copies the table's own functions before overwriting them. It then clears what earlier fakes
// recorded and resets release, so an earlier Release does not free this test's holds. The timer
// fires once after kHangLimitMs.
FakeInternetCloses::FakeInternetCloses(InternetFunctions* table) : table_(table), own_(*table) {
  Record& r = record();
  {
    Locked lock;
    r.own = own_;
    r.held.clear();
    r.hold_all = false;
    r.timed_out = false;
    r.parent_of.clear();
    r.session_of.clear();
    r.opened.clear();
    r.closes.clear();
    r.closing.clear();
    r.pending = 0;
    r.most_pending = 0;
    r.ended = 0;
    r.overlapped = false;
  }
  ::ResetEvent(r.release);
  table_->internet_open = &Open;
  table_->internet_connect = &Connect;
  table_->http_open_request = &OpenRequest;
  table_->internet_close_handle = &HeldClose;
  ::CreateTimerQueueTimer(&timer_, nullptr, &HangLimitReached, nullptr, kHangLimitMs, 0,
                          WT_EXECUTEONLYONCE);
}

// Releases first, because a held close would otherwise keep its thread inside the fake. Passing
// INVALID_HANDLE_VALUE to DeleteTimerQueueTimer waits until a running HangLimitReached callback
// has finished. Only the four replaced entries are restored.
FakeInternetCloses::~FakeInternetCloses() {
  Release();
  EXPECT_TRUE(WaitNoClosingThread()) << "a closing thread is still inside the fake";
  ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
  table_->internet_open = own_.internet_open;
  table_->internet_connect = own_.internet_connect;
  table_->http_open_request = own_.http_open_request;
  table_->internet_close_handle = own_.internet_close_handle;
}

void FakeInternetCloses::Hold(HINTERNET handle) {
  Locked lock;
  record().held.insert(handle);
}

void FakeInternetCloses::HoldAll() {
  Locked lock;
  record().hold_all = true;
}

// Because the event stays set, any close that begins after this call does not wait at all.
void FakeInternetCloses::Release() { ::SetEvent(record().release); }

bool FakeInternetCloses::timed_out() const {
  Locked lock;
  return record().timed_out;
}

std::vector<FakeInternetCloses::Close> FakeInternetCloses::closes() const {
  Locked lock;
  return record().closes;
}

int FakeInternetCloses::most_pending() const {
  Locked lock;
  return record().most_pending;
}

bool FakeInternetCloses::overlapped() const {
  Locked lock;
  return record().overlapped;
}

std::vector<HINTERNET> FakeInternetCloses::opened() const {
  Locked lock;
  return record().opened;
}

HINTERNET FakeInternetCloses::ParentOf(HINTERNET handle) const {
  Locked lock;
  const auto it = record().parent_of.find(handle);
  return it == record().parent_of.end() ? nullptr : it->second;
}

HINTERNET FakeInternetCloses::SessionOf(HINTERNET handle) const {
  Locked lock;
  const auto it = record().session_of.find(handle);
  return it == record().session_of.end() ? nullptr : it->second;
}

bool FakeInternetCloses::WaitBegun(size_t count) const {
  return WaitFor([count] { return record().closes.size() >= count; });
}

bool FakeInternetCloses::WaitEnded(size_t count) const {
  return WaitFor([count] { return record().ended >= count; });
}

// Polls the closer's thread count every millisecond. The unsigned tick difference stays correct
// across a GetTickCount wraparound.
bool FakeInternetCloses::WaitNoClosingThread() {
  const DWORD start = ::GetTickCount();
  while (ClosingThreadsForTesting() != 0) {
    if (::GetTickCount() - start >= kHangLimitMs) return false;
    ::Sleep(1);
  }
  return true;
}

template <typename Condition>
bool FakeInternetCloses::WaitFor(Condition done) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    {
      Locked lock;
      if (done()) return true;
    }
    const DWORD waited = ::GetTickCount() - start;
    if (waited >= kHangLimitMs ||
        ::WaitForSingleObject(record().changed, kHangLimitMs - waited) != WAIT_OBJECT_0) {
      return false;
    }
  }
}

// Failed opens return null and are not recorded. A handle whose parent has no session, as for a
// session (parent null), becomes its own session. For example, a session S maps to S, a connection
// C made from S maps to S, and a request made from C takes session_of[C], which is S.
void FakeInternetCloses::Opened(HINTERNET handle, HINTERNET parent) {
  if (!handle) return;
  Record& r = record();
  Locked lock;
  r.parent_of[handle] = parent;
  const auto it = r.session_of.find(parent);
  r.session_of[handle] = it == r.session_of.end() ? handle : it->second;
  r.opened.push_back(handle);
}

HINTERNET WINAPI FakeInternetCloses::Open(const wchar_t* agent, DWORD type, const wchar_t* proxy,
                                          const wchar_t* bypass, DWORD flags) {
  // Static wrappers cannot reach the instance, so the real function comes from the record's copy.
  HINTERNET session = record().own.internet_open(agent, type, proxy, bypass, flags);
  Opened(session, nullptr);
  return session;
}

HINTERNET WINAPI FakeInternetCloses::Connect(HINTERNET session, const wchar_t* server,
                                             INTERNET_PORT port, const wchar_t* user,
                                             const wchar_t* password, DWORD service, DWORD flags,
                                             DWORD_PTR context) {
  HINTERNET connection = record().own.internet_connect(session, server, port, user, password,
                                                       service, flags, context);
  Opened(connection, session);
  return connection;
}

HINTERNET WINAPI FakeInternetCloses::OpenRequest(HINTERNET connection, const wchar_t* verb,
                                                 const wchar_t* path, const wchar_t* version,
                                                 const wchar_t* referrer, const wchar_t** accept,
                                                 DWORD flags, DWORD_PTR context) {
  HINTERNET request = record().own.http_open_request(connection, verb, path, version, referrer,
                                                     accept, flags, context);
  Opened(request, connection);
  return request;
}

// The close is recorded before any hold, so WaitBegun counts a close that is still blocked. A
// handle that was never recorded has no session and is left out of the overlap check.
BOOL WINAPI FakeInternetCloses::HeldClose(HINTERNET handle) {
  Record& r = record();
  HINTERNET session = nullptr;
  bool held;
  {
    Locked lock;
    r.closes.push_back({handle, ::GetCurrentThreadId()});
    r.most_pending = std::max(r.most_pending, ++r.pending);
    const auto it = r.session_of.find(handle);
    if (it != r.session_of.end()) session = it->second;
    if (session && r.closing[session]++ > 0) r.overlapped = true;
    held = r.hold_all || r.held.count(handle) != 0;
  }
  ::SetEvent(r.changed);
  if (held) ::WaitForSingleObject(r.release, INFINITE);
  // Runs only after the hold ends; its result is passed back unchanged.
  const BOOL closed = r.own.internet_close_handle(handle);
  {
    Locked lock;
    --r.pending;
    ++r.ended;
    if (session) --r.closing[session];
  }
  ::SetEvent(r.changed);
  return closed;
}

// Marks the timeout and then frees every held close, so a test that never releases cannot hang.
void CALLBACK FakeInternetCloses::HangLimitReached(void*, BOOLEAN) {
  {
    Locked lock;
    record().timed_out = true;
  }
  ::SetEvent(record().release);
}

}  // namespace brenlo
