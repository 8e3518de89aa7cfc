#ifndef LEGACY_INSTALLER_FAKE_INTERNET_CLOSES_H_
#define LEGACY_INSTALLER_FAKE_INTERNET_CLOSES_H_

#include <windows.h>

#include <wininet.h>

#include <vector>

#include "legacy_installer/internet_functions.h"

namespace brenlo {

// Stands in a table of WinINet functions while it lives and records each InternetCloseHandle: the
// handle and the thread that closes it, in the order the closes began, and how many ran at once. A
// close the test holds waits until released, at the latest a hang limit after the fake was made,
// as one does that first reads the rest of a body that the server keeps sending (Wine's WinINet,
// for a body of known length); then it is passed on to the table's own. The handles opened through
// the table meanwhile are recorded, each with the handle it was made from and its session.
//
// One at a time. What it records is static, as the closer calls plain functions and its threads
// may outlive a test that failed.
class FakeInternetCloses {
 public:
  struct Close {
    HINTERNET handle;
    DWORD thread;
  };

  static constexpr DWORD kHangLimitMs = 60000;

  explicit FakeInternetCloses(InternetFunctions* table);
  // Releases the closes and waits for the closing threads to leave before it gives the table its
  // own functions back.
  ~FakeInternetCloses();
  FakeInternetCloses(const FakeInternetCloses&) = delete;
  FakeInternetCloses& operator=(const FakeInternetCloses&) = delete;

  void Hold(HINTERNET handle);
  void HoldAll();
  void Release();
  // The hang limit released the closes.
  bool timed_out() const;

  // Every close begun so far, in the order they began.
  std::vector<Close> closes() const;
  // The most closes under way at once.
  int most_pending() const;
  // Two closes of handles of one session were under way at once.
  bool overlapped() const;

  // The sessions, connections and requests opened, in order; the one each was made from (null for
  // a session) and its session.
  std::vector<HINTERNET> opened() const;
  HINTERNET ParentOf(HINTERNET handle) const;
  HINTERNET SessionOf(HINTERNET handle) const;

  // Until |count| closes have begun, or ended; false past the hang limit.
  bool WaitBegun(size_t count) const;
  bool WaitEnded(size_t count) const;

  // Until the closing threads of earlier tests have left; false past the hang limit.
  static bool WaitNoClosingThread();

 private:
  struct Record;
  class Locked;

  static Record& record();
  template <typename Condition>
  static bool WaitFor(Condition done);
  static void Opened(HINTERNET handle, HINTERNET parent);

  static HINTERNET WINAPI Open(const wchar_t* agent, DWORD type, const wchar_t* proxy,
                               const wchar_t* bypass, DWORD flags);
  static HINTERNET WINAPI Connect(HINTERNET session, const wchar_t* server, INTERNET_PORT port,
                                  const wchar_t* user, const wchar_t* password, DWORD service,
                                  DWORD flags, DWORD_PTR context);
  static HINTERNET WINAPI OpenRequest(HINTERNET connection, const wchar_t* verb,
                                      const wchar_t* path, const wchar_t* version,
                                      const wchar_t* referrer, const wchar_t** accept, DWORD flags,
                                      DWORD_PTR context);
  static BOOL WINAPI HeldClose(HINTERNET handle);
  static void CALLBACK HangLimitReached(void*, BOOLEAN);

  InternetFunctions* const table_;
  const InternetFunctions own_;
  HANDLE timer_ = nullptr;
};

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_FAKE_INTERNET_CLOSES_H_
