/*
 * Checks how crash key values are split, cut, cleared and passed through. Each test installs
 * recorders that write every set and clear call as text into the fixture's list. Each test starts
 * from three registered keys with chunk size 63 and ends with a reset of the crash logging state.
 */
#include "base/debug/crash_logging.h"

#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base::debug {
namespace {

// What the reporting functions were told, in order: "set name=value" or "clear name".
std::vector<std::string>* g_calls = nullptr;

void RecordSet(std::string_view name, std::string_view value) {
  g_calls->push_back("set " + std::string(name) + "=" + std::string(value));
}
void RecordClear(std::string_view name) { g_calls->push_back("clear " + std::string(name)); }

class CrashLoggingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before any call that reaches the recorders, which write through this pointer.
    g_calls = &calls_;
    SetCrashKeyReportingFunctions(&RecordSet, &RecordClear);
    // With chunk size 63: "short" is not chunked, "ab_tests" has 4 chunks and "exact" has 2.
    static const CrashKey kKeys[] = {{"short", 63}, {"ab_tests", 252}, {"exact", 126}};
    ASSERT_EQ(3u, InitCrashKeys(kKeys, std::size(kKeys), 63));
  }
  void TearDown() override {
    ResetCrashLoggingForTesting();
    g_calls = nullptr;
  }
  std::vector<std::string> calls_;
};

TEST_F(CrashLoggingTest, ChunkedValuesFillTheirChunksAndClearTheRest) {
  const std::string a63(63, 'a');
  const std::string b37(37, 'b');
  const struct {
    const char* name;
    std::string value;
    std::vector<std::string> calls;
  } kCases[] = {
      {"ab_tests", a63 + b37,
       {"set ab_tests-1=" + a63, "set ab_tests-2=" + b37, "clear ab_tests-3", "clear ab_tests-4"}},
      {"ab_tests", "", {"clear ab_tests-1", "clear ab_tests-2", "clear ab_tests-3",
                        "clear ab_tests-4"}},
      // Cut to the key's maximum: nothing beyond the last chunk.
      {"exact", std::string(200, 'c'),
       {"set exact-1=" + std::string(63, 'c'), "set exact-2=" + std::string(63, 'c')}},
      // One entry of its own, passed on whole.
      {"short", std::string(70, 'd'), {"set short=" + std::string(70, 'd')}},
      {"unregistered", "v", {"set unregistered=v"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty record. An empty value for ab_tests sets nothing and clears
    // all four chunks, since offset 0 is not below its size 0.
    calls_.clear();
    SetCrashKeyValue(c.name, c.value);
    EXPECT_EQ(c.calls, calls_);
  }
}

TEST_F(CrashLoggingTest, ClearingAChunkedKeyClearsEveryChunk) {
  ClearCrashKey("ab_tests");
  ClearCrashKey("short");
  const std::vector<std::string> expected = {"clear ab_tests-1", "clear ab_tests-2",
                                             "clear ab_tests-3", "clear ab_tests-4", "clear short"};
  EXPECT_EQ(expected, calls_);
}

TEST_F(CrashLoggingTest, WithoutReportingFunctionsNothingIsCalled) {
  // Null functions make both calls return before the key is looked up.
  SetCrashKeyReportingFunctions(nullptr, nullptr);
  SetCrashKeyValue("ab_tests", "x");
  ClearCrashKey("ab_tests");
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace base::debug
