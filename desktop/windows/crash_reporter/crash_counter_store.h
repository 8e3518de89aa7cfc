#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_COUNTER_STORE_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_COUNTER_STORE_H_

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "base/files/file_path.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"

// Counts crashes per process type ("installer", "crash_reporter", ...) in a JSON file that other
// reporter processes update too: {"installer": 4, ...}.
//
// Use: the reporter creates one store for the FILE_CRASH_COUNTERS path when its pipe server is set
// up, calls Add(ptype, 1, true) for each crashed client (from any thread), and Stop() after the
// server is gone. Increments are merged into the file by the store's own thread; while another
// process holds the file they wait in memory and are retried (every 100 ms up to 10 times, again
// with each later increment, and up to 10 times at Stop); what is still pending at the end is lost.
// Nothing is logged.
class CrashCounterStore {
 public:
  // Starts the worker thread.
  explicit CrashCounterStore(const base::FilePath& path);
  CrashCounterStore(const CrashCounterStore&) = delete;
  CrashCounterStore& operator=(const CrashCounterStore&) = delete;
  // Stops the store when Stop was not called.
  virtual ~CrashCounterStore();

  // Adds |count| to the pending count of |name|; |signal| wakes the worker to write it.
  void Add(const std::string& name, int32_t count, bool signal);
  // Writes what is pending (with retries), ends the worker and joins it, drops what is left.
  void Stop();

 protected:
  virtual void ThreadMain();

 private:
  static DWORD WINAPI ThreadProc(void* self);
  // Merges the pending counts into the file; on failure they are pending again.
  bool Flush();
  bool MergeIntoFile(const std::map<std::string, int32_t>& increments);

  const base::FilePath path_;
  base::win::ScopedHandle event_;  // auto-reset
  base::win::ScopedHandle thread_;
  base::Lock lock_;
  std::map<std::string, int32_t> pending_;  // guarded by lock_
  volatile LONG stop_ = 0;
};

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_COUNTER_STORE_H_
