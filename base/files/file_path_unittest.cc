/*
 * Table tests for FilePath: each case passes one input through an operation and compares value()
 * with the expected text, printing the input on failure. Together they pin down root handling
 * ("C:", "C:\", "\", "\\"), trailing separators, double extensions, drive-letter case and which
 * characters count as separators.
 */
#include "base/files/file_path.h"

#include <sstream>

#include "gtest/gtest.h"

namespace base {
namespace {

struct UnaryCase {
  const wchar_t* input;
  const wchar_t* expected;
};

struct BinaryCase {
  const wchar_t* first;
  const wchar_t* second;
  const wchar_t* expected;
};

TEST(FilePathTest, DirName) {
  // Roots are fixed points ("C:", "C:\", "\" and "\\" map to themselves), and a name directly
  // under a UNC prefix keeps that prefix: "\\server" gives "\\".
  const UnaryCase kCases[] = {
      {L"", L"."},
      {L"aa", L"."},
      {L"aa\\", L"."},
      {L"aa\\bb", L"aa"},
      {L"aa\\bb\\", L"aa"},
      {L"aa\\\\bb", L"aa"},
      {L"aa/bb", L"aa"},
      {L"C:\\aa\\bb", L"C:\\aa"},
      {L"C:\\aa\\bb\\\\", L"C:\\aa"},
      {L"C:\\aa", L"C:\\"},
      {L"C:\\", L"C:\\"},
      {L"C:", L"C:"},
      {L"C:aa", L"C:"},
      {L"C:aa\\bb", L"C:aa"},
      {L"\\aa", L"\\"},
      {L"\\", L"\\"},
      {L"\\\\server", L"\\\\"},
      {L"\\\\server\\share", L"\\\\server"},
      {L"\\\\", L"\\\\"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, FilePath(c.input).DirName().value()) << FilePath(c.input);
}

TEST(FilePathTest, BaseName) {
  // "C:\" gives "\" because a root is returned minus its drive, and "C:" has nothing after the
  // drive, so it gives "".
  const UnaryCase kCases[] = {
      {L"", L""},
      {L"aa", L"aa"},
      {L"aa\\bb", L"bb"},
      {L"aa\\bb\\", L"bb"},
      {L"aa/bb.txt", L"bb.txt"},
      {L"C:\\aa\\bb", L"bb"},
      {L"C:\\aa", L"aa"},
      {L"C:\\", L"\\"},
      {L"C:", L""},
      {L"C:aa", L"aa"},
      {L"\\", L"\\"},
      {L"\\\\server", L"server"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, FilePath(c.input).BaseName().value()) << FilePath(c.input);
}

// "archive.TAR.XZ" shows that the ".tar" pairing ignores case. ".profile" is all extension, so
// removing it leaves "". "setup.1.2.exe" keeps only ".exe" because ".exe" is not a compression
// type. "C:\a.dir\file" shows that a dot in a folder name is not an extension.
TEST(FilePathTest, Extensions) {
  const struct {
    const wchar_t* path;
    const wchar_t* extension;
    const wchar_t* final_extension;
    const wchar_t* without_extension;
  } kCases[] = {
      {L"C:\\a\\file.txt", L".txt", L".txt", L"C:\\a\\file"},
      {L"C:\\a\\file", L"", L"", L"C:\\a\\file"},
      {L"C:\\a.dir\\file", L"", L"", L"C:\\a.dir\\file"},
      {L"archive.tar.gz", L".tar.gz", L".gz", L"archive"},
      {L"archive.TAR.XZ", L".TAR.XZ", L".XZ", L"archive"},
      {L"setup.1.2.exe", L".exe", L".exe", L"setup.1.2"},
      {L"data.gz", L".gz", L".gz", L"data"},
      {L"file.", L".", L".", L"file"},
      {L".profile", L".profile", L".profile", L""},
      {L".", L"", L"", L"."},
      {L"a\\..", L"", L"", L"a\\.."},
      {L"C:\\a\\file.txt\\", L".txt", L".txt", L"C:\\a\\file"},
  };
  for (const auto& c : kCases) {
    const FilePath path(c.path);
    EXPECT_EQ(c.extension, path.Extension()) << path;
    EXPECT_EQ(c.final_extension, path.FinalExtension()) << path;
    EXPECT_EQ(c.without_extension, path.RemoveExtension().value()) << path;
  }
  // RemoveFinalExtension drops only ".gz", leaving the ".tar" that Extension would also have
  // taken.
  EXPECT_EQ(L"archive.tar", FilePath(L"archive.tar.gz").RemoveFinalExtension().value());
}

TEST(FilePathTest, AddAndReplaceExtension) {
  // A trailing separator is stripped before the extension is added ("dir\file\" + "log" gives
  // "dir\file.log"), and "." or ".." has no name to extend, so the result is an empty path.
  const BinaryCase kAdd[] = {
      {L"file", L"txt", L"file.txt"},
      {L"file", L".txt", L"file.txt"},
      {L"file.tar", L"gz", L"file.tar.gz"},
      {L"file", L"", L"file"},
      {L"dir\\file\\", L"log", L"dir\\file.log"},
      {L".", L"txt", L""},
      {L"..", L"txt", L""},
  };
  for (const auto& c : kAdd)
    EXPECT_EQ(c.expected, FilePath(c.first).AddExtension(c.second).value()) << FilePath(c.first);

  // "file.tar.gz" loses the whole ".tar.gz", and the dot in the folder "a.b" is not taken for an
  // extension.
  const BinaryCase kReplace[] = {
      {L"file.txt", L"log", L"file.log"},
      {L"file.txt", L".log", L"file.log"},
      {L"file", L"log", L"file.log"},
      {L"file.tar.gz", L"zip", L"file.zip"},
      {L"file.txt", L"", L"file"},
      {L"file.txt", L".", L"file"},
      {L"C:\\a.b\\c", L"d", L"C:\\a.b\\c.d"},
      {L"..", L"txt", L""},
  };
  for (const auto& c : kReplace)
    EXPECT_EQ(c.expected, FilePath(c.first).ReplaceExtension(c.second).value()) << FilePath(c.first);
}

TEST(FilePathTest, Append) {
  // Trailing separators, including a "/", are cut and replaced by one inserted "\", and a bare
  // drive joins without one ("C:" + "b" gives "C:b").
  const BinaryCase kCases[] = {
      {L"", L"a", L"a"},
      {L".", L"a", L"a"},
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\", L"b", L"C:\\a\\b"},
      {L"C:\\a\\\\", L"b", L"C:\\a\\b"},
      {L"C:\\a", L"\\b", L"C:\\a\\b"},
      {L"C:\\a/", L"b", L"C:\\a\\b"},
      {L"C:\\", L"b", L"C:\\b"},
      {L"C:", L"b", L"C:b"},
      {L"\\\\server", L"share", L"\\\\server\\share"},
      {L"C:\\a", L"b\\c.txt", L"C:\\a\\b\\c.txt"},
      {L"C:\\a", L"", L"C:\\a"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, FilePath(c.first).Append(c.second).value()) << FilePath(c.first);
    // The FilePath overload must give the same result as the string one.
    EXPECT_EQ(c.expected, FilePath(c.first).Append(FilePath(c.second)).value());
  }
  EXPECT_EQ(L"C:\\a\\b", FilePath(L"C:\\a").AppendASCII("b").value());
}

// "1:\a" is not a drive path because the letter must be ASCII alphabetic, and "\a" is relative to
// the current drive.
TEST(FilePathTest, IsAbsolute) {
  const struct {
    const wchar_t* path;
    bool absolute;
  } kCases[] = {
      {L"C:\\", true},        {L"c:/a", true},       {L"\\\\server\\share", true},
      {L"\\\\?\\C:\\a", true}, {L"C:", false},        {L"C:a", false},
      {L"\\a", false},         {L"a\\b", false},      {L"", false},
      {L"1:\\a", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.absolute, FilePath(c.path).IsAbsolute()) << FilePath(c.path);
}

// Only the drive letter ignores case ("c:\a" is a parent of "C:\a\b" but "C:\A" is not), "/" and
// "\" match as separators, and a path is not its own parent.
TEST(FilePathTest, IsParentAndAppendRelativePath) {
  const struct {
    const wchar_t* parent;
    const wchar_t* child;
    const wchar_t* relative;  // null: not a parent
  } kCases[] = {
      {L"C:\\a", L"C:\\a\\b", L"b"},
      {L"C:\\a\\", L"C:\\a\\b\\c", L"b\\c"},
      {L"c:\\a", L"C:\\a\\b", L"b"},
      {L"C:\\a", L"C:/a/b", L"b"},
      {L"C:\\", L"C:\\a", L"a"},
      {L"\\\\server\\share", L"\\\\server\\share\\x", L"x"},
      {L"C:\\a", L"C:\\a", nullptr},
      {L"C:\\a", L"C:\\ab", nullptr},
      {L"C:\\a\\b", L"C:\\a", nullptr},
      {L"C:\\a", L"D:\\a\\b", nullptr},
      {L"C:\\A", L"C:\\a\\b", nullptr},
      {L"", L"a", nullptr},
      {L"a", L"a\\b", L"b"},
  };
  for (const auto& c : kCases) {
    const FilePath parent(c.parent);
    const FilePath child(c.child);
    SCOPED_TRACE(testing::Message() << parent << " / " << child);
    EXPECT_EQ(c.relative != nullptr, parent.IsParent(child));
    // Starting from a non-empty base checks that AppendRelativePath appends to *path instead of
    // overwriting it, and that it leaves *path unchanged when it fails.
    FilePath relative(L"X:\\base");
    EXPECT_EQ(c.relative != nullptr, parent.AppendRelativePath(child, &relative));
    if (c.relative)
      EXPECT_EQ(FilePath(L"X:\\base").Append(c.relative), relative);
    else
      EXPECT_EQ(FilePath(L"X:\\base"), relative);
  }
}

TEST(FilePathTest, GetComponents) {
  EXPECT_EQ((std::vector<std::wstring>{L"C:", L"\\", L"a", L"b"}),
            FilePath(L"C:\\a\\\\b\\").GetComponents());
  EXPECT_EQ((std::vector<std::wstring>{L"\\\\", L"server", L"share"}),
            FilePath(L"\\\\server\\share").GetComponents());
  // "C:a" has no root separator, so only the drive and the name appear.
  EXPECT_EQ((std::vector<std::wstring>{L"C:", L"a"}), FilePath(L"C:a").GetComponents());
  EXPECT_TRUE(FilePath().GetComponents().empty());
}

TEST(FilePathTest, StripTrailingAndNormalizeSeparators) {
  // Only separators beyond the root are removed: "C:\\" keeps one, and "\\" keeps both because
  // together they form a UNC root.
  const UnaryCase kStrip[] = {
      {L"C:\\a\\", L"C:\\a"}, {L"C:\\a\\/\\", L"C:\\a"}, {L"C:\\", L"C:\\"}, {L"C:\\\\", L"C:\\"},
      {L"\\", L"\\"},          {L"\\\\", L"\\\\"},         {L"a", L"a"},       {L"", L""},
  };
  for (const auto& c : kStrip)
    EXPECT_EQ(c.expected, FilePath(c.input).StripTrailingSeparators().value()) << FilePath(c.input);
  EXPECT_EQ(L"C:\\a\\b\\", FilePath(L"C:/a/b/").NormalizePathSeparators().value());
  EXPECT_TRUE(FilePath(L"a\\").EndsWithSeparator());
  EXPECT_EQ(L"a\\", FilePath(L"a").AsEndingWithSeparator().value());
}

// "a\.. \b" counts because trailing spaces are ignored, while "..b", "b.." and "..." are ordinary
// names.
TEST(FilePathTest, ReferencesParent) {
  const struct {
    const wchar_t* path;
    bool references;
  } kCases[] = {
      {L"..", true},         {L"a\\..\\b", true}, {L"C:\\a\\..", true}, {L"a/../b", true},
      {L"a\\.. \\b", true},  {L"a\\..b", false},  {L"a\\b..", false},   {L"...", false},
      {L"C:\\a\\b", false},  {L"", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.references, FilePath(c.path).ReferencesParent()) << FilePath(c.path);
}

// == folds only the drive letter and does not normalize separators, and < treats "c:\a" and "C:\a"
// as neither less than the other.
TEST(FilePathTest, Comparison) {
  EXPECT_EQ(FilePath(L"c:\\a"), FilePath(L"C:\\a"));
  EXPECT_NE(FilePath(L"C:\\a"), FilePath(L"C:\\A"));
  EXPECT_NE(FilePath(L"C:\\a"), FilePath(L"C:/a"));
  EXPECT_FALSE(FilePath(L"c:\\a") < FilePath(L"C:\\a"));
  EXPECT_FALSE(FilePath(L"C:\\a") < FilePath(L"c:\\a"));
  EXPECT_TRUE(FilePath(L"C:\\a") < FilePath(L"C:\\b"));
}

TEST(FilePathTest, TextConversions) {
  // A non-ASCII path must round-trip through UTF-8, print the same UTF-8 through operator<<, and
  // give "" from MaybeAsASCII.
  const FilePath wide(L"C:\\\x0418\\\x20AC.txt");
  EXPECT_EQ("C:\\\xD0\x98\\\xE2\x82\xAC.txt", wide.AsUTF8Unsafe());
  EXPECT_EQ(wide, FilePath::FromUTF8Unsafe(wide.AsUTF8Unsafe()));
  EXPECT_EQ("", wide.MaybeAsASCII());
  EXPECT_EQ("C:\\plain", FilePath(L"C:\\plain").MaybeAsASCII());
  std::ostringstream out;
  out << wide;
  EXPECT_EQ(wide.AsUTF8Unsafe(), out.str());
}

}  // namespace
}  // namespace base
