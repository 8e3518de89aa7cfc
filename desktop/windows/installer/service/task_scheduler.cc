/*
 * Picks the Task Scheduler client by Windows version and holds the helpers both clients share:
 * task naming, unbranded-name detection, interval checks, local-time conversion and result-code
 * text.
 */
#include "desktop/windows/installer/service/task_scheduler.h"

#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/task_scheduler_v1.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"

namespace {

// Sits between the product name and the suffix. For example, GetTaskName(L"Update") with product
// name "Varnu" gives "Varnu scheduled Update". A name that starts with the infix has nothing
// before it.
constexpr wchar_t kNameInfix[] = L" scheduled ";

}  // namespace

std::unique_ptr<TaskScheduler> CreateTaskScheduler() {
  // Versions before Vista offer only the 1.0 interface.
  if (base::win::GetVersion() < base::win::Version::VISTA)
    return std::make_unique<TaskSchedulerV1>();
  return std::make_unique<TaskSchedulerV2>();
}

std::wstring GetTaskName(const std::wstring& name_suffix) {
  return base::UTF8ToWide(BrandingConfig::GetProductName()) + kNameInfix + name_suffix;
}

namespace task_scheduler_internal {

bool IsUnbrandedTaskName(std::wstring_view name) {
  return base::StartsWith(name, kNameInfix, base::CompareCase::INSENSITIVE_ASCII);
}

bool IsValidDaysInterval(int days) {
  // Both ends are inclusive; zero and negative intervals are rejected.
  return days >= 1 && days <= 32767;
}

base::Time FromLocalSystemTime(const SYSTEMTIME& local) {
  const base::Time::Exploded exploded{.year = local.wYear,
                                      .month = local.wMonth,
                                      .day_of_week = local.wDayOfWeek,
                                      .day_of_month = local.wDay,
                                      .hour = local.wHour,
                                      .minute = local.wMinute,
                                      .second = local.wSecond,
                                      .millisecond = local.wMilliseconds};
  base::Time time;
  // Invalid fields, such as month 13 or an all-zero SYSTEMTIME, fail the conversion and give a
  // null Time.
  if (!base::Time::FromLocalExploded(exploded, &time))
    return base::Time();
  return time;
}

std::string ResultCodeText(HRESULT result) {
  // The unsigned cast prints failure codes as eight hex digits, for example E_FAIL as
  // "0x80004005".
  return base::StringPrintf("0x%08lX", static_cast<unsigned long>(result));
}

}  // namespace task_scheduler_internal
