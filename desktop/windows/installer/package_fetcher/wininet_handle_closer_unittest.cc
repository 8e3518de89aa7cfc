#include "desktop/windows/installer/package_fetcher/wininet_handle_closer.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "desktop/windows/installer/package_fetcher/wininet_functions.h"
#include "gtest/gtest.h"

namespace {

constexpr std::chrono::minutes kCloseHangLimit(1);

constexpr UINT_PTR kFakeHandleBase = 0x7f000000;
HINTERNET FakeHandle(UINT_PTR n) { return reinterpret_cast<HINTERNET>(kFakeHandleBase + n); }

// Closes of made-up handles, recorded with the thread that closes them; a handle that the test
// holds is closed only once released (at the latest after the hang limit), as a request that reads
// the rest of an endless body. Other handles (of closing threads of earlier tests) go to WinINet.
class FakeHandleCloses {
 public:
  struct Close {
    HINTERNET handle;
    DWORD thread;
  };

  FakeHandleCloses()
      : functions_(const_cast<WininetFunctions*>(WininetFunctions::Get())),
        original_(functions_->internet_close_handle) {
    real_close_ = original_;
    {
      std::lock_guard<std::mutex> lock(mutex());
      held_.clear();
      closes_.clear();
      ended_ = 0;
      released_ = false;
    }
    functions_->internet_close_handle = &CloseFake;
  }
  ~FakeHandleCloses() {
    Release();
    // No closing thread may still be inside CloseFake.
    EXPECT_TRUE(WaitNoClosingThread());
    functions_->internet_close_handle = original_;
  }

  void Hold(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(mutex());
    held_.insert(handle);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex());
    released_ = true;
    changed().notify_all();
  }
  // Every close begun so far, in the order they began.
  std::vector<Close> closes() const {
    std::lock_guard<std::mutex> lock(mutex());
    return closes_;
  }
  // Until |count| closes have begun, or ended; false past the hang limit.
  bool WaitBegun(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex());
    return changed().wait_for(lock, kCloseHangLimit, [count] { return closes_.size() >= count; });
  }
  bool WaitEnded(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex());
    return changed().wait_for(lock, kCloseHangLimit, [count] { return ended_ >= count; });
  }

  // Until the closing threads of earlier tests have left; false past the hang limit.
  static bool WaitNoClosingThread() {
    const auto end = std::chrono::steady_clock::now() + kCloseHangLimit;
    while (WininetClosingThreadsForTesting() != 0) {
      if (std::chrono::steady_clock::now() >= end) return false;
      ::Sleep(1);
    }
    return true;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
  }
  static std::condition_variable& changed() {
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
  }

  static BOOL WINAPI CloseFake(HINTERNET handle) {
    if (reinterpret_cast<UINT_PTR>(handle) < kFakeHandleBase) return real_close_(handle);
    std::unique_lock<std::mutex> lock(mutex());
    closes_.push_back({handle, ::GetCurrentThreadId()});
    changed().notify_all();
    if (held_.count(handle)) changed().wait_for(lock, kCloseHangLimit, [] { return released_; });
    ++ended_;
    changed().notify_all();
    return TRUE;
  }

  WininetFunctions* functions_;
  decltype(&::InternetCloseHandle) original_;
  static inline decltype(&::InternetCloseHandle) real_close_ = nullptr;
  static inline std::set<HINTERNET> held_;
  static inline std::vector<Close> closes_;
  static inline size_t ended_ = 0;
  static inline bool released_ = false;
};

// No closing thread can be started while it lives.
class NoNewClosingThreads {
 public:
  NoNewClosingThreads() { SetWininetClosingThreadCreatorForTesting(&Fail); }
  ~NoNewClosingThreads() { SetWininetClosingThreadCreatorForTesting(nullptr); }
  NoNewClosingThreads(const NoNewClosingThreads&) = delete;
  NoNewClosingThreads& operator=(const NoNewClosingThreads&) = delete;

 private:
  static HANDLE WINAPI Fail(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD,
                            DWORD*) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
};

std::vector<HINTERNET> ClosedAmong(const std::vector<FakeHandleCloses::Close>& closes,
                                   const std::set<HINTERNET>& among) {
  std::vector<HINTERNET> handles;
  for (const FakeHandleCloses::Close& close : closes)
    if (among.count(close.handle)) handles.push_back(close.handle);
  return handles;
}

class WininetHandleCloserTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FakeHandleCloses::WaitNoClosingThread()); }

  FakeHandleCloses closes_;
  // Stand for the sessions the handles belong to.
  static constexpr int kSessions = 8;
  const int owners_[kSessions] = {};
};

TEST_F(WininetHandleCloserTest, WithoutAnyClosingThreadTheCallerClosesThemInOrder) {
  NoNewClosingThreads no_threads;
  CloseWininetHandlesAside(&owners_[0], FakeHandle(1), FakeHandle(2), FakeHandle(3));
  const std::vector<FakeHandleCloses::Close> closes = closes_.closes();
  ASSERT_EQ(closes.size(), 3u) << "the handles were left unclosed";
  for (size_t i = 0; i < closes.size(); ++i) {
    EXPECT_EQ(closes[i].handle, FakeHandle(i + 1));
    EXPECT_EQ(closes[i].thread, ::GetCurrentThreadId());
  }
  EXPECT_EQ(WininetClosingThreadsForTesting(), 0);
}

// A closing thread runs, held on a handle whose body keeps coming, and no other can be started:
// the calling thread leaves further handles, of that session and of others, to the running thread
// instead of closing them itself (and perhaps being held on another session's endless body).
TEST_F(WininetHandleCloserTest, WhileAClosingThreadRunsTheCallerLeavesTheHandlesToIt) {
  closes_.Hold(FakeHandle(1));
  CloseWininetHandlesAside(&owners_[0], FakeHandle(1), nullptr);
  ASSERT_TRUE(closes_.WaitBegun(1));
  {
    NoNewClosingThreads no_threads;
    CloseWininetHandlesAside(&owners_[1], FakeHandle(2), FakeHandle(3), FakeHandle(4));
    CloseWininetHandlesAside(&owners_[0], nullptr, FakeHandle(5), FakeHandle(6));
  }
  EXPECT_EQ(closes_.closes().size(), 1u) << "the calling thread closed handles itself";
  closes_.Release();
  ASSERT_TRUE(closes_.WaitEnded(6)) << "handles left in the queue";
  const std::vector<FakeHandleCloses::Close> closes = closes_.closes();
  for (const FakeHandleCloses::Close& close : closes) {
    EXPECT_NE(close.thread, ::GetCurrentThreadId()) << close.handle;
    EXPECT_EQ(close.thread, closes[0].thread) << close.handle;
  }
  EXPECT_EQ(ClosedAmong(closes, {FakeHandle(1), FakeHandle(5), FakeHandle(6)}),
            (std::vector<HINTERNET>{FakeHandle(1), FakeHandle(5), FakeHandle(6)}));
  EXPECT_EQ(ClosedAmong(closes, {FakeHandle(2), FakeHandle(3), FakeHandle(4)}),
            (std::vector<HINTERNET>{FakeHandle(2), FakeHandle(3), FakeHandle(4)}));
}

// More sessions whose requests are held than there are closing threads: at most four run at once,
// the rest wait, and all are closed once released.
TEST_F(WininetHandleCloserTest, AtMostFourClosingThreadsAndTheRestWait) {
  // The figure the README promises, not the constant: a larger bound must fail here.
  constexpr size_t kFour = 4;
  for (UINT_PTR session = 0; session < kSessions; ++session) {
    closes_.Hold(FakeHandle(session * 10 + 1));
    CloseWininetHandlesAside(&owners_[session], FakeHandle(session * 10 + 1),
                             FakeHandle(session * 10 + 2));
  }
  EXPECT_EQ(static_cast<size_t>(WininetClosingThreadsForTesting()), kFour);
  ASSERT_TRUE(closes_.WaitBegun(kFour));
  // Each running thread is held on its session's request.
  EXPECT_EQ(closes_.closes().size(), kFour);
  closes_.Release();
  EXPECT_TRUE(closes_.WaitEnded(2 * kSessions)) << "handles left in the queue";
}

// Handles given without an owner are closed too, one set after the other.
TEST_F(WininetHandleCloserTest, HandlesWithoutAnOwnerAreClosed) {
  CloseWininetHandlesAside(nullptr, FakeHandle(1), FakeHandle(2));
  ASSERT_TRUE(closes_.WaitEnded(2));
  CloseWininetHandlesAside(nullptr, FakeHandle(3), nullptr);
  EXPECT_TRUE(closes_.WaitEnded(3)) << "handles without an owner left in the queue";
  EXPECT_TRUE(FakeHandleCloses::WaitNoClosingThread());
}

}  // namespace
