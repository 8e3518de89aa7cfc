/*
 * Writes a crash log into a new zip file for upload by giving minizip a table of Win32 callbacks,
 * so every byte of the zip goes through one handle made by base::win::CreateFreshFile. ZipCrashLog
 * passes |zip_made| as the table's opaque value, which OpenZip fills with the new file's identity.
 * CopyLogIntoEntry then opens the log only as the file matching |log_made| and streams it into one
 * deflated entry in pieces of at most 1 MiB. Each stream owns a heap ZipFile whose error flag
 * ZipError reports and which CloseZip frees. The zip is closed on every path and deleted by name
 * when any step failed.
 */
#include "desktop/windows/crash_reporter/crash_log_zip.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "zip.h"

namespace {

constexpr char kEntryName[] = "crashlog.txt";
constexpr int kCompressionLevel = 9;
constexpr DWORD kCopyChunk = 1024 * 1024;

// The zip file's input and output for minizip, over a file that ZipCrashLog makes afresh (never
// through a link that the user put at its name; see base::win::CreateFreshFile).
struct ZipFile {
  HANDLE handle;
  int error;
};

// |opaque|: where the zip's identity goes.
voidpf ZCALLBACK OpenZip(voidpf opaque, const void* name, int mode) {
  // Only the create mode is served, so minizip can never reopen an existing file at the path to
  // read or append to it.
  if (!(mode & ZLIB_FILEFUNC_MODE_CREATE)) return nullptr;
  // Share mode 0 keeps every other handle off the zip while it is written, and the identity of the
  // made file goes into |opaque|, which is ZipCrashLog's |zip_made|.
  const HANDLE handle = base::win::CreateFreshFile(
      base::FilePath(static_cast<const wchar_t*>(name)), GENERIC_READ | GENERIC_WRITE, 0,
      static_cast<base::win::FileIdentity*>(opaque));
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // CloseZip frees it. The error flag starts clear and is set by any failed read, write, tell or
  // seek.
  return new ZipFile{handle, 0};
}

uLong ZCALLBACK ReadZip(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* file = static_cast<ZipFile*>(stream);
  DWORD read = 0;
  // A failed read still returns the count that was read, often 0, and ZipError then reports the
  // flag to minizip.
  if (!::ReadFile(file->handle, buffer, size, &read, nullptr)) file->error = 1;
  return read;
}

uLong ZCALLBACK WriteZip(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto* file = static_cast<ZipFile*>(stream);
  DWORD written = 0;
  if (!::WriteFile(file->handle, buffer, size, &written, nullptr)) file->error = 1;
  return written;
}

ZPOS64_T ZCALLBACK TellZip(voidpf, voidpf stream) {
  auto* file = static_cast<ZipFile*>(stream);
  LARGE_INTEGER zero = {};
  LARGE_INTEGER position = {};
  if (!::SetFilePointerEx(file->handle, zero, &position, FILE_CURRENT)) {
    file->error = 1;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(position.QuadPart);
}

long ZCALLBACK SeekZip(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<ZipFile*>(stream);
  // Any origin other than SEEK_CUR or SEEK_END, which includes SEEK_SET, counts from the start.
  DWORD method = FILE_BEGIN;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) method = FILE_CURRENT;
  if (origin == ZLIB_FILEFUNC_SEEK_END) method = FILE_END;
  LARGE_INTEGER distance = {};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(file->handle, distance, nullptr, method)) {
    file->error = 1;
    return -1;
  }
  return 0;
}

int ZCALLBACK CloseZip(voidpf, voidpf stream) {
  auto* file = static_cast<ZipFile*>(stream);
  // The ZipFile is deleted whether or not the handle closed. The -1 makes zipClose fail, so
  // ZipCrashLog deletes the zip.
  const bool closed = ::CloseHandle(file->handle) != 0;
  delete file;
  return closed ? 0 : -1;
}

int ZCALLBACK ZipError(voidpf, voidpf stream) {
  return static_cast<ZipFile*>(stream)->error;
}

bool CopyLogIntoEntry(const std::wstring& log_path, const base::win::FileIdentity& made,
                      zipFile zip) {
  // The reporter's own log and no other: a link, another name or a file moved onto its name could
  // otherwise carry another file into the upload.
  base::win::ScopedHandle log(
      base::win::OpenOwnFile(base::FilePath(log_path), made, GENERIC_READ, FILE_SHARE_READ));
  LARGE_INTEGER size = {};
  // An invalid handle (no log, or not the file |made| describes), an unknown size or a zero-byte
  // log returns before any entry is added.
  if (!log.is_valid() || !::GetFileSizeEx(log.get(), &size) || size.QuadPart <= 0) return false;
  zip_fileinfo info = {};
  // The zeroed info gives the entry no date and no attributes.
  if (zipOpenNewFileInZip(zip, kEntryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          kCompressionLevel) != ZIP_OK) {
    return false;
  }
  // The buffer holds one chunk, or the whole log when that is smaller. A 2,500,000-byte log uses a
  // 1,048,576-byte buffer and three reads: 1,048,576, 1,048,576 and 402,848.
  std::vector<char> buffer(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, kCopyChunk)));
  LONGLONG left = size.QuadPart;
  bool complete = true;
  while (left > 0) {
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(left, kCopyChunk));
    DWORD read = 0;
    // A short read counts as a failure, because |left| was fixed from the size measured at open.
    if (!::ReadFile(log.get(), buffer.data(), want, &read, nullptr) || read != want ||
        zipWriteInFileInZip(zip, buffer.data(), read) != ZIP_OK) {
      complete = false;
      break;
    }
    left -= read;
  }
  // The entry is closed even after a failed copy, so zipClose finds no entry open. The result is
  // false if either the copy or the close went wrong.
  return zipCloseFileInZip(zip) == ZIP_OK && complete;
}

}  // namespace

bool ZipCrashLog(const std::wstring& log_path, const base::win::FileIdentity& log_made,
                 const std::wstring& zip_path, base::win::FileIdentity* zip_made) {
  zlib_filefunc64_def files = {&OpenZip, &ReadZip,  &WriteZip, &TellZip,
                               &SeekZip, &CloseZip, &ZipError, zip_made};
  // APPEND_STATUS_CREATE makes minizip open with the create mode, which OpenZip requires.
  zipFile zip = zipOpen2_64(zip_path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
  if (!zip) return false;
  const bool copied = CopyLogIntoEntry(log_path, log_made, zip);
  // zipClose runs even when the copy failed, so CloseZip releases the handle before the file is
  // deleted.
  const bool closed = zipClose(zip, nullptr) == ZIP_OK;
  if (copied && closed) return true;
  ::DeleteFileW(zip_path.c_str());
  return false;
}
