// Randomized paths checked for properties that hold between FilePath's operations, fixed seed.

#include <random>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/test_random.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::wstring RandomPath(test::TestRandom& random) {
  static constexpr std::wstring_view kStarts[] = {L"",     L"C:",   L"c:\\", L"\\",   L"\\\\",
                                                  L"\\\\\\", L"//",   L"C:/",  L"\\\\?\\", L"z:\\\\"};
  static constexpr std::wstring_view kPieces[] = {L"a",  L"B",  L".",  L"..", L" ",  L":",
                                                  L"\\", L"/",  L"\\\\", L".txt", L".tar", L".gz",
                                                  L"C:", L"\x0418"};
  std::wstring path(random.Pick(kStarts));
  const size_t count = random.Below(7);
  for (size_t i = 0; i < count; ++i) path += random.Pick(kPieces);
  return path;
}

// A plain name: no separator, not "." or "..", no drive letter look.
std::wstring RandomName(test::TestRandom& random) {
  static constexpr std::wstring_view kNames[] = {L"x", L"name.txt", L"a b", L".hidden", L"x..",
                                                 L"\x0418\x0432", L"archive.tar.gz", L"x."};
  return std::wstring(random.Pick(kNames));
}

TEST(FilePathRandomTest, OperationsAgreeWithEachOther) {
  test::TestRandom random(42);
  for (int i = 0; i < 4000; ++i) {
    const FilePath path(RandomPath(random));
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << path);

    // None of these may crash, and the stripping ones are idempotent.
    const FilePath stripped = path.StripTrailingSeparators();
    EXPECT_EQ(stripped, stripped.StripTrailingSeparators());
    EXPECT_EQ(path.DirName(), path.StripTrailingSeparators().DirName());
    EXPECT_EQ(path.BaseName(), path.StripTrailingSeparators().BaseName());
    path.Extension();
    path.FinalExtension();
    path.RemoveExtension();
    path.ReplaceExtension(L".new");
    path.AddExtension(L"new");
    path.ReferencesParent();
    // A separator after a bare drive makes its root ("C:" -> "C:\\"); anywhere else it strips off.
    const bool bare_drive = stripped.value().size() == 2 && stripped.value()[1] == L':';
    if (!bare_drive) {
      EXPECT_EQ(stripped, path.AsEndingWithSeparator().StripTrailingSeparators());
    }

    // DirName never grows and ends at a fixed point.
    FilePath dir = path;
    for (int step = 0; step < 20; ++step) {
      const FilePath up = dir.DirName();
      ASSERT_LE(up.value().size(), std::max<size_t>(dir.value().size(), 1));
      if (up == dir) break;
      dir = up;
    }
    EXPECT_EQ(dir, dir.DirName());

    // Appending a plain name: the name is the base name, the old path is the dir name and a parent.
    if (path.empty() || path.value() == L".") continue;
    const std::wstring name = RandomName(random);
    const FilePath child = path.Append(name);
    EXPECT_EQ(name, child.BaseName().value()) << child;
    EXPECT_EQ(stripped, child.DirName()) << child;
    EXPECT_TRUE(path.IsParent(child)) << child;
    FilePath relative;
    ASSERT_TRUE(path.AppendRelativePath(child, &relative)) << child;
    EXPECT_EQ(name, relative.value()) << child;
    EXPECT_FALSE(child.IsParent(path)) << child;
    EXPECT_FALSE(path.IsParent(path));
    // Compared with the stripped path: three or more leading separators strip down to one.
    EXPECT_EQ(stripped.IsAbsolute(), child.IsAbsolute()) << child;
  }
}

TEST(FilePathRandomTest, OrderingAgreesWithEquality) {
  test::TestRandom random(7);
  for (int i = 0; i < 3000; ++i) {
    const FilePath a(RandomPath(random));
    const FilePath b(RandomPath(random));
    const bool same = !(a < b) && !(b < a);
    EXPECT_EQ(same, a == b) << a << " / " << b;
    EXPECT_EQ(a == b, b == a) << a << " / " << b;
  }
}

}  // namespace
}  // namespace base
