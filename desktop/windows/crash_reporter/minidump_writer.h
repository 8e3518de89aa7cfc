#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_WRITER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_WRITER_H_

#include <windows.h>

#include <dbghelp.h>

#include <cstdint>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"
#include "desktop/windows/crash_reporter/exception_info_block.h"

namespace crash_reporter {

inline constexpr uint32_t kVersionStreamType = 0x10000;
inline constexpr uint32_t kAssertionStreamType = 0x10001;
inline constexpr uint64_t kReporterMinidumpLimit = 512000;

// A minidump of a crashed client: reads the crashing thread's id and EXCEPTION_POINTERS address (and
// the assertion information, when |assertion_address| is not 0) out of the client; writes |file| or
// leaves nothing. |made| receives the dump's identity.
bool WriteClientMinidump(DWORD pid, uintptr_t thread_id_address, uintptr_t exception_pointers_address,
                         uintptr_t assertion_address, const base::FilePath& file, uint64_t limit,
                         base::win::FileIdentity* made);
// The same for a crashed reporter, whose whole block is at |block_address|.
bool WriteReporterMinidump(DWORD pid, uintptr_t block_address, const base::FilePath& file,
                           uint64_t limit, base::win::FileIdentity* made);

using MiniDumpWriteDumpFunction = decltype(&::MiniDumpWriteDump);
// Writes the dump into |file| (from its start): with indirectly referenced memory first, then the
// normal type when that is too large or refused; false when neither fits within |limit|.
// |write_dump| null means dbghelp's.
bool WriteMinidumpFile(HANDLE process, DWORD pid, const ExceptionInfoBlock& block, HANDLE file,
                       uint64_t limit, MiniDumpWriteDumpFunction write_dump = nullptr);

// The process's memory at |address|, exactly |size| bytes.
bool ReadProcessBytes(HANDLE process, uintptr_t address, void* buffer, size_t size);

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_MINIDUMP_WRITER_H_
