/*
 * Exercises the file helpers against real files inside a fresh ScopedTempDir that the fixture
 * creates before each test and removes afterwards. The cases cover contents that stress the read
 * loop, size limits at and around buffer boundaries, sharing with an open writer, nested and
 * conflicting directories, read-only and recursive deletion, replacing copies and moves, unique
 * temporary names, and path normalisation against a changed current directory. The last two tests
 * check ScopedTempDir itself: deletion on destruction, Take and move assignment.
 */
#include "base/files/file_util.h"

#include <set>
#include <string>

#include "base/files/file_path.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class FileUtilTest : public testing::Test {
 protected:
  // Each test gets its own empty directory, so the fixed file names used below never collide
  // between tests.
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }
  FilePath Path(std::wstring_view name) const { return temp_dir_.GetPath().Append(name); }

  ScopedTempDir temp_dir_;
};

TEST_F(FileUtilTest, WriteAndReadBack) {
  // Covers empty data, CRLF bytes that must come back untranslated, an embedded NUL kept by the
  // explicit length 10, and 200 KiB that spans several 64 KiB reads.
  const std::string kContents[] = {
      std::string(),
      std::string("text\r\nwith lines\n"),
      std::string("nul\0inside", 10),
      std::string(200 * 1024, 'x'),  // more than one read
  };
  for (const std::string& contents : kContents) {
    // A non-ASCII character in the name checks that the wide-character calls are used throughout.
    const FilePath file = Path(L"file \x0418.bin");
    ASSERT_TRUE(WriteFile(file, contents));
    std::string read;
    EXPECT_TRUE(ReadFileToString(file, &read));
    EXPECT_EQ(contents, read);
    int64_t size = -1;
    EXPECT_TRUE(GetFileSize(file, &size));
    EXPECT_EQ(static_cast<int64_t>(contents.size()), size);
  }
}

// A file longer than the limit is not read beyond it; one of the limit's length is read whole.
TEST_F(FileUtilTest, ReadWithMaxSize) {
  const FilePath file = Path(L"limited.bin");
  // max_size 100000 falls inside the second 64 KiB read. 128 KiB is reached exactly after two
  // reads, and the third read keeps 0 bytes, so the result is still false.
  const struct {
    size_t file_size;
    size_t max_size;
    bool read_whole;
  } kCases[] = {
      {0, 0, true},
      {1, 0, false},
      {4, 5, true},
      {5, 5, true},
      {6, 5, false},
      {200 * 1024, 200 * 1024, true},     // over several reads
      {200 * 1024, 100 * 1000, false},    // the limit inside a read
      {200 * 1024, 128 * 1024, false},    // the limit at the end of a read
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.file_size << " bytes, at most " << c.max_size);
    std::string contents(c.file_size, '\0');
    for (size_t i = 0; i < contents.size(); ++i)
      contents[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(WriteFile(file, contents));
    // Starts non-empty to show that the function clears the output before it reads.
    std::string read = "stale";
    EXPECT_EQ(c.read_whole, ReadFileToStringWithMaxSize(file, &read, c.max_size));
    EXPECT_EQ(contents.substr(0, c.max_size), read);
    // A null output must give the same verdict, so the limit check works without storing anything.
    EXPECT_EQ(c.read_whole, ReadFileToStringWithMaxSize(file, nullptr, c.max_size));
  }
  std::string read = "stale";
  EXPECT_FALSE(ReadFileToStringWithMaxSize(Path(L"missing.txt"), &read, 10));
  EXPECT_EQ("", read);
}

TEST_F(FileUtilTest, WriteReplacesAndAppendExtends) {
  const FilePath file = Path(L"f.txt");
  ASSERT_TRUE(WriteFile(file, "a long first version"));
  // The shorter second write must not keep the tail of the first, because CREATE_ALWAYS truncates.
  ASSERT_TRUE(WriteFile(file, "short"));
  ASSERT_TRUE(AppendToFile(file, "+more"));
  std::string read;
  ASSERT_TRUE(ReadFileToString(file, &read));
  EXPECT_EQ("short+more", read);
  EXPECT_FALSE(AppendToFile(Path(L"missing.txt"), "x"));
}

TEST_F(FileUtilTest, ReadFailures) {
  std::string read = "stale";
  EXPECT_FALSE(ReadFileToString(Path(L"missing.txt"), &read));
  EXPECT_EQ("", read);
  // Opening a directory with CreateFileW fails without FILE_FLAG_BACKUP_SEMANTICS, so reading one
  // reports false.
  EXPECT_FALSE(ReadFileToString(temp_dir_.GetPath(), nullptr));
  // WriteFile does not create missing parent directories.
  EXPECT_FALSE(WriteFile(Path(L"no\\such\\dir\\f.txt"), "x"));
  int64_t size = 0;
  EXPECT_FALSE(GetFileSize(Path(L"missing.txt"), &size));
}

