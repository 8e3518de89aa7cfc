/*
 * Builds a small tree in a temporary folder and checks which entries FileEnumerator reports for
 * each mix of depth, type mask and pattern. It also covers a missing root and
 * GetFileNamesInFolder.
 */
#include "base/files/file_enumerator.h"

#include <algorithm>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Returns the reported paths relative to |root| (its length plus one separator removed) and
// sorted, so the checks do not depend on the order the system lists entries in.
std::vector<std::wstring> Walk(const FilePath& root, bool recursive, int types,
                               const std::wstring& pattern = L"*") {
  std::vector<std::wstring> relative;
  FileEnumerator enumerator(root, recursive, types, pattern);
  for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    relative.push_back(path.value().substr(root.value().size() + 1));
  std::sort(relative.begin(), relative.end());
  return relative;
}

TEST(FileEnumeratorTest, WalksByTypeDepthAndPattern) {
  ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const FilePath root = temp.GetPath();
  ASSERT_TRUE(CreateDirectory(root.Append(L"sub\\deeper")));
  ASSERT_TRUE(CreateDirectory(root.Append(L"empty")));
  for (const wchar_t* file : {L"a.lnk", L"b.txt", L"sub\\c.lnk", L"sub\\deeper\\d.txt"})
    ASSERT_TRUE(WriteFile(root.Append(file), "x"));

  // Files are written only in root, sub and sub\deeper, and "empty" holds none, so "empty" appears
  // only when DIRECTORIES is requested. The last case shows that the pattern filters folders too,
  // so "sub" is never entered.
  const struct {
    bool recursive;
    int types;
    const wchar_t* pattern;
    std::vector<std::wstring> expected;
  } kCases[] = {
      {false, FileEnumerator::FILES, L"*", {L"a.lnk", L"b.txt"}},
      {false, FileEnumerator::DIRECTORIES, L"*", {L"empty", L"sub"}},
      {true, FileEnumerator::FILES, L"*", {L"a.lnk", L"b.txt", L"sub\\c.lnk", L"sub\\deeper\\d.txt"}},
      {true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES, L"*",
       {L"a.lnk", L"b.txt", L"empty", L"sub", L"sub\\c.lnk", L"sub\\deeper", L"sub\\deeper\\d.txt"}},
      {false, FileEnumerator::FILES, L"*.lnk", {L"a.lnk"}},
      {true, FileEnumerator::FILES, L"*.lnk", {L"a.lnk"}},  // "sub" does not match the pattern
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, Walk(root, c.recursive, c.types, c.pattern)) << c.pattern << c.types;

  // A root that does not exist ends the walk at the first Next instead of failing.
  EXPECT_TRUE(Walk(root.Append(L"missing"), true, FileEnumerator::FILES).empty());
  std::vector<std::wstring> names = GetFileNamesInFolder(root);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"a.lnk", L"b.txt"}), names);
}

}  // namespace
}  // namespace base
