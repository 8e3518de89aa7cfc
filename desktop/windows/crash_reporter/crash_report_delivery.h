#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_DELIVERY_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_DELIVERY_H_

#include <windows.h>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"
#include "desktop/windows/crash_reporter/crash_key_map.h"

namespace crash_reporter {

// After a text crash log was written: asks the crash server for a crash id, then posts the log with
// its metadata (or drops it when the server is busy) and records the reply's location in the
// crash-guid file. |made|: the identity the log was written with; only that file is sent.
void DeliverTextCrashLog(unsigned long crash_number, const base::FilePath& file,
                         const base::win::FileIdentity& made, const CrashKeyMap& keys,
                         bool keep_logs);
// After a client's minidump was written: posts it with its metadata.
void DeliverMinidump(HANDLE client_process, const base::FilePath& file,
                     const base::win::FileIdentity& made, const CrashKeyMap& keys, bool keep_logs);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_DELIVERY_H_
