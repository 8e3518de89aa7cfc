#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_MAIN_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_MAIN_H_

#include <windows.h>

#include <string>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"
#include "desktop/windows/crash_reporter/crash_key_map.h"
#include "desktop/windows/crash_reporter/kit/crash_generation_server.h"

class CrashCounterStore;

// The crash-reporter process: serves the installer processes of one installation on its crash pipe
// and turns each dump request into a report.
namespace crash_reporter {

// 0 after an orderly end, -1 when the reporter did not start.
int RunCrashReporterServer();

struct DumpContext {
  CrashCounterStore* counter_store = nullptr;
  bool keep_logs = false;
};
// The server's dump callback, on a pool thread of the server.
void OnClientDumpRequest(void* context, const crash_kit::ClientInfo& client);
// Runs at the start of every dump request, before anything of the crashed process is read; null
// for none. For tests that need a slow reporter, or one that ends in the middle of a dump.
void SetDumpRequestHookForTesting(void (*hook)());
void WriteTextCrashReport(unsigned long crash_number, const crash_kit::ClientInfo& client,
                          const CrashKeyMap& keys, bool keep_logs);
void WriteMinidumpReport(unsigned long crash_number, const crash_kit::ClientInfo& client,
                         const CrashKeyMap& keys, bool keep_logs);

// "crash-reporter-parent-id" as a 32-bit number.
bool ReadParentIdSwitch(unsigned* parent_pid);
// The log file is not used, and the crash folders are not set up (false), when a folder of their
// path below the user's profile folder is a link.
void InitReporterLogging();
bool SetupCrashDirectories();
// Replaces the reader of folder attributes of the two above (null: the system's), so that tests
// can present links that the system under test cannot make.
void SetFolderAttributesReaderForTesting(base::win::HandleAttributesReader reader);
// The security descriptor that lets low-integrity processes connect (free with LocalFree); null
// when it cannot be built.
PSECURITY_DESCRIPTOR CreateLowIntegritySacl();
// 1, 2, ... per dump request of this reporter.
unsigned long NextCrashNumber();
bool ShouldKeepCrashLogs();

// Set by SetupCrashDirectories.
struct CrashDirectories {
  base::FilePath crash_folder;
  bool crash_log_dir_mode = false;
  base::FilePath counter_file;
  base::FilePath settings_file;
  base::FilePath guid_file;
};
const CrashDirectories& GetCrashDirectories();
// The crash-guid file; in crash-log-dir mode with "-<reporter pid>-<n>" before its extension.
base::FilePath GetCrashGuidFilePath(unsigned long crash_number);

// Holds a keep-alive reference while the parent runs.
class ParentProcessWatcher {
 public:
  ParentProcessWatcher() = default;
  ParentProcessWatcher(const ParentProcessWatcher&) = delete;
  ParentProcessWatcher& operator=(const ParentProcessWatcher&) = delete;
  ~ParentProcessWatcher();

  bool Watch(unsigned pid);

 private:
  static void CALLBACK OnParentEnded(void* self, BOOLEAN timed_out);
  void ReleaseOnce();

  volatile LONG holding_ = 0;
  base::win::ScopedHandle process_;
  HANDLE wait_ = nullptr;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORTER_MAIN_H_
