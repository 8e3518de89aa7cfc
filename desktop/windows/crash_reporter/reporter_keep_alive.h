#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_REPORTER_KEEP_ALIVE_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_REPORTER_KEEP_ALIVE_H_

#include <windows.h>

#include "base/win/scoped_handle.h"

// Keeps the reporter process serving while anything needs it: the parent watcher while the parent
// runs, each dump request while it is served, each posted upload until it has run. When the last
// reference goes the event is set, for good, and the reporter shuts down.
//
// Use: ReporterKeepAlive::Get()->AddRef() before work that must finish, Release() after it.
class ReporterKeepAlive {
 public:
  // The process's one instance, made on first use.
  static ReporterKeepAlive* Get();

  ReporterKeepAlive(const ReporterKeepAlive&) = delete;
  ReporterKeepAlive& operator=(const ReporterKeepAlive&) = delete;

  // Makes the event (manual reset, not set); false when it cannot be made.
  bool CreateEvent();
  void AddRef();
  // The release that brings the count from 1 to 0 sets the event.
  void Release();
  // Waits without time limit for the event.
  void Wait();
  LONG count() const { return count_; }

 private:
  ReporterKeepAlive() = default;
  ~ReporterKeepAlive() = default;

  base::win::ScopedHandle event_;
  volatile LONG count_ = 0;
};

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_REPORTER_KEEP_ALIVE_H_
