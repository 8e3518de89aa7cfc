#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_WRITER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_WRITER_H_

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"
#include "desktop/windows/crash_reporter/crash_key_map.h"
#include "desktop/windows/crash_reporter/crash_report_metadata.h"
#include "desktop/windows/crash_reporter/kit/crash_generation_server.h"
#include "desktop/windows/crash_reporter/process_state.h"

namespace crash_reporter {

// Byte budgets of the memory that a long crash log shows.
inline constexpr uint32_t kTotalMemoryBudget = 614400;
inline constexpr uint32_t kThreadMemoryBudget = 61440;
inline constexpr uintptr_t kCodePointerRange = 16;
inline constexpr uintptr_t kDataPointerRange = 1024;
inline constexpr size_t kStackReadLength = 8192;
inline constexpr size_t kCrashedStackMinimum = 512;
inline constexpr size_t kListedThreads = 499;

// The long text crash log of one process state: header, metadata, threads with registers and stack
// dumps, modules, and the memory that the registers and stacks point at.
class CrashLogWriter {
 public:
  CrashLogWriter();
  CrashLogWriter(const CrashLogWriter&) = delete;
  CrashLogWriter& operator=(const CrashLogWriter&) = delete;
  ~CrashLogWriter();

  // Writes the whole log to |utf8_path| (text mode); a log that could not be written whole is
  // deleted. |made| receives the log's identity (see base::win::OpenOwnFile).
  bool WriteToFile(const ProcessState& state, const CrashLogInfo& info,
                   const std::string& utf8_path, base::win::FileIdentity* made);
  // The same into an open stream (for the tests).
  bool Write(const ProcessState& state, const CrashLogInfo& info, FILE* file);

  // The memory selection: the exact union of the ranges added, ascending. Returns the growth of the
  // total.
  uint32_t AddRange(uintptr_t start, uintptr_t end);
  const std::vector<std::pair<uintptr_t, uintptr_t>>& ranges() const { return ranges_; }
  uint32_t total() const { return total_; }

  // The budget of a thread that did not crash, given what is selected already.
  static uint32_t ThreadBudget(uint32_t total, bool last_listed_thread);

 private:
  bool WriteHeader(const ProcessState& state, const CrashLogInfo& info, FILE* file);
  bool WriteThreads(const ProcessState& state, FILE* file);
  bool WriteModules(const ProcessState& state, FILE* file);
  bool WriteMemory(const ProcessState& state, FILE* file);

  std::vector<std::pair<uintptr_t, uintptr_t>> ranges_;
  uint32_t total_ = 0;
};

// Attaches to the client as its debugger, captures it and writes the long log into |file|; |made|
// receives the log's identity.
bool WriteLongCrashLog(const crash_kit::ClientInfo& client, const CrashKeyMap& keys,
                       const base::FilePath& file, base::win::FileIdentity* made);
// The same for a crashed reporter whose exception-information block is at |block_address|.
bool WriteReporterLongCrashLog(DWORD pid, uintptr_t block_address, const base::FilePath& file,
                               base::win::FileIdentity* made);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOG_WRITER_H_
