/*
 * Tests MemoryMappedFile against real files in a fresh temporary directory. It checks that the
 * mapped bytes match what was written, that the open file refuses a writer, that an empty file
 * maps as valid and empty, and that a missing file fails with ERROR_FILE_NOT_FOUND left in
 * GetLastError.
 */
#include "base/files/memory_mapped_file.h"

#include <windows.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(MemoryMappedFileTest, MapsTheWholeFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  // The first string is built with an explicit length so its zero byte does not end it early; the
  // second is 196613 bytes, which is not a whole number of 65536-byte units.
  const std::string kContents[] = {std::string("MZ\0\x01 short", 9), std::string(3 * 65536 + 5, 'q')};
  for (const std::string& contents : kContents) {
    // Each pass rewrites the same path; the previous pass's file object went out of scope at the
    // end of its iteration, so its handles are closed before WriteFile runs.
    const FilePath path = dir.GetPath().Append(L"mapped.bin");
    ASSERT_TRUE(WriteFile(path, contents));
    MemoryMappedFile file;
    ASSERT_TRUE(file.Initialize(path));
    ASSERT_EQ(contents.size(), file.length());
    EXPECT_EQ(contents, std::string(reinterpret_cast<const char*>(file.data()), file.length()));
    // Readers may share it, writers may not.
    HANDLE writer = ::CreateFileW(path.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    // The open fails because Initialize shares the file for reading only, which denies a
    // GENERIC_WRITE open.
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  }
}

// Windows will not map an empty file, but it is readable: valid with nothing in it.
TEST(MemoryMappedFileTest, EmptyFileIsValidAndEmpty) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const FilePath path = dir.GetPath().Append(L"empty.bin");
  ASSERT_TRUE(WriteFile(path, ""));
  MemoryMappedFile file;
  ASSERT_TRUE(file.Initialize(path));
  EXPECT_TRUE(file.IsValid());
  EXPECT_EQ(0u, file.length());
}

TEST(MemoryMappedFileTest, MissingFileIsNotMapped) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  MemoryMappedFile file;
  EXPECT_FALSE(file.Initialize(dir.GetPath().Append(L"missing.bin")));
  // Read straight after Initialize, which leaves the CreateFileW error in place.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
  EXPECT_FALSE(file.IsValid());
}

}  // namespace
}  // namespace base
