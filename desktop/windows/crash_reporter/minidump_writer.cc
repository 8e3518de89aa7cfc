/*
 * Writes minidumps of another process from the reporter side. WriteClientMinidump reads the
 * crashing client's thread id, exception pointers and optional assertion from the separate
 * addresses it registered. WriteReporterMinidump reads a whole ExceptionInfoBlock from one
 * address. Both open the process for query and memory reads, create a fresh file through
 * WriteNewDumpFile and call WriteMinidumpFile. That function adds a version stream, plus an
 * assertion stream for invalid-parameter crashes, and tries kDumpTypes in order until a dump fits
 * under the size limit.
 */
#include "desktop/windows/crash_reporter/minidump_writer.h"

#include <string>

#include "base/files/file_util.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_library.h"
#include "desktop/windows/installer/service/product_info.h"

namespace crash_reporter {

namespace {

// Tried in order: the richer type first, then MiniDumpNormal when the first is refused with
// E_INVALIDARG or comes out larger than the limit.
constexpr MINIDUMP_TYPE kDumpTypes[] = {MiniDumpWithIndirectlyReferencedMemory, MiniDumpNormal};

MiniDumpWriteDumpFunction SystemMiniDumpWriteDump() {
  // Function-local static, so dbghelp.dll is looked up once, on first use; a null result makes
  // WriteMinidumpFile fail.
  static const auto function = base::win::GetSystemLibraryFunction<MiniDumpWriteDumpFunction>(
      L"dbghelp.dll", "MiniDumpWriteDump");
  return function;
}

// Creates |file| for the dump; deletes it again when |write| fails.
template <typename Write>
bool WriteNewDumpFile(const base::FilePath& file, base::win::FileIdentity* made, Write write) {
  base::win::ScopedHandle handle(
      base::win::CreateFreshFile(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, made));
  if (!handle.is_valid()) return false;
  const bool ok = write(handle.get());
  handle.Close();
  // The handle is closed before the delete because it was created sharing only reading.
  if (!ok) base::DeleteFile(file);
  return ok;
}

}  // namespace

bool ReadProcessBytes(HANDLE process, uintptr_t address, void* buffer, size_t size) {
  SIZE_T read = 0;
  // A partial read counts as a failure.
  return ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), buffer, size,
                             &read) &&
         read == size;
}

bool WriteMinidumpFile(HANDLE process, DWORD pid, const ExceptionInfoBlock& block, HANDLE file,
                       uint64_t limit, MiniDumpWriteDumpFunction write_dump) {
  // A null write_dump selects the system MiniDumpWriteDump, so callers can pass in their own
  // writer.
  if (!write_dump) write_dump = SystemMiniDumpWriteDump();
  if (!write_dump) return false;

  MINIDUMP_EXCEPTION_INFORMATION exception = {};
  exception.ThreadId = block.thread_id;
  exception.ExceptionPointers = reinterpret_cast<EXCEPTION_POINTERS*>(block.exception_pointers);
  // The addresses are the crashed process's own.
  exception.ClientPointers = TRUE;

  // The stream holds the bytes without a terminator: a version "1.2.3" with build 456 gives "1.2.3
  // 456", BufferSize 9.
  std::string version = ProductInfo::GetVersion() + " " +
                        std::to_string(ProductInfo::GetBuildNumber());
  // A local copy gives the stream a non-const buffer, since block is a const reference.
  crash_kit::AssertionInfo assertion = block.assertion;
  MINIDUMP_USER_STREAM streams[2] = {};
  streams[0].Type = kVersionStreamType;
  streams[0].BufferSize = static_cast<ULONG>(version.size());
  streams[0].Buffer = version.data();
  ULONG stream_count = 1;
  // Only invalid-parameter crashes carry the assertion stream; exceptions, pure calls and
  // terminates get the version stream alone.
  if (block.assertion.kind == crash_kit::kAssertionInvalidParameter) {
    streams[1].Type = kAssertionStreamType;
    streams[1].BufferSize = sizeof(assertion);
    streams[1].Buffer = &assertion;
    stream_count = 2;
  }
  MINIDUMP_USER_STREAM_INFORMATION user_streams = {stream_count, streams};

  for (MINIDUMP_TYPE type : kDumpTypes) {
    LARGE_INTEGER start = {};
    // Each attempt starts from an empty file, so a too-large earlier dump leaves no tail behind.
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
      return false;
    const BOOL written = write_dump(process, pid, file, type,
                                    block.exception_pointers ? &exception : nullptr,
                                    &user_streams, nullptr);
    if (written) {
      LARGE_INTEGER size = {};
      if (!::GetFileSizeEx(file, &size)) return false;
      // With a 10 MB limit, a 15 MB first dump moves on to MiniDumpNormal; if that one comes to 2
      // MB the function returns true.
      if (static_cast<uint64_t>(size.QuadPart) <= limit) return true;
    } else if (static_cast<HRESULT>(::GetLastError()) != E_INVALIDARG) {
      return false;
    }
    // Too large, or this type refused: the next one, from an empty file.
  }
  LARGE_INTEGER start = {};
  // All types failed or were too large: the file is left empty, and WriteNewDumpFile then deletes
  // it.
  if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(file);
  return false;
}

bool WriteClientMinidump(DWORD pid, uintptr_t thread_id_address, uintptr_t exception_pointers_address,
                         uintptr_t assertion_address, const base::FilePath& file, uint64_t limit,
                         base::win::FileIdentity* made) {
  base::win::ScopedHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.is_valid()) return false;
  ExceptionInfoBlock block = {};
  // Read separately because the client registers the address of each value on its own.
  if (!ReadProcessBytes(process.get(), exception_pointers_address, &block.exception_pointers,
                        sizeof(block.exception_pointers)) ||
      !ReadProcessBytes(process.get(), thread_id_address, &block.thread_id,
                        sizeof(block.thread_id))) {
    return false;
  }
  if (assertion_address) {
    if (!ReadProcessBytes(process.get(), assertion_address, &block.assertion,
                          sizeof(block.assertion))) {
      return false;
    }
  } else {
    // Without an assertion address the crash is recorded as a plain exception, with the other
    // assertion fields left zero.
    block.assertion.kind = crash_kit::kAssertionException;
  }
  return WriteNewDumpFile(file, made, [&](HANDLE handle) {
    return WriteMinidumpFile(process.get(), pid, block, handle, limit);
  });
}

bool WriteReporterMinidump(DWORD pid, uintptr_t block_address, const base::FilePath& file,
                           uint64_t limit, base::win::FileIdentity* made) {
  base::win::ScopedHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.is_valid()) return false;
  ExceptionInfoBlock block = {};
  // Here the whole block is one structure in the target process, read in a single call.
  if (!ReadProcessBytes(process.get(), block_address, &block, sizeof(block))) return false;
  return WriteNewDumpFile(file, made, [&](HANDLE handle) {
    return WriteMinidumpFile(process.get(), pid, block, handle, limit);
  });
}

}  // namespace crash_reporter
