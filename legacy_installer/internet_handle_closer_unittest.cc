#include "legacy_installer/internet_handle_closer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "legacy_installer/fake_internet_closes.h"

namespace brenlo {
namespace {

HINTERNET Handle(UINT_PTR n) { return reinterpret_cast<HINTERNET>(0x7f000000 + n); }

INTERNET_STATUS_CALLBACK WINAPI NoStatusCallback(HINTERNET, INTERNET_STATUS_CALLBACK) {
  return nullptr;
}
BOOL WINAPI CloseMadeUp(HINTERNET) { return TRUE; }
BOOL WINAPI NoOption(HINTERNET, DWORD, void*, DWORD) { return TRUE; }

// A WinINet table whose handles are made-up values. Static: the closing threads may outlive a test
// that failed.
InternetFunctions* MadeUpHandles() {
  static InternetFunctions table = [] {
    InternetFunctions made_up = {};
    made_up.internet_set_status_callback = &NoStatusCallback;
    made_up.internet_close_handle = &CloseMadeUp;
    made_up.internet_set_option = &NoOption;
    return made_up;
  }();
  return &table;
}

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

std::vector<HINTERNET> HandlesOf(const std::vector<FakeInternetCloses::Close>& closes,
                                 const std::set<HINTERNET>& of) {
  std::vector<HINTERNET> handles;
  for (const FakeInternetCloses::Close& close : closes)
    if (of.count(close.handle)) handles.push_back(close.handle);
  return handles;
}

class InternetHandleCloserTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FakeInternetCloses::WaitNoClosingThread()); }

  InternetFunctions* const table_ = MadeUpHandles();
  FakeInternetCloses fake_{table_};
  // Stand for the sessions the handles belong to.
  static constexpr int kSessions = 8;
  const int owners_[kSessions] = {};
};

TEST_F(InternetHandleCloserTest, WithoutAnyClosingThreadTheCallerClosesThemInOrder) {
  NoNewThreads no_threads;
  CloseInternetHandlesAside(table_, &owners_[0], Handle(1), Handle(2), Handle(3));
  const std::vector<FakeInternetCloses::Close> closes = fake_.closes();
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
  CloseInternetHandlesAside(table_, &owners_[0], Handle(1), nullptr, nullptr);
  ASSERT_TRUE(fake_.WaitBegun(1));
  {
    NoNewThreads no_threads;
    CloseInternetHandlesAside(table_, &owners_[1], Handle(2), Handle(3), Handle(4));
    CloseInternetHandlesAside(table_, &owners_[0], nullptr, Handle(5), Handle(6));
  }
  EXPECT_EQ(1u, fake_.closes().size()) << "the calling thread closed handles itself";
  fake_.Release();
  ASSERT_TRUE(fake_.WaitEnded(6)) << "handles left in the queue";
  const std::vector<FakeInternetCloses::Close> closes = fake_.closes();
  for (const FakeInternetCloses::Close& close : closes) {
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
  // The figure the README promises, not the constant: a larger bound must fail here.
  constexpr int kFour = 4;
  for (UINT_PTR session = 0; session < kSessions; ++session) {
    fake_.Hold(Handle(session * 10 + 1));
    CloseInternetHandlesAside(table_, &owners_[session], Handle(session * 10 + 1),
                              Handle(session * 10 + 2), Handle(session * 10 + 3));
  }
  ASSERT_TRUE(fake_.WaitBegun(kFour));
  EXPECT_EQ(kFour, ClosingThreadsForTesting());
  fake_.Release();
  ASSERT_TRUE(fake_.WaitEnded(3 * kSessions)) << "handles left in the queue";
  EXPECT_EQ(kFour, fake_.most_pending());
  const std::vector<FakeInternetCloses::Close> closes = fake_.closes();
  for (UINT_PTR session = 0; session < kSessions; ++session) {
    const std::vector<HINTERNET> in_order = {Handle(session * 10 + 1), Handle(session * 10 + 2),
                                             Handle(session * 10 + 3)};
    const std::set<HINTERNET> of_session(in_order.begin(), in_order.end());
    EXPECT_EQ(in_order, HandlesOf(closes, of_session)) << session;
  }
  for (const FakeInternetCloses::Close& close : closes)
    EXPECT_NE(::GetCurrentThreadId(), close.thread) << close.handle;
}

}  // namespace
}  // namespace brenlo
