/*
 * Tests the base name taken from host paths, the numbering of taken target names in a fresh
 * temporary folder, and that ScopedTempFile deletes each file it lets go of.
 */
#include "legacy_installer/target_file.h"

#include <gtest/gtest.h>

#include "legacy_installer/test_paths.h"

namespace brenlo {
namespace {

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates or empties the file; on failure ASSERT_NE ends only this helper, not the calling test.
void Touch(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ::CloseHandle(file);
}

TEST(TargetFile, HostBaseName) {
  const struct {
    const wchar_t* path;
    const wchar_t* base;
  } cases[] = {
      {L"C:\\Downloads\\setup.exe", L"setup"},
      {L"C:\\Downloads\\varnu.setup.exe", L"varnu.setup"},
      {L"C:\\Down.loads\\setup", L"setup"},  // a dot before the last "\" does not count
      {L"setup.exe", L"setup"},
      {L"C:\\Downloads\\", L""},
  };
  // The last case ends in a backslash and gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(c.base, HostBaseName(c.path)) << c.path;
}

TEST(TargetFile, TakenNamesGetTheSmallestFreeNumber) {
  const std::wstring folder = test::NewTempFolder(L"legacy_target");
  const std::wstring host = L"C:\\Users\\Someone\\Downloads\\setup.exe";
  EXPECT_EQ(folder + L"setup xp.exe", ChooseTargetFile(folder, host));
  Touch(folder + L"setup xp.exe");
  EXPECT_EQ(folder + L"setup xp (1).exe", ChooseTargetFile(folder, host));
  Touch(folder + L"setup xp (1).exe");
  // (3) is taken while (2) is free, so the choice must be the smallest free number, not one past
  // the largest.
  Touch(folder + L"setup xp (3).exe");
  EXPECT_EQ(folder + L"setup xp (2).exe", ChooseTargetFile(folder, host));
  for (const wchar_t* name : {L"setup xp.exe", L"setup xp (1).exe", L"setup xp (3).exe"})
    ::DeleteFileW((folder + name).c_str());
  ::RemoveDirectoryW(folder.c_str());
}

TEST(TargetFile, ScopedTempFileDeletesWhatItHeld) {
  const std::wstring folder = test::NewTempFolder(L"legacy_scoped");
  const std::wstring first = folder + L"first.exe";
  const std::wstring second = folder + L"second.exe";
  Touch(first);
  Touch(second);
  {
    ScopedTempFile file;
    file.Reset(first);
    EXPECT_TRUE(Exists(first));
    // Holding a new path deletes the file held before it.
    file.Reset(second);
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Exists(second));
    file.Delete();
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(file.path().empty());
    // The file is made again and held again, so leaving the scope, not Delete, must remove it.
    Touch(first);
    file.Reset(first);
  }
  EXPECT_FALSE(Exists(first));
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace brenlo
