/*
 * Tests Time conversions to and from FILETIME, time_t, the internal value and broken-down fields,
 * as well as the choice of system clock function, TimeDelta unit math and saturation, and
 * TimeTicks ordering. Most conversion checks go both ways, so a loss in either direction shows up
 * as a mismatch.
 */
#include "base/time/time.h"

#include "gtest/gtest.h"

namespace base {
namespace {

// Compares the broken-down fields one at a time, so a case-table test can report which time_t
// failed through the streamed message.
bool SameFields(const Time::Exploded& a, const Time::Exploded& b) {
  return a.year == b.year && a.month == b.month && a.day_of_week == b.day_of_week &&
         a.day_of_month == b.day_of_month && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.millisecond == b.millisecond;
}

TEST(TimeTest, FileTimeAndInternalValueRoundTrips) {
  const Time now = Time::Now();
  EXPECT_FALSE(now.is_null());
  EXPECT_EQ(now, Time::FromFileTime(now.ToFileTime()));
  EXPECT_EQ(now, Time::FromInternalValue(now.ToInternalValue()));

  // One FILETIME unit is 100 ns: 10 units per microsecond since 1601.
  FILETIME ft = {};
  // FromFileTime divides by 10 here: 12345670 units give internal value 1234567, so the internal
  // value counts microseconds from the same 1601 origin.
  ft.dwLowDateTime = 10 * 1234567;
  EXPECT_EQ(1234567, Time::FromFileTime(ft).ToInternalValue());
}

// Windows 7 and Vista have no GetSystemTimePreciseAsFileTime: the clock falls back to the coarse one
// and still tells the time.
TEST(TimeTest, ClockFallsBackWhenThePreciseOneIsMissing) {
  const struct {
    const wchar_t* module;
    internal::SystemTimeFunction expected;
  } kCases[] = {
      {L"ntdll.dll", &::GetSystemTimeAsFileTime},  // a module without the precise clock
      {nullptr, &::GetSystemTimeAsFileTime},
  };
  // Each case checks which function is picked and that the picked clock agrees with Time::Now() to
  // within five seconds either way.
  for (const auto& c : kCases) {
    const internal::SystemTimeFunction clock =
        internal::PickSystemTimeFunction(c.module ? ::GetModuleHandleW(c.module) : nullptr);
    EXPECT_EQ(c.expected, clock);
    FILETIME ft = {};
    clock(&ft);
    EXPECT_LT((Time::FromFileTime(ft) - Time::Now()).InSeconds(), 5);
    EXPECT_GT((Time::FromFileTime(ft) - Time::Now()).InSeconds(), -5);
  }
  // Where the precise clock exists it is used.
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC precise = ::GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime");
  // Runs only where kernel32 exports the precise function, so the test also passes on systems that
  // lack it.
  if (precise) {
    EXPECT_EQ(reinterpret_cast<void*>(precise),
              reinterpret_cast<void*>(internal::PickSystemTimeFunction(kernel32)));
  }
}

TEST(TimeTest, UTCExplodeKnownDates) {
  struct Case {
    time_t time_t_value;
    Time::Exploded exploded;
  };
  // Each case pairs a time_t with its expected UTC fields, including a leap day, and the loop
  // checks explode, rebuild and ToTimeT.
  const Case kCases[] = {
      {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {951827696, {2000, 2, 2, 29, 12, 34, 56, 0}},
      {4102444799, {2099, 12, 4, 31, 23, 59, 59, 0}},
  };
  for (const Case& c : kCases) {
    const Time time = Time::FromTimeT(c.time_t_value);
    Time::Exploded exploded;
    time.UTCExplode(&exploded);
    EXPECT_TRUE(SameFields(c.exploded, exploded)) << c.time_t_value;
    Time back;
    ASSERT_TRUE(Time::FromUTCExploded(c.exploded, &back));
    EXPECT_EQ(time, back);
    EXPECT_EQ(c.time_t_value, back.ToTimeT());
  }
}

TEST(TimeTest, ExplodedRoundTripsKeepMilliseconds) {
  // Exploded keeps only whole milliseconds, so the microseconds are truncated first: an internal
  // value of 1234567 becomes 1234000, and the round trips can then compare equal.
  const Time time = Time::FromInternalValue(Time::Now().ToInternalValue() / 1000 * 1000);
  Time::Exploded utc;
  time.UTCExplode(&utc);
  Time from_utc;
  ASSERT_TRUE(Time::FromUTCExploded(utc, &from_utc));
  EXPECT_EQ(time, from_utc);

  Time::Exploded local;
  time.LocalExplode(&local);
  Time from_local;
  ASSERT_TRUE(Time::FromLocalExploded(local, &from_local));
  EXPECT_EQ(time, from_local);
}

TEST(TimeTest, InvalidExplodedValuesAreRejected) {
  // Cases: an out-of-range month, a 30th of February, hour 24 and a year before the 1601 origin.
  const Time::Exploded kInvalid[] = {
      {2020, 13, 0, 1, 0, 0, 0, 0},
      {2020, 2, 0, 30, 0, 0, 0, 0},
      {2020, 1, 0, 1, 24, 0, 0, 0},
      {1600, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const Time::Exploded& exploded : kInvalid) {
    // Starts from a non-null time so that is_null() proves a rejected conversion resets the output
    // instead of leaving it untouched.
    Time time = Time::Now();
    EXPECT_FALSE(Time::FromUTCExploded(exploded, &time)) << exploded.month << "/" << exploded.day_of_month;
    EXPECT_TRUE(time.is_null());
  }
}

TEST(TimeDeltaTest, UnitsArithmeticAndSaturation) {
  EXPECT_EQ(TimeDelta::FromSeconds(90), TimeDelta::FromMinutes(1) + TimeDelta::FromSeconds(30));
  EXPECT_EQ(1500, TimeDelta::FromMicroseconds(1500000).InMilliseconds());
  // Rounded up, 1001 microseconds give 2 ms, where plain InMilliseconds would give 1.
  EXPECT_EQ(2, TimeDelta::FromMicroseconds(1001).InMillisecondsRoundedUp());
  EXPECT_EQ(-TimeDelta::FromMilliseconds(5), TimeDelta() - TimeDelta::FromMilliseconds(5));
  EXPECT_EQ(TimeDelta::FromMilliseconds(10), TimeDelta::FromMilliseconds(5) * 2);
  EXPECT_LT(TimeDelta::FromMilliseconds(999), TimeDelta::FromSeconds(1));
  EXPECT_TRUE((TimeDelta::Max() + TimeDelta::FromSeconds(1)).is_max());
  EXPECT_TRUE((TimeTicks::Now() + TimeDelta::Max()).is_max());
  EXPECT_EQ(INFINITE, TimeDelta::Max().ToWaitMilliseconds());
  // Negative waits clamp to 0, a single microsecond rounds up to 1 ms, and Max maps to INFINITE.
  EXPECT_EQ(0u, TimeDelta::FromSeconds(-1).ToWaitMilliseconds());
  EXPECT_EQ(1u, TimeDelta::FromMicroseconds(1).ToWaitMilliseconds());
}

TEST(TimeTicksTest, NeverGoesBack) {
  TimeTicks previous = TimeTicks::Now();
  // ASSERT stops at the first reading that goes backwards, so the loop never keeps comparing
  // against a bad value.
  for (int i = 0; i < 1000; ++i) {
    const TimeTicks now = TimeTicks::Now();
    ASSERT_LE(previous, now);
    previous = now;
  }
}

}  // namespace
}  // namespace base
