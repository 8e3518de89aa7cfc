/*
 * Writes a short text crash log for another process that crashed. WriteReporterShortCrashLog opens
 * that process and copies its ExceptionInfoBlock from the given address. It has WriteMinidumpFile
 * dump the process into a temporary file, which DumpToMemory reads back and deletes, then follows
 * the block's exception pointers for the code and address. WriteShortCrashLog writes the header,
 * metadata and dump bytes into a freshly made file, and that file is deleted again when any write
 * fails.
 */
#include "desktop/windows/crash_reporter/short_crash_log.h"

#include <psapi.h>

#include <cinttypes>
#include <vector>

#include "base/files/file_util.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_report_metadata.h"
#include "desktop/windows/crash_reporter/crash_file_stream.h"
#include "desktop/windows/crash_reporter/exception_info_block.h"
#include "desktop/windows/crash_reporter/minidump_writer.h"

namespace crash_reporter {

namespace {

// The dump of |process| through a temporary file, read back whole; empty on failure.
std::vector<uint8_t> DumpToMemory(HANDLE process, DWORD pid, const ExceptionInfoBlock& block,
                                  uint64_t limit) {
  std::vector<uint8_t> bytes;
  wchar_t folder[MAX_PATH + 1];
  wchar_t temp_file[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  // A length above MAX_PATH is the buffer size GetTempPathW needed, so the folder did not fit;
  // GetTempFileNameW with 0 creates the file whose name it returns.
  if (length == 0 || length > MAX_PATH || !::GetTempFileNameW(folder, L"vcr", 0, temp_file))
    return bytes;
  {
    // The name GetTempFileName reserved may have been replaced since: made afresh, never followed.
    base::win::ScopedHandle file(base::win::CreateFreshFile(base::FilePath(temp_file),
                                                            GENERIC_READ | GENERIC_WRITE, 0));
    // The handle, opened with share mode 0, closes at the end of this block, before DeleteFileW
    // runs.
    LARGE_INTEGER size = {};
    // The size must fit the DWORD count that ReadFile takes, hence the upper bound; an empty dump
    // counts as a failure.
    if (file.is_valid() && WriteMinidumpFile(process, pid, block, file.get(), limit) &&
        ::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 && size.QuadPart < 0xFFFFFFFFLL) {
      bytes.resize(static_cast<size_t>(size.QuadPart));
      LARGE_INTEGER start = {};
      DWORD read = 0;
      // The position goes back to byte 0 and the whole file is read in one call; a short read
      // empties the result.
      if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) ||
          !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
          read != bytes.size()) {
        bytes.clear();
      }
    }
  }
  ::DeleteFileW(temp_file);
  return bytes;
}

}  // namespace

// Each step runs only while every earlier one has succeeded, so the first failed write skips the
// rest and the result is false.
bool WriteShortCrashLog(FILE* stream, const std::wstring& image_name, uint32_t exception_code,
                        uintptr_t exception_address, const uint8_t* dump, size_t dump_size) {
  CrashLogInfo info;
  AddProcessTypeMetadata(&info);
  // The address is padded to 12 hex digits, so 0x401234 prints as 000000401234; the base is always
  // written as zeros.
  bool ok = std::fprintf(stream,
                         "VARNU-CRASHLOG V1 desktop%s %s %s windows  release\r\n%ls caused "
                         "exception %X at address %012" PRIXPTR " (BASE: 00000000)\r\n",
                         info.product_suffix.c_str(), info.version.c_str(),
                         info.build_number.c_str(), image_name.c_str(), exception_code,
                         exception_address) >= 0;
  if (!info.metadata.empty()) {
    ok = ok && std::fputs("\r\nmetadata:\r\n", stream) >= 0;
    for (const auto& [name, value] : info.metadata)
      ok = ok && std::fprintf(stream, "%s=\"%s\"\r\n", name.c_str(), value.c_str()) >= 0;
  }
  ok = ok && std::fputs("\r\nminidump:\r\n", stream) >= 0;
  // The dump bytes go out unchanged, so the stream must be binary for CR LF and zero bytes to
  // survive.
  ok = ok && std::fwrite(dump, 1, dump_size, stream) == dump_size;
  return ok;
}

bool WriteReporterShortCrashLog(DWORD pid, uintptr_t block_address, const base::FilePath& file,
                                uint64_t limit, base::win::FileIdentity* made) {
  base::win::ScopedHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.is_valid()) return false;
  wchar_t image[MAX_PATH];
  // GetProcessImageFileNameW gives a device path, and only the part after the last backslash is
  // kept; a return of 0 leaves the name empty.
  const DWORD image_length = ::GetProcessImageFileNameW(process.get(), image, MAX_PATH);
  std::wstring image_name(image, image_length);
  const size_t slash = image_name.find_last_of(L'\\');
  if (slash != std::wstring::npos) image_name = image_name.substr(slash + 1);

  ExceptionInfoBlock block = {};
  // No file is created when the block cannot be read or the dump fails.
  if (!ReadProcessBytes(process.get(), block_address, &block, sizeof(block))) return false;
  const std::vector<uint8_t> dump = DumpToMemory(process.get(), pid, block, limit);
  if (dump.empty()) return false;

  uint32_t code = 0;
  uintptr_t address = 0;
  EXCEPTION_POINTERS pointers = {};
  EXCEPTION_RECORD record = {};
  // When the pointers or the record cannot be read, the code and address stay 0 and the log is
  // still written.
  if (ReadProcessBytes(process.get(), block.exception_pointers, &pointers, sizeof(pointers)) &&
      ReadProcessBytes(process.get(), reinterpret_cast<uintptr_t>(pointers.ExceptionRecord),
                       &record, sizeof(record))) {
    code = record.ExceptionCode;
    address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  }
  FILE* stream = CreateFreshCrashFile(file, /*binary=*/true, made);
  if (!stream) return false;
  bool ok = WriteShortCrashLog(stream, image_name, code, address, dump.data(), dump.size());
  // fclose runs even after a failed write, and a failed close also fails the log.
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) base::DeleteFile(file);
  return ok;
}

}  // namespace crash_reporter
