/*
 * Implements the Windows side of time.h. Time is the FILETIME count of 100-nanosecond intervals
 * divided by 10, calendar conversions pass through SYSTEMTIME using the system's FILETIME and time
 * zone functions, and TimeTicks reads the performance counter. Exploded input is range-checked by
 * ExplodedToSystemTime, and output is first truncated to milliseconds by MillisecondFileTime. The
 * wall clock function is chosen once per process from what kernel32 exports.
 */
#include "base/time/time.h"

namespace base {
namespace {

// FILETIME counts 100-nanosecond intervals, ten to a microsecond.
constexpr int64_t kFileTimeUnitsPerMicrosecond = 10;

bool ExplodedToSystemTime(const Time::Exploded& exploded, SYSTEMTIME* st) {
  // Years outside 1601 through 30827 are refused here, before the system conversion sees them.
  if (!exploded.HasValidValues() || exploded.year < 1601 || exploded.year > 30827)
    return false;
  *st = {};
  st->wYear = static_cast<WORD>(exploded.year);
  st->wMonth = static_cast<WORD>(exploded.month);
  st->wDayOfWeek = static_cast<WORD>(exploded.day_of_week);
  st->wDay = static_cast<WORD>(exploded.day_of_month);
  st->wHour = static_cast<WORD>(exploded.hour);
  st->wMinute = static_cast<WORD>(exploded.minute);
  st->wSecond = static_cast<WORD>(exploded.second);
  st->wMilliseconds = static_cast<WORD>(exploded.millisecond);
  return true;
}

void SystemTimeToExploded(const SYSTEMTIME& st, Time::Exploded* exploded) {
  exploded->year = st.wYear;
  exploded->month = st.wMonth;
  exploded->day_of_week = st.wDayOfWeek;
  exploded->day_of_month = st.wDay;
  exploded->hour = st.wHour;
  exploded->minute = st.wMinute;
  exploded->second = st.wSecond;
  exploded->millisecond = st.wMilliseconds;
}

using internal::SystemTimeFunction;

// GetSystemTimePreciseAsFileTime exists from Windows 8 on; imported, it would keep the program from
// loading at all on Windows 7 and Vista, where the coarser clock serves instead.
SystemTimeFunction GetSystemTimeFunction() {
  // Looked up on the first call only; every later call gets the same function.
  static const SystemTimeFunction function =
      internal::PickSystemTimeFunction(::GetModuleHandleW(L"kernel32.dll"));
  return function;
}

// Exploded values stop at milliseconds.
FILETIME MillisecondFileTime(Time time) {
  const int64_t us = time.ToInternalValue();
  // Drops the sub-millisecond part: 1,234,567 us becomes 1,234,000.
  return Time::FromInternalValue(us - us % 1000).ToFileTime();
}

}  // namespace

DWORD TimeDelta::ToWaitMilliseconds() const {
  if (is_max())
    return INFINITE;
  // Covers zero, negative spans and Min().
  if (delta_ <= 0)
    return 0;
  const int64_t ms = InMillisecondsRoundedUp();
  // A finite span is capped one below INFINITE so it never becomes an endless wait; 1,500 us
  // rounds up to 2 ms.
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

std::ostream& operator<<(std::ostream& out, TimeDelta delta) {
  return out << delta.InSecondsF() << " s";
}

bool Time::Exploded::HasValidValues() const {
  return month >= 1 && month <= 12 && day_of_week >= 0 && day_of_week <= 6 && day_of_month >= 1 &&
         day_of_month <= 31 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 60 && millisecond >= 0 && millisecond <= 999;
}

namespace internal {

SystemTimeFunction PickSystemTimeFunction(HMODULE kernel32) {
  // A null module yields the coarse clock without a lookup.
  FARPROC precise = kernel32 ? ::GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime") : nullptr;
  if (precise) return reinterpret_cast<SystemTimeFunction>(reinterpret_cast<void*>(precise));
  return &::GetSystemTimeAsFileTime;
}

}  // namespace internal

Time Time::Now() {
  FILETIME ft;
  GetSystemTimeFunction()(&ft);
  return FromFileTime(ft);
}

Time Time::FromFileTime(FILETIME ft) {
  // Joins the two 32-bit halves, then divides by 10: 25 units become 2 us, and the remainder is
  // dropped.
  const uint64_t units = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return Time(static_cast<int64_t>(units / kFileTimeUnitsPerMicrosecond));
}

FILETIME Time::ToFileTime() const {
  const uint64_t units = static_cast<uint64_t>(us_) * kFileTimeUnitsPerMicrosecond;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return ft;
}

Time Time::FromTimeT(time_t t) {
  // Adds through TimeDelta, so a time_t too large saturates rather than wrapping.
  return UnixEpoch() + TimeDelta::FromSeconds(t);
}

time_t Time::ToTimeT() const {
  return static_cast<time_t>((*this - UnixEpoch()).InSeconds());
}

bool Time::FromUTCExploded(const Exploded& exploded, Time* time) {
  *time = Time();
  SYSTEMTIME st;
  FILETIME ft;
  // HasValidValues checks ranges only; SystemTimeToFileTime rejects a day missing from its month,
  // such as February 30.
  if (!ExplodedToSystemTime(exploded, &st) || !::SystemTimeToFileTime(&st, &ft))
    return false;
  *time = FromFileTime(ft);
  return true;
}

bool Time::FromLocalExploded(const Exploded& exploded, Time* time) {
  *time = Time();
  SYSTEMTIME local;
  SYSTEMTIME utc;
  FILETIME ft;
  // A null time zone means the current one; the local fields become UTC before they become a
  // FILETIME.
  if (!ExplodedToSystemTime(exploded, &local) ||
      !::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
      !::SystemTimeToFileTime(&utc, &ft)) {
    return false;
  }
  *time = FromFileTime(ft);
  return true;
}

void Time::UTCExplode(Exploded* exploded) const {
  const FILETIME ft = MillisecondFileTime(*this);
  SYSTEMTIME st = {};
  ::FileTimeToSystemTime(&ft, &st);
  SystemTimeToExploded(st, exploded);
}

void Time::LocalExplode(Exploded* exploded) const {
  // Same millisecond truncation as UTCExplode, then UTC fields are shifted into the current time
  // zone.
  const FILETIME ft = MillisecondFileTime(*this);
  SYSTEMTIME utc = {};
  SYSTEMTIME local = {};
  ::FileTimeToSystemTime(&ft, &utc);
  ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  SystemTimeToExploded(local, exploded);
}

TimeTicks TimeTicks::Now() {
  // Queried once per process and reused for every reading.
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  // Split to keep counter * 10^6 from overflowing.
  const int64_t whole_seconds = counter.QuadPart / frequency;
  const int64_t rest = counter.QuadPart % frequency;
  // Example: counter 25,000,000 at frequency 10,000,000 gives 2 whole seconds and a rest of
  // 5,000,000, so 2,000,000 + 500,000 + 1 us. The added 1 keeps a counter of 0 from giving the
  // null value.
  return TimeTicks(whole_seconds * Time::kMicrosecondsPerSecond +
                   rest * Time::kMicrosecondsPerSecond / frequency + 1);
}

}  // namespace base
