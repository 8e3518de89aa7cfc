#include "legacy_installer/internet_handle_closer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace brenlo {
namespace {

constexpr DWORD kHangLimitMs = 60000;

HINTERNET Handle(UINT_PTR n) { return reinterpret_cast<HINTERNET>(0x7f000000 + n); }

// A WinINet table whose handles are made-up values. Closing one records it and the thread that
// closes it; a handle that the test holds is closed only once released (at the latest after the
// hang limit), as one whose request reads the rest of an endless body.
class FakeCloses {
 public:
  struct Close {
    HINTERNET handle;
    DWORD thread;
  };

  FakeCloses() {
    ::InitializeCriticalSection(&lock_);
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    changed_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    table_.internet_set_status_callback = &SetCallback;
    table_.internet_close_handle = &CloseFake;
    held_.clear();
    closes_.clear();
    ended_ = 0;
    pending_ = 0;
    most_pending_ = 0;
  }
  ~FakeCloses() {
    Release();
    // No closing thread may still be inside this table's functions.
    EXPECT_TRUE(WaitNoClosingThread());
    ::CloseHandle(release_);
    ::CloseHandle(changed_);
    ::DeleteCriticalSection(&lock_);
  }

  InternetFunctions* table() { return &table_; }
  void Hold(HINTERNET handle) {
    Lock lock;
    held_.insert(handle);
  }
  void Release() { ::SetEvent(release_); }

  // Every close begun so far, in the order they began.
  std::vector<Close> closes() const {
    Lock lock;
    return closes_;
  }
  // The most closes under way at once.
  int most_pending() const {
    Lock lock;
    return most_pending_;
  }
  // Until |count| closes have begun, or ended; false past the hang limit.
  bool WaitBegun(size_t count) const {
    return WaitFor([count] { return closes_.size() >= count; });
  }
  bool WaitEnded(size_t count) const {
    return WaitFor([count] { return ended_ >= count; });
  }

  // Until the closing threads of earlier tests have left; false past the hang limit.
  static bool WaitNoClosingThread() {
    const DWORD start = ::GetTickCount();
    while (ClosingThreadsForTesting() != 0) {
      if (::GetTickCount() - start >= kHangLimitMs) return false;
      ::Sleep(1);
    }
    return true;
  }

 private:
  struct Lock {
    Lock() { ::EnterCriticalSection(&lock_); }
    ~Lock() { ::LeaveCriticalSection(&lock_); }
  };

  template <typename Condition>
  static bool WaitFor(Condition done) {
    const DWORD start = ::GetTickCount();
    for (;;) {
      {
        Lock lock;
        if (done()) return true;
      }
      const DWORD waited = ::GetTickCount() - start;
      if (waited >= kHangLimitMs ||
          ::WaitForSingleObject(changed_, kHangLimitMs - waited) != WAIT_OBJECT_0) {
        return false;
      }
    }
  }

  static INTERNET_STATUS_CALLBACK WINAPI SetCallback(HINTERNET, INTERNET_STATUS_CALLBACK) {
    return nullptr;
  }
  static BOOL WINAPI CloseFake(HINTERNET handle) {
    bool held;
    {
      Lock lock;
      closes_.push_back({handle, ::GetCurrentThreadId()});
      most_pending_ = std::max(most_pending_, ++pending_);
      held = held_.count(handle) != 0;
    }
    ::SetEvent(changed_);
    if (held) ::WaitForSingleObject(release_, kHangLimitMs);
    {
      Lock lock;
      --pending_;
      ++ended_;
    }
    ::SetEvent(changed_);
    return TRUE;
  }

  // Static: the closer calls plain functions, and its threads may outlive a test that failed.
  static inline InternetFunctions table_ = {};
  static inline CRITICAL_SECTION lock_;
  static inline HANDLE release_ = nullptr;
  static inline HANDLE changed_ = nullptr;
  static inline std::set<HINTERNET> held_;
  static inline std::vector<Close> closes_;
  static inline size_t ended_ = 0;
  static inline int pending_ = 0;
  static inline int most_pending_ = 0;
};

// No closing thread can be started while it lives.
class NoNewThreads {
 public:
  NoNewThreads() { SetClosingThreadCreatorForTesting(&Fail); }
  ~NoNewThreads() { SetClosingThreadCreatorForTesting(nullptr); }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  static HANDLE WINAPI Fail(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD,
                            DWORD*) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
};

std::vector<HINTERNET> HandlesOf(const std::vector<FakeCloses::Close>& closes,
                                 const std::set<HINTERNET>& of) {
  std::vector<HINTERNET> handles;
  for (const FakeCloses::Close& close : closes)
    if (of.count(close.handle)) handles.push_back(close.handle);
  return handles;
}

class InternetHandleCloserTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FakeCloses::WaitNoClosingThread()); }

  FakeCloses fake_;
  // Stand for the sessions the handles belong to.
  const int owners_[6] = {};
};