TEST_F(FileUtilTest, ReadsFileThatIsOpenForWriting) {
  const FilePath file = Path(L"open.log");
  // The writer's handle shares read and write access. The reader opens with kShareAll, which
  // includes write sharing, so its open does not conflict with the writer's GENERIC_WRITE.
  HANDLE handle = ::CreateFileW(file.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  DWORD written = 0;
  ::WriteFile(handle, "held", 4, &written, nullptr);
  std::string read;
  EXPECT_TRUE(ReadFileToString(file, &read));
  EXPECT_EQ("held", read);
  ::CloseHandle(handle);
}

TEST_F(FileUtilTest, CreateDirectory) {
  const FilePath nested = Path(L"a\\b\\c \x20AC");
  EXPECT_TRUE(CreateDirectory(nested));
  EXPECT_TRUE(DirectoryExists(nested));
  EXPECT_TRUE(CreateDirectory(nested));  // already there
  // Checks that a trailing separator is accepted.
  EXPECT_TRUE(CreateDirectory(Path(L"x\\y\\")));

  const FilePath file = Path(L"plain_file");
  ASSERT_TRUE(WriteFile(file, "x"));
  EXPECT_FALSE(CreateDirectory(file));
  // The parent exists but is a file, so the recursive parent step fails.
  EXPECT_FALSE(CreateDirectory(file.Append(L"below")));
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(PathExists(Path(L"missing")));
}

TEST_F(FileUtilTest, DeleteFile) {
  const FilePath file = Path(L"f.txt");
  ASSERT_TRUE(WriteFile(file, "x"));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(PathExists(file));
  EXPECT_TRUE(DeleteFile(file));  // nothing left to delete

  const FilePath read_only = Path(L"ro.txt");
  ASSERT_TRUE(WriteFile(read_only, "x"));
  ASSERT_TRUE(::SetFileAttributesW(read_only.value().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(DeleteFile(read_only));
  EXPECT_FALSE(PathExists(read_only));

  const FilePath dir = Path(L"dir");
  ASSERT_TRUE(CreateDirectory(dir));
  ASSERT_TRUE(WriteFile(dir.Append(L"inside"), "x"));
  // RemoveDirectoryW refuses a directory that still has entries.
  EXPECT_FALSE(DeleteFile(dir));  // not empty
  EXPECT_TRUE(PathExists(dir.Append(L"inside")));
  ASSERT_TRUE(DeleteFile(dir.Append(L"inside")));
  EXPECT_TRUE(DeleteFile(dir));
  EXPECT_FALSE(PathExists(dir));
}

TEST_F(FileUtilTest, DeletePathRecursively) {
  const FilePath root = Path(L"tree");
  ASSERT_TRUE(CreateDirectory(root.Append(L"a\\b")));
  ASSERT_TRUE(CreateDirectory(root.Append(L"empty")));
  ASSERT_TRUE(WriteFile(root.Append(L"top.txt"), "x"));
  ASSERT_TRUE(WriteFile(root.Append(L"a\\b\\deep \x0418.txt"), "x"));
  const FilePath read_only = root.Append(L"a\\ro.txt");
  ASSERT_TRUE(WriteFile(read_only, "x"));
  // A read-only file deep in the tree checks that the recursive delete clears the attribute before
  // deleting.
  ASSERT_TRUE(::SetFileAttributesW(read_only.value().c_str(), FILE_ATTRIBUTE_READONLY));

  // The sibling's name starts with the root's name, so it would be caught if the enumeration
  // matched by prefix rather than inside the root.
  const FilePath sibling = Path(L"tree2");
  ASSERT_TRUE(WriteFile(sibling, "must survive"));

  EXPECT_TRUE(DeletePathRecursively(root));
  EXPECT_FALSE(PathExists(root));
  EXPECT_TRUE(PathExists(sibling));
  EXPECT_TRUE(DeletePathRecursively(root));
  EXPECT_TRUE(DeletePathRecursively(sibling));  // a plain file
  EXPECT_FALSE(PathExists(sibling));
}

TEST_F(FileUtilTest, CopyAndMove) {
  const FilePath source = Path(L"source.txt");
  const FilePath copy = Path(L"copy.txt");
  ASSERT_TRUE(WriteFile(source, "payload"));
  // The longer old contents must be gone entirely after the copy.
  ASSERT_TRUE(WriteFile(copy, "old contents that are longer"));
  EXPECT_TRUE(CopyFile(source, copy));
  std::string read;
  ASSERT_TRUE(ReadFileToString(copy, &read));
  EXPECT_EQ("payload", read);
  EXPECT_FALSE(CopyFile(Path(L"missing"), copy));

  const FilePath moved = Path(L"sub\\moved.txt");
  ASSERT_TRUE(CreateDirectory(moved.DirName()));
  EXPECT_TRUE(Move(copy, moved));
  EXPECT_FALSE(PathExists(copy));
  ASSERT_TRUE(ReadFileToString(moved, &read));
  EXPECT_EQ("payload", read);
  EXPECT_TRUE(Move(source, moved));  // replaces
  EXPECT_FALSE(PathExists(source));

  const FilePath moved_dir = Path(L"renamed");
  // Move also renames a directory together with its contents.
  EXPECT_TRUE(Move(moved.DirName(), moved_dir));
  EXPECT_TRUE(PathExists(moved_dir.Append(L"moved.txt")));
}

TEST_F(FileUtilTest, TemporaryFilesAndDirectories) {
  std::set<FilePath> seen;
  for (int i = 0; i < 5; ++i) {
    FilePath file;
    ASSERT_TRUE(CreateTemporaryFileInDir(temp_dir_.GetPath(), &file));
    EXPECT_TRUE(PathExists(file));
    EXPECT_EQ(temp_dir_.GetPath(), file.DirName());
    // Names from both kinds share one set, so a repeated name from either helper fails the test.
    EXPECT_TRUE(seen.insert(file).second);

    FilePath dir;
    ASSERT_TRUE(CreateTemporaryDirInDir(temp_dir_.GetPath(), L"pre_", &dir));
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_EQ(0u, dir.BaseName().value().find(L"pre_"));
    EXPECT_TRUE(seen.insert(dir).second);
  }
  FilePath file;
  // A missing directory fails on the first attempt instead of using up all 50.
  EXPECT_FALSE(CreateTemporaryFileInDir(Path(L"missing"), &file));

  FilePath temp;
  ASSERT_TRUE(GetTempDir(&temp));
  EXPECT_TRUE(DirectoryExists(temp));
  EXPECT_FALSE(temp.EndsWithSeparator());
  FilePath new_dir;
  ASSERT_TRUE(CreateNewTempDirectory(L"vn_test", &new_dir));
  EXPECT_TRUE(temp.IsParent(new_dir));
  EXPECT_TRUE(DeletePathRecursively(new_dir));
}

TEST_F(FileUtilTest, CurrentDirectoryAndAbsolutePaths) {
  FilePath original;
  ASSERT_TRUE(GetCurrentDirectory(&original));
  ASSERT_TRUE(CreateDirectory(Path(L"work\\inner")));
  // The expected values are built from what the system reports after the change, not from the path
  // the test constructed.
  ASSERT_TRUE(SetCurrentDirectory(Path(L"work")));
  FilePath current;
  ASSERT_TRUE(GetCurrentDirectory(&current));

  const struct {
    const wchar_t* input;
    FilePath expected;
  } kCases[] = {
      {L"inner", current.Append(L"inner")},
      {L"inner\\..\\other.txt", current.Append(L"other.txt")},
      {L".\\inner\\.\\x", current.Append(L"inner\\x")},
      {L"C:\\a\\..\\b", FilePath(L"C:\\b")},
      {L"C:/a/b", FilePath(L"C:\\a\\b")},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, MakeAbsoluteFilePath(FilePath(c.input))) << FilePath(c.input);
  EXPECT_TRUE(MakeAbsoluteFilePath(FilePath()).empty());

  EXPECT_FALSE(SetCurrentDirectory(Path(L"missing")));
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_TRUE(SetCurrentDirectory(original));
}

TEST(ScopedTempDirTest, DeletesOnDestruction) {
  FilePath path;
  {
    ScopedTempDir dir;
    ASSERT_TRUE(dir.CreateUniqueTempDir());
    // A ScopedTempDir that already holds a directory refuses a second one.
    EXPECT_FALSE(dir.CreateUniqueTempDir());
    path = dir.GetPath();
    ASSERT_TRUE(WriteFile(path.Append(L"f.txt"), "x"));
    ASSERT_TRUE(CreateDirectory(path.Append(L"sub\\deeper")));
  }
  EXPECT_FALSE(PathExists(path));
}

TEST(ScopedTempDirTest, TakeKeepsAndMoveTransfers) {
  ScopedTempDir outer;
  ASSERT_TRUE(outer.CreateUniqueTempDir());
  FilePath kept;
  {
    ScopedTempDir dir;
    ASSERT_TRUE(dir.CreateUniqueTempDirUnderPath(outer.GetPath().Append(L"base")));
    // Take gives up ownership, so the directory survives the end of this scope.
    kept = dir.Take();
    EXPECT_FALSE(dir.IsValid());
  }
  EXPECT_TRUE(DirectoryExists(kept));

  FilePath moved_path;
  {
    ScopedTempDir target;
    {
      ScopedTempDir source;
      ASSERT_TRUE(source.Set(outer.GetPath().Append(L"set")));
      moved_path = source.GetPath();
      // After the move, the source's destructor must not delete the directory. Only the target's
      // destructor does.
      target = std::move(source);
    }
    EXPECT_TRUE(DirectoryExists(moved_path));
    EXPECT_EQ(moved_path, target.GetPath());
  }
  EXPECT_FALSE(PathExists(moved_path));
}

}  // namespace
}  // namespace base
