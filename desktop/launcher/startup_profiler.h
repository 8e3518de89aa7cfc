#ifndef DESKTOP_LAUNCHER_STARTUP_PROFILER_H_
#define DESKTOP_LAUNCHER_STARTUP_PROFILER_H_

#include <cstdint>
#include <map>
#include <string>

#include <windows.h>

// Times the stages of the launcher's own start and writes them to text files. Off until enabled:
// every operation then returns at once. Main thread only.

struct StartupTiming {
  // Microseconds of the performance counter; end 0 means unfinished.
  int64_t start = 0;
  int64_t end = 0;
};

class TimingVisitor {
 public:
  virtual ~TimingVisitor() = default;
  virtual void Visit(const std::string& group, const std::string& name,
                     const StartupTiming& timing) = 0;
};

class StartupProfilerInterface {
 public:
  virtual ~StartupProfilerInterface() = default;
  virtual void Begin(const std::string& group, const std::string& name) = 0;
  virtual void End(const std::string& group, const std::string& name) = 0;
  virtual void ForEach(TimingVisitor* visitor) = 0;
  virtual void WriteLog(const std::string& file_name) = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

class StartupProfiler : public StartupProfilerInterface {
 public:
  StartupProfiler() = default;
  StartupProfiler(const StartupProfiler&) = delete;
  StartupProfiler& operator=(const StartupProfiler&) = delete;
  ~StartupProfiler() override = default;

  // A stage begun twice keeps its first start.
  void Begin(const std::string& group, const std::string& name) override;
  // A stage that was never begun is left alone; without a counter frequency nothing changes.
  void End(const std::string& group, const std::string& name) override;
  // Groups and, within them, stages in byte-wise name order.
  void ForEach(TimingVisitor* visitor) override;
  // Creates |file_name| anew (relative to the current folder) with one line per stage. A file that
  // cannot be created is skipped silently.
  void WriteLog(const std::string& file_name) override;
  void SetEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  std::map<std::string, std::map<std::string, StartupTiming>> groups_;
  bool enabled_ = false;
};

// Writes one line per visited stage into an open file, which it closes when destroyed.
class TimingLogWriter : public TimingVisitor {
 public:
  explicit TimingLogWriter(HANDLE file) : file_(file) {}
  TimingLogWriter(const TimingLogWriter&) = delete;
  TimingLogWriter& operator=(const TimingLogWriter&) = delete;
  ~TimingLogWriter() override;

  void Visit(const std::string& group, const std::string& name,
             const StartupTiming& timing) override;

  // "GROUP: g, NAME: n, DURATION: 12 [us]\r\n", or "... DURATION: unknown/unfinished\r\n".
  static std::string FormatLine(const std::string& group, const std::string& name,
                                const StartupTiming& timing);

 private:
  HANDLE file_;
};

// Begins a stage when made and ends it when destroyed.
class ScopedStartupTimer {
 public:
  ScopedStartupTimer(std::string group, std::string name);
  ScopedStartupTimer(const ScopedStartupTimer&) = delete;
  ScopedStartupTimer& operator=(const ScopedStartupTimer&) = delete;
  ~ScopedStartupTimer();

 private:
  const std::string group_;
  const std::string name_;
};

// The process-wide profiler, made on first use, disabled until told otherwise.
StartupProfilerInterface* GetStartupProfiler();

#endif  // DESKTOP_LAUNCHER_STARTUP_PROFILER_H_
