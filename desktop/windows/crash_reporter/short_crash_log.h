#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_SHORT_CRASH_LOG_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_SHORT_CRASH_LOG_H_

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"

namespace crash_reporter {

// A short text crash log of a crashed reporter with its minidump embedded; |made| receives the
// log's identity.
bool WriteReporterShortCrashLog(DWORD pid, uintptr_t block_address, const base::FilePath& file,
                                uint64_t limit, base::win::FileIdentity* made);
// The log's header, metadata and the raw dump bytes, every line ending in CR LF.
bool WriteShortCrashLog(FILE* stream, const std::wstring& image_name, uint32_t exception_code,
                        uintptr_t exception_address, const uint8_t* dump, size_t dump_size);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_SHORT_CRASH_LOG_H_