TEST_F(InternetHandleCloserTest, WithoutAnyClosingThreadTheCallerClosesThemInOrder) {
  NoNewThreads no_threads;
  CloseInternetHandlesAside(fake_.table(), &owners_[0], Handle(1), Handle(2), Handle(3));
  const std::vector<FakeCloses::Close> closes = fake_.closes();
  ASSERT_EQ(3u, closes.size()) << "the handles were left unclosed";
  for (size_t i = 0; i < closes.size(); ++i) {
    EXPECT_EQ(Handle(i + 1), closes[i].handle);
    EXPECT_EQ(::GetCurrentThreadId(), closes[i].thread);
  }
  EXPECT_EQ(0, ClosingThreadsForTesting());
}

// A closing thread runs, held on a handle whose body keeps coming, and no other can be started:
// the calling thread leaves further handles, of that session and of others, to the running thread
// instead of closing them itself (and perhaps being held on another session's endless body).
TEST_F(InternetHandleCloserTest, WhileAClosingThreadRunsTheCallerLeavesTheHandlesToIt) {
  fake_.Hold(Handle(1));
  CloseInternetHandlesAside(fake_.table(), &owners_[0], Handle(1), nullptr, nullptr);
  ASSERT_TRUE(fake_.WaitBegun(1));
  {
    NoNewThreads no_threads;
    CloseInternetHandlesAside(fake_.table(), &owners_[1], Handle(2), Handle(3), Handle(4));
    CloseInternetHandlesAside(fake_.table(), &owners_[0], nullptr, Handle(5), Handle(6));
  }
  EXPECT_EQ(1u, fake_.closes().size()) << "the calling thread closed handles itself";
  fake_.Release();
  ASSERT_TRUE(fake_.WaitEnded(6)) << "handles left in the queue";
  const std::vector<FakeCloses::Close> closes = fake_.closes();
  for (const FakeCloses::Close& close : closes) {
    EXPECT_NE(::GetCurrentThreadId(), close.thread) << close.handle;
    EXPECT_EQ(closes[0].thread, close.thread) << close.handle;
  }
  EXPECT_EQ((std::vector<HINTERNET>{Handle(1), Handle(5), Handle(6)}),
            HandlesOf(closes, {Handle(1), Handle(5), Handle(6)}));
  EXPECT_EQ((std::vector<HINTERNET>{Handle(2), Handle(3), Handle(4)}),
            HandlesOf(closes, {Handle(2), Handle(3), Handle(4)}));
}

// More sessions whose requests are held than there are closing threads: the calls return at once,
// at most four closes run at once, the rest wait, and each session's handles are closed one after
// the other once released, the session last.
TEST_F(InternetHandleCloserTest, AtMostFourClosingThreadsAndTheRestWait) {
  for (UINT_PTR session = 0; session < 6; ++session) {
    fake_.Hold(Handle(session * 10 + 1));
    CloseInternetHandlesAside(fake_.table(), &owners_[session], Handle(session * 10 + 1),
                              Handle(session * 10 + 2), Handle(session * 10 + 3));
  }
  ASSERT_TRUE(fake_.WaitBegun(kMaxClosingThreads));
  EXPECT_EQ(kMaxClosingThreads, ClosingThreadsForTesting());
  fake_.Release();
  ASSERT_TRUE(fake_.WaitEnded(18)) << "handles left in the queue";
  EXPECT_EQ(kMaxClosingThreads, fake_.most_pending());
  const std::vector<FakeCloses::Close> closes = fake_.closes();
  for (UINT_PTR session = 0; session < 6; ++session) {
    const std::vector<HINTERNET> in_order = {Handle(session * 10 + 1), Handle(session * 10 + 2),
                                             Handle(session * 10 + 3)};
    const std::set<HINTERNET> of_session(in_order.begin(), in_order.end());
    EXPECT_EQ(in_order, HandlesOf(closes, of_session)) << session;
  }
  for (const FakeCloses::Close& close : closes)
    EXPECT_NE(::GetCurrentThreadId(), close.thread) << close.handle;
}

}  // namespace
}  // namespace brenlo
