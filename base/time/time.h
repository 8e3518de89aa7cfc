/*
 * Declares TimeDelta, Time and TimeTicks, each a single int64 count of microseconds: TimeDelta a
 * span, Time wall-clock time since the FILETIME epoch, TimeTicks a monotonic reading. All
 * arithmetic between them goes through TimeDelta's saturating addition and multiplication, so
 * Max() and Min() act as infinities that stick instead of wrapping. Time converts to and from
 * FILETIME, time_t and Exploded calendar fields, with the Windows conversions in time.cc.
 * PickSystemTimeFunction takes the module handle as a parameter, so it can be called with any
 * loaded module.
 */
#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <ostream>

namespace base {

// A span of time in microseconds. Max() and Min() stand for "forever" and saturate arithmetic.
class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  // Each From* multiplies through FromProduct, so an overflowing count saturates to Max() or Min()
  // by sign: FromHours of a huge positive value gives Max().
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return FromProduct(ms, 1000); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return FromProduct(s, 1000 * 1000); }
  static constexpr TimeDelta FromMinutes(int64_t m) { return FromProduct(m, 60LL * 1000 * 1000); }
  static constexpr TimeDelta FromHours(int64_t h) { return FromProduct(h, 3600LL * 1000 * 1000); }
  static constexpr TimeDelta FromDays(int64_t d) { return FromProduct(d, 86400LL * 1000 * 1000); }
  static constexpr TimeDelta Max() { return TimeDelta(std::numeric_limits<int64_t>::max()); }
  static constexpr TimeDelta Min() { return TimeDelta(std::numeric_limits<int64_t>::min()); }

  constexpr bool is_zero() const { return delta_ == 0; }
  constexpr bool is_positive() const { return delta_ > 0; }
  constexpr bool is_negative() const { return delta_ < 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr bool is_min() const { return *this == Min(); }
  constexpr bool is_inf() const { return is_max() || is_min(); }

  constexpr int64_t InMicroseconds() const { return delta_; }
  // Infinite spans convert to the extreme int64 of their sign; finite ones truncate toward zero,
  // so 1999 us is 1 ms.
  constexpr int64_t InMilliseconds() const { return is_inf() ? Saturated() : delta_ / 1000; }
  constexpr int64_t InMillisecondsRoundedUp() const {
    // Rounds toward positive infinity: 1001 us gives 2 ms. For negatives plain division already
    // rounds up, so -1500 us gives -1 ms.
    return is_inf() ? Saturated() : (delta_ >= 0 ? (delta_ + 999) / 1000 : delta_ / 1000);
  }
  constexpr int64_t InSeconds() const { return is_inf() ? Saturated() : delta_ / 1000000; }
  constexpr int64_t InMinutes() const { return is_inf() ? Saturated() : delta_ / 60000000; }
  constexpr int64_t InHours() const { return is_inf() ? Saturated() : delta_ / 3600000000LL; }
  constexpr int64_t InDays() const { return is_inf() ? Saturated() : delta_ / 86400000000LL; }
  // No saturation here: Max() becomes a very large double.
  constexpr double InSecondsF() const { return static_cast<double>(delta_) / 1e6; }
  constexpr double InMillisecondsF() const { return static_cast<double>(delta_) / 1e3; }
  // For Windows waits: INFINITE for Max(), 0 for negative spans, otherwise rounded up.
  DWORD ToWaitMilliseconds() const;

  constexpr TimeDelta operator+(TimeDelta o) const { return TimeDelta(SaturatedAdd(delta_, o.delta_)); }
  constexpr TimeDelta operator-(TimeDelta o) const { return *this + (-o); }
  constexpr TimeDelta operator-() const {
    // Swaps Max() and Min() instead of negating, since -Min() does not fit in int64.
    return is_max() ? Min() : is_min() ? Max() : TimeDelta(-delta_);
  }
  constexpr TimeDelta& operator+=(TimeDelta o) { return *this = *this + o; }
  constexpr TimeDelta& operator-=(TimeDelta o) { return *this = *this - o; }
  constexpr TimeDelta operator*(int64_t a) const { return FromProduct(delta_, a); }
  // An infinite span divided by any positive number stays infinite.
  constexpr TimeDelta operator/(int64_t a) const { return is_inf() ? *this : TimeDelta(delta_ / a); }
  constexpr int64_t operator/(TimeDelta o) const { return delta_ / o.delta_; }
  constexpr TimeDelta operator%(TimeDelta o) const { return TimeDelta(delta_ % o.delta_); }
  // Spans compare by microsecond count, so Max() and Min() order above and below every finite
  // span.
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  constexpr explicit TimeDelta(int64_t us) : delta_(us) {}
  // Called only for infinite spans, where the sign of delta_ picks the extreme.
  constexpr int64_t Saturated() const {
    return delta_ > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  static constexpr int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t result = 0;
    // On overflow both operands share a sign, so a's sign tells which end was passed: Max() + 1 us
    // stays Max().
    if (__builtin_add_overflow(a, b, &result))
      return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
  }
  static constexpr TimeDelta FromProduct(int64_t value, int64_t factor) {
    int64_t result = 0;
    if (__builtin_mul_overflow(value, factor, &result))
      return (value < 0) != (factor < 0) ? Min() : Max();
    return TimeDelta(result);
  }

  int64_t delta_ = 0;
};

