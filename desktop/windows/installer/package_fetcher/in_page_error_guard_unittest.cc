#include "desktop/windows/installer/package_fetcher/in_page_error_guard.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

// A real in-page error needs a failing disk under a mapped file; the tests raise the exception that
// Windows raises then, with the same information words (read or write, address, NTSTATUS).

namespace {

constexpr NTSTATUS kDeviceError = static_cast<NTSTATUS>(0xC0000185);  // STATUS_IO_DEVICE_ERROR

struct Raise {
  DWORD code;
  const void* address;
  int returned_after_raise = 0;
};

void RaiseAt(void* context) {
  auto* raise = static_cast<Raise*>(context);
  const ULONG_PTR information[3] = {0, reinterpret_cast<ULONG_PTR>(raise->address),
                                    static_cast<ULONG_PTR>(kDeviceError)};
  ::RaiseException(raise->code, 0, 3, information);
  ++raise->returned_after_raise;
}

// Stands last in the handler chain and resumes after RaiseException: shows that an exception the
// guard does not own went on to the next handler.
struct PassedOn {
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionFlags & EXCEPTION_NONCONTINUABLE)
      return EXCEPTION_CONTINUE_SEARCH;
    ++count;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  PassedOn() : handle(::AddVectoredExceptionHandler(0, &Handler)) { count = 0; }
  ~PassedOn() { ::RemoveVectoredExceptionHandler(handle); }
  static int count;
  void* handle;
};
int PassedOn::count = 0;

TEST(InPageErrorGuardTest, ErrorInsideTheRangeStopsTheBody) {
  std::vector<uint8_t> block(4096);
  for (size_t offset : {size_t{0}, size_t{100}, block.size() - 1}) {
    PassedOn passed_on;
    Raise raise = {EXCEPTION_IN_PAGE_ERROR, block.data() + offset};
    NTSTATUS status = 0;
    EXPECT_FALSE(RunGuardingInPageErrors(block.data(), block.size(), &RaiseAt, &raise, &status));
    EXPECT_EQ(kDeviceError, status);
    EXPECT_EQ(0, raise.returned_after_raise);
    EXPECT_EQ(0, PassedOn::count);
  }
}

TEST(InPageErrorGuardTest, OtherExceptionsPassOn) {
  std::vector<uint8_t> block(4096);
  const Raise kRaises[] = {
      {EXCEPTION_IN_PAGE_ERROR, block.data() + block.size()},  // just past the range
      {EXCEPTION_IN_PAGE_ERROR, block.data() - 1},
      {EXCEPTION_ACCESS_VIOLATION, block.data()},
  };
  for (Raise raise : kRaises) {
    PassedOn passed_on;
    NTSTATUS status = 0;
    EXPECT_TRUE(RunGuardingInPageErrors(block.data(), block.size(), &RaiseAt, &raise, &status));
    EXPECT_EQ(1, raise.returned_after_raise);
    EXPECT_EQ(1, PassedOn::count);
  }
}

// The guard is scoped: after it returns, an in-page error in the same range is no longer its own.
TEST(InPageErrorGuardTest, NothingIsCaughtAfterTheGuard) {
  std::vector<uint8_t> block(64);
  Raise raise = {EXCEPTION_IN_PAGE_ERROR, block.data()};
  EXPECT_FALSE(RunGuardingInPageErrors(block.data(), block.size(), &RaiseAt, &raise, nullptr));
  PassedOn passed_on;
  RaiseAt(&raise);
  EXPECT_EQ(1, PassedOn::count);
}

void Count(void* context) { ++*static_cast<int*>(context); }

TEST(InPageErrorGuardTest, BodyWithoutErrorRunsOnce) {
  int runs = 0;
  EXPECT_TRUE(RunGuardingInPageErrors(&runs, sizeof(runs), &Count, &runs, nullptr));
  EXPECT_EQ(1, runs);
}

}  // namespace
