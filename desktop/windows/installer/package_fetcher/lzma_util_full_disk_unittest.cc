// The unpacker on a disk that fills up (a small tmpfs drive, base/test/full_disk.h): the files and
// the decoding buffers' files need room at once, and a disk without it is refused with the disk's
// error before anything is written (a buffer page that cannot be backed would fault).
#include <windows.h>

#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/test/full_disk.h"
#include "desktop/windows/installer/package_fetcher/lzma_util.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace {

base::FilePath Archives() {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(L"testdata").Append(L"package").Append(L"archives");
}

TEST(LzmaUtilFullDiskTest, ADiskWithoutRoomForTheFilesAndBuffersIsRefusedFirst) {
  base::test::ScopedFullDisk disk;
  if (!disk.available()) GTEST_SKIP() << "No full disk here (tools/full_disk.sh mounts one).";
  constexpr uint64_t kMegabyte = 1 << 20;
  // "big.txt" is 12 MB in one block, decoded whole (LZMA) or through a window of its size (LZMA2):
  // 24 MB of file and buffer at once.
  const struct {
    const wchar_t* archive;
    uint64_t free_bytes;
    int result;
  } kCases[] = {
      {L"big_lzma.7z", 6 * kMegabyte, ERROR_DISK_FULL},    // room for neither
      {L"big_lzma2.7z", 20 * kMegabyte, ERROR_DISK_FULL},  // for the buffer, not for both
      {L"big_lzma.7z", 26 * kMegabyte, 0},
      {L"big_lzma2.7z", 26 * kMegabyte, 0},
      // Four blocks of 3 MB: room for the files and one buffer (not for all four buffers) is
      // enough, the blocks are then decoded one or two at a time.
      {L"blocks.7z", 14 * kMegabyte, ERROR_DISK_FULL},
      {L"blocks.7z", 17 * kMegabyte, 0},
  };
  const base::FilePath destination = disk.folder().Append(L"package");
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.archive << " with " << c.free_bytes << " bytes free");
    ASSERT_TRUE(base::DeletePathRecursively(destination));
    ASSERT_TRUE(base::CreateDirectory(destination));
    ASSERT_TRUE(disk.LeaveFree(c.free_bytes));
    rc_l10n::ScopedLogCapture log;
    LzmaUtil util;
    ASSERT_EQ(0u, util.OpenArchive(Archives().Append(c.archive)));
    EXPECT_EQ(c.result, util.UnPack(destination, nullptr)) << log.All();
    std::vector<std::wstring> left;
    base::FileEnumerator files(destination, true, base::FileEnumerator::FILES);
    for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
      left.push_back(path.BaseName().value());
    if (c.result == 0) {
      EXPECT_EQ(std::wstring(c.archive) == L"blocks.7z" ? 4u : 1u, left.size());
      int64_t total = 0;
      for (const std::wstring& name : left) {
        int64_t size = 0;
        EXPECT_TRUE(base::GetFileSize(destination.Append(name), &size)) << name;
        total += size;
      }
      EXPECT_EQ(12 * static_cast<int64_t>(kMegabyte), total);
    } else {
      EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Not enough free space to unpack")) << log.All();
      // Refused before anything is written.
      EXPECT_TRUE(left.empty());
    }
  }
}

}  // namespace
