/*
 * Add accumulates increments into pending_ under lock_ and may signal the auto-reset event. The
 * worker thread started by the constructor wakes on that event, and Flush swaps pending_ out and
 * merges it into the JSON file under an exclusive open. When the merge fails, the increments are
 * put back into pending_. A failed flush re-signals itself after a short sleep, so later Adds are
 * carried along without a signal of their own. Stop sets stop_ and signals; the worker makes its
 * last bounded attempts, then Stop joins it and clears whatever remains.
 */
#include "desktop/windows/crash_reporter/crash_counter_store.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"

namespace {

constexpr int kFlushAttempts = 10;
constexpr DWORD kRetryDelayMs = 100;
constexpr DWORD kStopRetryDelayMs = 50;
constexpr DWORD kReadChunk = 1024;

void AddInto(std::map<std::string, int32_t>* counts, const std::string& name, int32_t count) {
  (*counts)[name] += count;
}

}  // namespace

CrashCounterStore::CrashCounterStore(const base::FilePath& path)
    : path_(path), event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  // Without the event there is no worker: Add only accumulates, and Stop just clears.
  if (event_.is_valid())
    thread_.Set(::CreateThread(nullptr, 0, &CrashCounterStore::ThreadProc, this, 0, nullptr));
}

CrashCounterStore::~CrashCounterStore() { Stop(); }

void CrashCounterStore::Add(const std::string& name, int32_t count, bool signal) {
  {
    base::AutoLock hold(lock_);
    AddInto(&pending_, name, count);
  }
  if (signal && event_.is_valid()) ::SetEvent(event_.get());
}

void CrashCounterStore::Stop() {
  if (thread_.is_valid()) {
    ::InterlockedExchange(&stop_, 1);
    ::SetEvent(event_.get());
    // Our own thread, whose waits are all bounded once the stop flag is set.
    ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.Close();
  }
  base::AutoLock hold(lock_);
  pending_.clear();
}

// static
DWORD WINAPI CrashCounterStore::ThreadProc(void* self) {
  static_cast<CrashCounterStore*>(self)->ThreadMain();
  return 0;
}

void CrashCounterStore::ThreadMain() {
  int failures = 0;
  for (;;) {
    ::WaitForSingleObject(event_.get(), INFINITE);
    // The stop flag is checked after every wake, so Stop is seen even when its signal merges with
    // an Add's signal in the auto-reset event.
    if (::InterlockedCompareExchange(&stop_, 0, 0)) {
      bool empty;
      {
        base::AutoLock hold(lock_);
        empty = pending_.empty();
      }
      // With nothing pending, the worker ends without touching the file.
      if (empty) return;
      for (int attempt = 0; attempt < kFlushAttempts; ++attempt) {
        if (Flush()) return;
        ::Sleep(kStopRetryDelayMs);
      }
      return;
    }
    if (Flush()) {
      failures = 0;
      continue;
    }
    // After kFlushAttempts consecutive failures the worker stops re-signaling and waits for the
    // next signaled Add or Stop; the counts stay pending.
    if (++failures >= kFlushAttempts) {
      failures = 0;
      continue;
    }
    ::SetEvent(event_.get());
    ::Sleep(kRetryDelayMs);
  }
}

bool CrashCounterStore::Flush() {
  std::map<std::string, int32_t> increments;
  {
    base::AutoLock hold(lock_);
    // Swapping leaves pending_ empty, so Adds made during the slow merge are neither lost nor
    // counted twice.
    increments.swap(pending_);
  }
  if (increments.empty()) return true;
  if (MergeIntoFile(increments)) return true;
  base::AutoLock hold(lock_);
  // The increments are added back rather than assigned, because Adds may have arrived while the
  // lock was released.
  for (const auto& [name, count] : increments) AddInto(&pending_, name, count);
  return false;
}

bool CrashCounterStore::MergeIntoFile(const std::map<std::string, int32_t>& increments) {
  if (path_.empty()) return false;
  // No sharing: another process's read-modify-write must not interleave with ours.
  base::win::ScopedHandle file(::CreateFileW(path_.value().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return false;
  // OPEN_ALWAYS sets ERROR_ALREADY_EXISTS when it opened an existing file; a newly created file
  // has nothing to read.
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;

  base::Value::Dict counts;
  if (existed) {
    std::string text;
    char buffer[kReadChunk];
    DWORD read = 0;
    while (::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
      text.append(buffer, read);
    // An empty file is one that a process created and never wrote: nothing counted yet.
    if (!text.empty()) {
      std::optional<base::Value::Dict> old = base::JSONReader::ReadDict(text);
      // Content that does not parse as a dictionary fails the merge and leaves the file as it was.
      if (!old) return false;
      for (const auto& [name, value] : *old) {
        // Members whose values are not integers are dropped from the rewritten file.
        if (value.is_int()) counts.Set(name, *value.GetIfInt());
      }
    }
  }
  for (const auto& [name, count] : increments) {
    // Summing in 64 bits and then clamping keeps a counter at its limit instead of wrapping:
    // 2147483647 + 1 stays 2147483647.
    const int64_t sum = int64_t{counts.FindInt(name).value_or(0)} + count;
    counts.Set(name, static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
  }

  std::string json;
  if (!base::JSONWriter::Write(base::Value(std::move(counts)), &json) || json.empty()) return false;
  LARGE_INTEGER start = {};
  DWORD written = 0;
  // Writing from the start and then truncating means shorter new JSON leaves no tail of the old
  // text.
  if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) ||
      !::WriteFile(file.get(), json.data(), static_cast<DWORD>(json.size()), &written, nullptr) ||
      !::SetEndOfFile(file.get())) {
    return false;
  }
  // A short write counts as a failure, so Flush puts the increments back.
  return written > 0 && written == json.size();
}
