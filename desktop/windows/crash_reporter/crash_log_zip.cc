#include "desktop/windows/crash_reporter/crash_log_zip.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/win/scoped_handle.h"
#include "zip.h"
// After it: iowin32.h needs its declarations.
#include "iowin32.h"

namespace {

constexpr char kEntryName[] = "crashlog.txt";
constexpr int kCompressionLevel = 9;
constexpr DWORD kCopyChunk = 1024 * 1024;

bool CopyLogIntoEntry(const std::wstring& log_path, zipFile zip) {
  base::win::ScopedHandle log(::CreateFileW(log_path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!log.is_valid() || !::GetFileSizeEx(log.get(), &size) || size.QuadPart <= 0) return false;
  zip_fileinfo info = {};
  if (zipOpenNewFileInZip(zip, kEntryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          kCompressionLevel) != ZIP_OK) {
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, kCopyChunk)));
  LONGLONG left = size.QuadPart;
  bool complete = true;
  while (left > 0) {
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(left, kCopyChunk));
    DWORD read = 0;
    if (!::ReadFile(log.get(), buffer.data(), want, &read, nullptr) || read != want ||
        zipWriteInFileInZip(zip, buffer.data(), read) != ZIP_OK) {
      complete = false;
      break;
    }
    left -= read;
  }
  return zipCloseFileInZip(zip) == ZIP_OK && complete;
}

}  // namespace

bool ZipCrashLog(const std::wstring& log_path, const std::wstring& zip_path) {
  zlib_filefunc64_def wide_files;
  fill_win32_filefunc64W(&wide_files);
  zipFile zip = zipOpen2_64(zip_path.c_str(), APPEND_STATUS_CREATE, nullptr, &wide_files);
  if (!zip) return false;
  const bool copied = CopyLogIntoEntry(log_path, zip);
  const bool closed = zipClose(zip, nullptr) == ZIP_OK;
  if (copied && closed) return true;
  ::DeleteFileW(zip_path.c_str());
  return false;
}
