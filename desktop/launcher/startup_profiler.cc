/*
 * Keeps start and end counter times of named stages in a map of groups, each a map of stages, so
 * every walk comes out in key order. Begin adds a stage, End fills in its end, ForEach hands every
 * stage to a visitor, and WriteLog feeds that walk to a TimingLogWriter on a fresh file. Each
 * profiler operation returns at once while disabled, as it is when made.
 */
#include "desktop/launcher/startup_profiler.h"

#include <utility>

namespace {

// Microseconds of the performance counter; false when the counter frequency cannot be read.
bool NowInMicroseconds(int64_t* now) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  // A zero frequency is refused because it is the divisor below.
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0 ||
      !::QueryPerformanceCounter(&counter)) {
    return false;
  }
  *now = static_cast<int64_t>(static_cast<double>(counter.QuadPart) * 1000000.0 /
                              static_cast<double>(frequency.QuadPart));
  return true;
}

}  // namespace

void StartupProfiler::Begin(const std::string& group, const std::string& name) {
  if (!enabled_)
    return;
  StartupTiming timing;
  // The result is ignored: without a counter the stage is still recorded, with start 0.
  NowInMicroseconds(&timing.start);
  // emplace does nothing for a name already present, which is how a stage keeps its first start.
  groups_[group].emplace(name, timing);
}

void StartupProfiler::End(const std::string& group, const std::string& name) {
  if (!enabled_)
    return;
  int64_t now = 0;
  if (!NowInMicroseconds(&now))
    return;
  auto group_it = groups_.find(group);
  if (group_it == groups_.end())
    return;
  auto stage = group_it->second.find(name);
  if (stage == group_it->second.end())
    return;
  // Ending a stage twice keeps the later end.
  stage->second.end = now;
}

void StartupProfiler::ForEach(TimingVisitor* visitor) {
  if (!enabled_)
    return;
  for (const auto& [group, stages] : groups_) {
    for (const auto& [name, timing] : stages)
      visitor->Visit(group, name, timing);
  }
}

void StartupProfiler::WriteLog(const std::string& file_name) {
  if (!enabled_)
    return;
  HANDLE file = ::CreateFileA(file_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  // The writer closes the handle when it leaves scope, after ForEach has written every line.
  TimingLogWriter writer(file);
  ForEach(&writer);
}

TimingLogWriter::~TimingLogWriter() { ::CloseHandle(file_); }

std::string TimingLogWriter::FormatLine(const std::string& group, const std::string& name,
                                        const StartupTiming& timing) {
  std::string line = "GROUP: " + group + ", NAME: " + name + ", DURATION: ";
  // An end of 0 marks a stage never ended; {100, 350} gives "250 [us]".
  if (timing.end != 0)
    line += std::to_string(timing.end - timing.start) + " [us]";
  else
    line += "unknown/unfinished";
  return line + "\r\n";
}

void TimingLogWriter::Visit(const std::string& group, const std::string& name,
                            const StartupTiming& timing) {
  const std::string line = FormatLine(group, name, timing);
  DWORD written = 0;
  ::WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

ScopedStartupTimer::ScopedStartupTimer(std::string group, std::string name)
    : group_(std::move(group)), name_(std::move(name)) {
  GetStartupProfiler()->Begin(group_, name_);
}

ScopedStartupTimer::~ScopedStartupTimer() { GetStartupProfiler()->End(group_, name_); }

StartupProfilerInterface* GetStartupProfiler() {
  // A function-local static: built on the first call, then shared by every caller.
  static StartupProfiler profiler;
  return &profiler;
}
