// A file copy onto a disk that fills up (a small tmpfs drive, base/test/full_disk.h): the copy that
// ran out of room leaves nothing of itself, so a retry finds the place as it was and the rollback
// gives back what was there before, never the partial copy.
#include <windows.h>

#include <memory>
#include <string>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/full_disk.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "gtest/gtest.h"

namespace {

constexpr uint64_t kMegabyte = 1 << 20;

TEST(FileCopyFullDiskTest, ACopyWithoutRoomLeavesNothingOfItselfForRetriesOrTheRollback) {
  base::test::ScopedFullDisk disk;
  if (!disk.available()) GTEST_SKIP() << "No full disk here (tools/full_disk.sh mounts one).";
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath source = temp.GetPath().Append(L"palvert.dll");
  ASSERT_TRUE(base::WriteFile(source, std::string(4 * kMegabyte, 'p')));
  const base::FilePath existing = disk.folder().Append(L"existing.dll");
  ASSERT_TRUE(base::WriteFile(existing, "the file that was there"));

  const struct {
    const char* name;
    base::FilePath target;
  } kCases[] = {
      {"into a new folder", disk.folder().Append(L"Varnu\\1.0\\palvert.dll")},
      {"over an existing file", existing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(disk.LeaveFree(1 * kMegabyte));
    Transaction transaction;
    // The first try and a retry, as the installation's copy step makes them.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      EXPECT_FALSE(transaction.Execute(std::make_unique<FileCopy>(source, c.target)));
      if (c.target == existing) {
        std::string contents;
        EXPECT_TRUE(base::ReadFileToString(existing, &contents));
        EXPECT_EQ("the file that was there", contents);
      } else {
        EXPECT_FALSE(base::PathExists(c.target));
        EXPECT_FALSE(base::PathExists(disk.folder().Append(L"Varnu")));
      }
    }
    transaction.Rollback();
    if (c.target == existing) {
      std::string contents;
      EXPECT_TRUE(base::ReadFileToString(existing, &contents));
      EXPECT_EQ("the file that was there", contents);
    } else {
      EXPECT_FALSE(base::PathExists(disk.folder().Append(L"Varnu")));
    }
    // Nothing else stays on the disk: no partial copy, no file moved aside.
    base::FileEnumerator left(disk.folder(), true,
                              base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = left.Next(); !path.empty(); path = left.Next())
      EXPECT_EQ(existing, path);
  }
}

}  // namespace
