/*
 * Finds the drive named by the VN_TEST_FULL_DISK environment variable, gives tests an emptied
 * folder on it, and can fill the drive with a zero-filled file so that only a chosen number of
 * bytes stay free. The constructor clears any folder and filler left over before creating the
 * folder again. The destructor removes both, but only when a drive was found.
 */
#include "base/test/full_disk.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/win/scoped_handle.h"

namespace base::test {

ScopedFullDisk::ScopedFullDisk() {
  wchar_t drive[16] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"VN_TEST_FULL_DISK", drive, 16);
  // Zero means the variable is unset; 16 or more means its value did not fit the buffer.
  if (length == 0 || length >= 16) return;
  const FilePath root(std::wstring(drive) + L"\\");
  if (!DirectoryExists(root)) return;
  root_ = root;
  folder_ = root_.Append(L"test");
  filler_ = root_.Append(L"filler.bin");
  DeletePathRecursively(folder_);
  DeleteFile(filler_);
  CreateDirectory(folder_);
}

ScopedFullDisk::~ScopedFullDisk() {
  if (!available()) return;
  DeletePathRecursively(folder_);
  DeleteFile(filler_);
}

uint64_t ScopedFullDisk::FreeBytes() const {
  ULARGE_INTEGER free_bytes = {};
  if (!::GetDiskFreeSpaceExW(root_.value().c_str(), &free_bytes, nullptr, nullptr)) return 0;
  return free_bytes.QuadPart;
}

bool ScopedFullDisk::LeaveFree(uint64_t bytes) {
  // The old filler is deleted first, so a later call measures the whole drive again.
  DeleteFile(filler_);
  const uint64_t free_bytes = FreeBytes();
  if (free_bytes < bytes) return false;
  win::ScopedHandle file(::CreateFileW(filler_.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return false;
  const std::vector<char> zeros(1 << 16, 0);
  // Example: with 10 MiB free and bytes = 1 MiB, 9 MiB is written in 144 chunks of 64 KiB.
  uint64_t left = free_bytes - bytes;
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(left, zeros.size()));
    DWORD written = 0;
    if (!::WriteFile(file.get(), zeros.data(), chunk, &written, nullptr) || written != chunk)
      return false;
    left -= chunk;
  }
  return true;
}

}  // namespace base::test