// Lets the factor come first: 3 * FromSeconds(1) equals FromSeconds(3).
constexpr TimeDelta operator*(int64_t a, TimeDelta d) {
  return d * a;
}
std::ostream& operator<<(std::ostream& out, TimeDelta delta);

// Wall-clock time: microseconds since 1601-01-01 00:00 UTC, the FILETIME epoch. Null is zero.
class Time {
 public:
  // Broken-down calendar time. month is 1-12, day_of_week 0 (Sunday) to 6.
  struct Exploded {
    int year = 0;
    // Zero by default, which HasValidValues rejects, so an unset Exploded cannot convert.
    int month = 0;
    int day_of_week = 0;
    int day_of_month = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    // Ranges only (not whether the day exists in that month).
    bool HasValidValues() const;
  };

  static constexpr int64_t kMicrosecondsPerSecond = 1000 * 1000;
  // Seconds from the FILETIME epoch to the Unix epoch.
  static constexpr int64_t kTimeTToMicrosecondsOffset = 11644473600LL * kMicrosecondsPerSecond;

  constexpr Time() = default;

  static Time Now();
  static constexpr Time Max() { return Time(std::numeric_limits<int64_t>::max()); }
  // Time's value counts from 1601, so the Unix epoch sits at the fixed offset above.
  static constexpr Time UnixEpoch() { return Time(kTimeTToMicrosecondsOffset); }
  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }
  static Time FromFileTime(FILETIME ft);
  static Time FromTimeT(time_t t);
  // False (and |time| null) when |exploded| is not a real date, or is before 1601.
  static bool FromUTCExploded(const Exploded& exploded, Time* time);
  static bool FromLocalExploded(const Exploded& exploded, Time* time);

  // A Time of 0, the FILETIME epoch itself, doubles as null.
  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr int64_t ToInternalValue() const { return us_; }
  FILETIME ToFileTime() const;
  time_t ToTimeT() const;
  void UTCExplode(Exploded* exploded) const;
  void LocalExplode(Exploded* exploded) const;

  constexpr Time operator+(TimeDelta d) const {
    // Goes through TimeDelta addition, so Time::Max() plus any positive span stays Max().
    return Time((TimeDelta::FromMicroseconds(us_) + d).InMicroseconds());
  }
  constexpr Time operator-(TimeDelta d) const { return *this + (-d); }
  constexpr TimeDelta operator-(Time o) const {
    // Saturating too: Max() minus a null Time gives TimeDelta::Max().
    return TimeDelta::FromMicroseconds(us_) - TimeDelta::FromMicroseconds(o.us_);
  }
  constexpr Time& operator+=(TimeDelta d) { return *this = *this + d; }
  constexpr Time& operator-=(TimeDelta d) { return *this = *this - d; }
  constexpr auto operator<=>(const Time&) const = default;

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// A monotonic clock (QueryPerformanceCounter) in microseconds from an arbitrary start; for measuring
// spans and scheduling, never for calendar time. Null is zero.
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  static TimeTicks Now();
  static constexpr TimeTicks Max() { return TimeTicks(std::numeric_limits<int64_t>::max()); }
  static constexpr TimeTicks FromInternalValue(int64_t us) { return TimeTicks(us); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr int64_t ToInternalValue() const { return us_; }

  constexpr TimeTicks operator+(TimeDelta d) const {
    // Same saturating path as Time, so TimeTicks::Max() plus a delay stays Max().
    return TimeTicks((TimeDelta::FromMicroseconds(us_) + d).InMicroseconds());
  }
  constexpr TimeTicks operator-(TimeDelta d) const { return *this + (-d); }
  constexpr TimeDelta operator-(TimeTicks o) const {
    return TimeDelta::FromMicroseconds(us_) - TimeDelta::FromMicroseconds(o.us_);
  }
  constexpr TimeTicks& operator+=(TimeDelta d) { return *this = *this + d; }
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

namespace internal {
using SystemTimeFunction = void(WINAPI*)(LPFILETIME);
// The clock behind Time::Now(): GetSystemTimePreciseAsFileTime of |kernel32| when it has one (Windows
// 8 and later), else GetSystemTimeAsFileTime.
SystemTimeFunction PickSystemTimeFunction(HMODULE kernel32);
}  // namespace internal

}  // namespace base

#endif  // BASE_TIME_TIME_H_
