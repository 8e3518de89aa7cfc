#include "desktop/windows/installer/package_fetcher/lzma_util.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

// The archives are made at build time by 7-Zip from one source tree
// (testdata/make_archive_fixtures.py); unpacked, they must give that tree back byte for byte.

namespace {

base::FilePath Archives() {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(L"testdata").Append(L"package").Append(L"archives");
}

// Every file (with its contents) and folder (contents "<folder>") under |root|, by relative path.
std::map<std::wstring, std::string> Tree(const base::FilePath& root) {
  std::map<std::wstring, std::string> tree;
  base::FileEnumerator files(root, true,
                             base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    base::FilePath relative;
    EXPECT_TRUE(root.AppendRelativePath(path, &relative));
    std::string contents = "<folder>";
    if (!base::DirectoryExists(path)) {
      EXPECT_TRUE(base::ReadFileToString(path, &contents));
    }
    tree[relative.value()] = contents;
  }
  return tree;
}

FILETIME LastWriteTime(const base::FilePath& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  EXPECT_TRUE(::GetFileAttributesExW(path.value().c_str(), GetFileExInfoStandard, &data));
  return data.ftLastWriteTime;
}

size_t CountEntries(const base::FilePath& root) {
  size_t count = 0;
  base::FileEnumerator entries(root, true,
                               base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  while (!entries.Next().empty()) ++count;
  return count;
}

uint64_t AsNumber(FILETIME time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

class RecordingObserver : public PackageFetcherObserver {
 public:
  void SetTotalProgress(int total) override { Record("total " + std::to_string(total)); }
  void SetCurrentProgress(int current) override { Record("current " + std::to_string(current)); }
  void NotifyStalled() override { Record("stalled"); }
  void NotifyStatusChanged(int status) override { Record("status " + std::to_string(status)); }

  std::vector<std::string> calls;
  bool all_on_creating_thread = true;

 private:
  void Record(const std::string& call) {
    calls.push_back(call);
    if (std::this_thread::get_id() != thread_) all_on_creating_thread = false;
  }
  std::thread::id thread_ = std::this_thread::get_id();
};

class LzmaUtilTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.CreateUniqueTempDir()); }

  base::FilePath Destination() const { return dir_.GetPath().Append(L"package"); }

  int UnPack(const wchar_t* archive, base::FilePath* last = nullptr) {
    LzmaUtil util;
    EXPECT_EQ(0u, util.OpenArchive(Archives().Append(archive)));
    return util.UnPack(Destination(), last);
  }

  base::ScopedTempDir dir_;
};

TEST_F(LzmaUtilTest, EachCodecGivesTheTreeBack) {
  const std::map<std::wstring, std::string> source = Tree(Archives().Append(L"tree"));
  ASSERT_TRUE(source.count(L"empty_folder"));
  ASSERT_TRUE(source.count(L"empty.dat"));
  ASSERT_TRUE(source.count(L"sub\\deeper\\more.txt"));
  const wchar_t* const kArchives[] = {
      L"lzma_solid.7z", L"lzma_not_solid.7z", L"lzma2_solid.7z", L"lzma2_blocks.7z",
      L"bcj2.7z",       L"bcj2_blocks.7z",    L"copy.7z",        L"no_times.7z",
      L"lzma2_small_window.7z", L"bcj_small_window.7z",
  };
  for (const wchar_t* archive : kArchives) {
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    RecordingObserver observer;
    LzmaUtil util;
    util.set_observer(&observer);
    ASSERT_EQ(0u, util.OpenArchive(Archives().Append(archive)));
    base::FilePath last;
    EXPECT_EQ(0, util.UnPack(Destination(), &last)) << archive;
    EXPECT_EQ(source, Tree(Destination())) << archive;
    EXPECT_TRUE(Destination().IsParent(last)) << archive;

    // The total, then each entry's index in order, all on the calling thread.
    ASSERT_FALSE(observer.calls.empty());
    std::vector<std::string> expected = {observer.calls[0]};
    const int total = std::stoi(observer.calls[0].substr(6));
    for (int i = 0; i < total; ++i) expected.push_back("current " + std::to_string(i));
    EXPECT_EQ(expected, observer.calls) << archive;
    EXPECT_EQ(static_cast<int>(source.size()), total) << archive;
    EXPECT_TRUE(observer.all_on_creating_thread) << archive;
  }
}

TEST_F(LzmaUtilTest, TimesAreKeptWhenTheArchiveHasThem) {
  const base::FilePath tree = Archives().Append(L"tree");
  ASSERT_EQ(0, UnPack(L"lzma2_blocks.7z"));
  for (const wchar_t* name : {L"readme.txt", L"empty.dat", L"sub\\deeper\\more.txt", L"program.exe"})
    EXPECT_EQ(AsNumber(LastWriteTime(tree.Append(name))),
              AsNumber(LastWriteTime(Destination().Append(name))))
        << name;

  // Without stored times the files carry the time of writing.
  ASSERT_TRUE(base::DeletePathRecursively(Destination()));
  FILETIME before;
  ::GetSystemTimeAsFileTime(&before);
  ASSERT_EQ(0, UnPack(L"no_times.7z"));
  for (const wchar_t* name : {L"readme.txt", L"empty.dat", L"program.exe"})
    EXPECT_GE(AsNumber(LastWriteTime(Destination().Append(name))) + 20000000, AsNumber(before))
        << name;
}

TEST_F(LzmaUtilTest, NoTemporaryFileIsLeftBehind) {
  ASSERT_EQ(0, UnPack(L"lzma2_blocks.7z"));
  for (const auto& [path, contents] : Tree(Destination()))
    EXPECT_EQ(std::wstring::npos, path.find(L".tmp")) << path;
}

// A folder where no temporary file can be made: the blocks are decoded on the heap.
TEST_F(LzmaUtilTest, BuffersOnTheHeapWithoutATemporaryFile) {
  LzmaUtil util;
  util.set_buffer_folder_for_testing(dir_.GetPath().Append(L"no such folder"));
  ASSERT_EQ(0u, util.OpenArchive(Archives().Append(L"bcj2_blocks.7z")));
  EXPECT_EQ(0, util.UnPack(Destination(), nullptr));
  EXPECT_EQ(Tree(Archives().Append(L"tree")), Tree(Destination()));
}

TEST_F(LzmaUtilTest, HostileNamesAreRefused) {
  std::string names;
  ASSERT_TRUE(base::ReadFileToString(Archives().Append(L"hostile_names.txt"), &names));
  // The destination lies two levels down, so that "..\..\evil.txt" stays in the temporary folder
  // where the test can look for it.
  const base::FilePath destination = dir_.GetPath().Append(L"one").Append(L"two");
  size_t index = 0;
  for (size_t start = 0; start < names.size(); ++index) {
    const size_t end = names.find('\n', start);
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    rc_l10n::ScopedLogCapture log;
    LzmaUtil util;
    RecordingObserver observer;
    util.set_observer(&observer);
    ASSERT_EQ(0u, util.OpenArchive(Archives().Append(L"hostile_" + std::to_wstring(index) + L".7z")));
    EXPECT_EQ(6, util.UnPack(destination, nullptr)) << name;
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Unsafe entry name in archive: " + name))
        << name << "\n" << log.All();
    // Refused before anything was written, the harmless entry before it included.
    EXPECT_TRUE(Tree(dir_.GetPath()).empty()) << name;
    EXPECT_TRUE(observer.calls.empty()) << name;
  }
  EXPECT_EQ(16u, index);
}

TEST_F(LzmaUtilTest, LockedTargetGivesItsWindowsError) {
  // A running program's image cannot be replaced: "locked.exe" is one, started suspended.
  ASSERT_TRUE(base::CreateDirectory(Destination()));
  const base::FilePath locked = Destination().Append(L"locked.exe");
  base::FilePath exe_dir;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  ASSERT_TRUE(base::CopyFile(
      exe_dir.Append(L"testdata").Append(L"signing").Append(L"pe32plus_unsigned.exe"), locked));
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  std::wstring command_line = L"\"" + locked.value() + L"\"";
  ASSERT_TRUE(base::test::StartProcessW(locked.value().c_str(), command_line.data(), nullptr,
                                        nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                        &startup, &process));
  // What Windows says to anyone who tries to overwrite it.
  HANDLE probe = ::CreateFileW(locked.value().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD expected = ::GetLastError();
  EXPECT_EQ(INVALID_HANDLE_VALUE, probe);

  rc_l10n::ScopedLogCapture log;
  base::FilePath last;
  const int result = UnPack(L"locked.7z", &last);
  ::TerminateProcess(process.hProcess, 0);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  EXPECT_NE(0u, expected);
  EXPECT_EQ(static_cast<int>(expected), result);
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Error returned by CreateFile: " + std::to_string(expected)))
      << log.All();
  EXPECT_EQ(locked, last);
  // The entry before it stays, the one after it never came.
  std::string first;
  EXPECT_TRUE(base::ReadFileToString(Destination().Append(L"a_first.txt"), &first));
  EXPECT_EQ("content of a_first.txt\n", first);
  EXPECT_FALSE(base::PathExists(Destination().Append(L"z_last.txt")));
}

TEST_F(LzmaUtilTest, DamagedArchivesFail) {
  struct Case {
    const wchar_t* archive;
    const char* log;
  } const kCases[] = {
      {L"corrupt.7z", "Error returned by SzExtract: "},
      {L"truncated.7z", "Error returned by SzArchiveOpen: "},
      {L"hostile_names.txt", "Error returned by SzArchiveOpen: "},  // not an archive at all
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    rc_l10n::ScopedLogCapture log;
    EXPECT_EQ(6, UnPack(c.archive)) << c.archive;
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, c.log)) << c.archive << "\n" << log.All();
  }
}

TEST_F(LzmaUtilTest, CorruptBlockKeepsEarlierEntriesOnly) {
  // Damaged early, and so late that the block's first files were decoded and written first.
  for (const wchar_t* archive : {L"corrupt.7z", L"corrupt_late.7z"}) {
    const bool late = std::wstring(archive) == L"corrupt_late.7z";
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    rc_l10n::ScopedLogCapture log;
    ASSERT_EQ(6, UnPack(archive)) << archive;
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Error returned by SzExtract: ")) << log.All();
    const std::map<std::wstring, std::string> source = Tree(Archives().Append(L"tree"));
    for (const auto& [path, contents] : Tree(Destination())) {
      ASSERT_TRUE(source.count(path)) << path;
      if (!late) {
        // Only folders and empty files, which need no decoding, come before the damaged block.
        EXPECT_TRUE(contents == "<folder>" || contents.empty()) << archive << " " << path;
      } else {
        // A block that cannot be decoded takes all its files with it; damage that the decoder
        // passes (a stored chunk of the block, which the package's own programs change from build
        // to build) is caught by the damaged file's checksum, and the files before it are whole.
        EXPECT_EQ(source.at(path), contents) << archive << " " << path;
      }
    }
  }
}

// Folders are created by the calling thread (folder entries) and by the blocks' workers (the files'
// parents) at the same time.
TEST_F(LzmaUtilTest, ManyFoldersWhileBlocksAreWritten) {
  const std::map<std::wstring, std::string> source = Tree(Archives().Append(L"many_folders"));
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    rc_l10n::ScopedLogCapture log;
    ASSERT_EQ(0, UnPack(L"many_folders.7z")) << "run " << run << "\n" << log.All();
    ASSERT_EQ(source, Tree(Destination())) << "run " << run;
  }
}

// A byte flipped anywhere in the packed data of an archive of several blocks: the unpack fails, and
// whatever it leaves is the source's, byte for byte (files of the blocks before the damaged one).
TEST_F(LzmaUtilTest, FlippedBytesAcrossTheBlocks) {
  std::string archive;
  ASSERT_TRUE(base::ReadFileToString(Archives().Append(L"lzma2_blocks.7z"), &archive));
  uint64_t packed_end = 0;
  std::memcpy(&packed_end, archive.data() + 12, 8);
  packed_end += 32;
  ASSERT_LT(packed_end, archive.size());
  const std::map<std::wstring, std::string> source = Tree(Archives().Append(L"tree"));
  const base::FilePath damaged = dir_.GetPath().Append(L"damaged.7z");
  for (uint64_t position = 40; position < packed_end; position += packed_end / 23) {
    std::string copy = archive;
    copy[position] = static_cast<char>(copy[position] ^ 0x55);
    ASSERT_TRUE(base::WriteFile(damaged, copy));
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    LzmaUtil util;
    ASSERT_EQ(0u, util.OpenArchive(damaged));
    EXPECT_EQ(6, util.UnPack(Destination(), nullptr)) << position;
    for (const auto& [path, contents] : Tree(Destination())) {
      ASSERT_TRUE(source.count(path)) << position << " " << path;
      EXPECT_EQ(source.at(path), contents) << position << " " << path;
    }
  }
}

// The branch filter's last bytes of each piece of output wait for the next piece, which may come
// only after the window wrapped.
TEST_F(LzmaUtilTest, BranchFilterAcrossPiecesOfOutput) {
  ASSERT_EQ(0, UnPack(L"bcj_calls_small_window.7z"));
  EXPECT_EQ(Tree(Archives().Append(L"x86_calls")), Tree(Destination()));
}

// Valid layouts that 7-Zip itself does not write: a block that no entry uses is never decoded (its
// bytes belong to no file), and a folder entry listed among a block's files is a folder. The
// blocks are unpacked at once, so each case runs a few times.
TEST_F(LzmaUtilTest, UnusualBlockLayouts) {
  const std::string a = "content of a\n";
  const std::string b = "content of b, longer\n";
  struct Case {
    const wchar_t* archive;
    std::map<std::wstring, std::string> tree;
  } const kCases[] = {
      {L"layout_unused_block_first.7z", {{L"a.txt", ""}, {L"b.txt", b}}},
      {L"layout_unused_block_last.7z", {{L"a.txt", a}, {L"b.txt", ""}}},
      {L"layout_folder_in_block.7z", {{L"a.txt", a}, {L"d", "<folder>"}, {L"b.txt", b}}},
      // As unpacking entry by entry leaves it: the later entry overwrites the earlier one.
      {L"layout_same_name.7z", {{L"x.txt", b}}},
  };
  for (const Case& c : kCases) {
    for (int run = 0; run < 10; ++run) {
      ASSERT_TRUE(base::DeletePathRecursively(Destination()));
      rc_l10n::ScopedLogCapture log;
      ASSERT_EQ(0, UnPack(c.archive)) << c.archive << " run " << run << "\n" << log.All();
      ASSERT_EQ(c.tree, Tree(Destination())) << c.archive << " run " << run;
    }
  }
}

// A file whose data does not match its checksum fails the unpack where it stands: the files before
// it in its block stay, it and those after it are not left behind.
TEST_F(LzmaUtilTest, ChecksumMismatchInTheMiddleOfABlock) {
  for (int run = 0; run < 5; ++run) {
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    rc_l10n::ScopedLogCapture log;
    base::FilePath last;
    EXPECT_EQ(6, UnPack(L"layout_bad_checksum_in_block.7z", &last));
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Error returned by SzExtract: 3")) << log.All();
    const std::map<std::wstring, std::string> expected = {{L"a.txt", "content of a\n"}};
    EXPECT_EQ(expected, Tree(Destination()));
    EXPECT_EQ(Destination().Append(L"b1.txt"), last);
  }
}

// Names that may be short names of others in the same archive (those that Wine and Windows give
// "longfilename_alpha.bin", each in a block of its own): every run leaves the files as unpacking
// entry by entry does, each entry written over whatever its name opens, in the archive's order.
TEST_F(LzmaUtilTest, ShortNamesOfOtherEntriesAreWrittenInArchiveOrder) {
  std::string order;
  ASSERT_TRUE(base::ReadFileToString(Archives().Append(L"short_names_order.txt"), &order));
  const base::FilePath entry_by_entry = dir_.GetPath().Append(L"entry_by_entry");
  ASSERT_TRUE(base::CreateDirectory(entry_by_entry));
  size_t names = 0;
  for (size_t start = 0; start < order.size();) {
    const size_t end = order.find('\n', start);
    const std::wstring name = base::UTF8ToWide(order.substr(start, end - start));
    start = end == std::string::npos ? order.size() : end + 1;
    std::string contents;
    ASSERT_TRUE(base::ReadFileToString(Archives().Append(L"short_names").Append(name), &contents));
    ASSERT_TRUE(base::WriteFile(entry_by_entry.Append(name), contents)) << name;
    ++names;
  }
  ASSERT_EQ(3u, names);
  const std::map<std::wstring, std::string> expected = Tree(entry_by_entry);
  for (int run = 0; run < 10; ++run) {
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    rc_l10n::ScopedLogCapture log;
    ASSERT_EQ(0, UnPack(L"short_names.7z")) << "run " << run << "\n" << log.All();
    ASSERT_EQ(expected, Tree(Destination())) << "run " << run;
  }
}

// A first block that cannot be decoded while the later blocks, each a file in folders of its own,
// are written: as when unpacking entry by entry, nothing stays, neither their files nor the
// folders their workers made.
TEST_F(LzmaUtilTest, ADamagedFirstBlockLeavesNothingOfTheLaterBlocks) {
  for (int run = 0; run < 5; ++run) {
    ASSERT_TRUE(base::DeletePathRecursively(Destination()));
    rc_l10n::ScopedLogCapture log;
    EXPECT_EQ(6, UnPack(L"damaged_first_block.7z")) << "run " << run;
    EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Error returned by SzExtract: ")) << log.All();
    std::wstring left;
    for (const auto& [path, contents] : Tree(Destination())) left += path + L" ";
    EXPECT_EQ(L"", left) << "run " << run;
  }
}

TEST_F(LzmaUtilTest, OpeningAndState) {
  LzmaUtil util;
  EXPECT_EQ(6, util.UnPack(Destination(), nullptr));  // nothing open
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), util.OpenArchive(Archives().Append(L"missing.7z")));
  EXPECT_EQ(6, util.UnPack(Destination(), nullptr));
  ASSERT_EQ(0u, util.OpenArchive(Archives().Append(L"copy.7z")));
  util.CloseArchive();
  EXPECT_EQ(6, util.UnPack(Destination(), nullptr));
  EXPECT_FALSE(base::PathExists(Destination()));
}

TEST_F(LzmaUtilTest, EachFolderIsCreatedOnce) {
  LzmaUtil util;
  const base::FilePath folder = Destination().Append(L"a").Append(L"b");
  EXPECT_TRUE(util.CreateDirectory(folder));
  EXPECT_TRUE(base::DirectoryExists(folder));
  ASSERT_TRUE(base::DeletePathRecursively(Destination()));
  // Known already: not made again.
  EXPECT_TRUE(util.CreateDirectory(folder));
  EXPECT_FALSE(base::PathExists(folder));
}

TEST(LzmaFileAllocatorTest, BufferInATemporaryFileOfTheFolder) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  {
    LzmaFileAllocator allocator(dir.GetPath());
    EXPECT_TRUE(allocator.has_file());
    EXPECT_EQ(1u, CountEntries(dir.GetPath()));
    EXPECT_EQ(nullptr, ISzAlloc_Alloc(&allocator, 0));
    for (size_t size : {size_t{1}, size_t{3 << 20}, size_t{4096}}) {
      auto* buffer = static_cast<Byte*>(ISzAlloc_Alloc(&allocator, size));
      ASSERT_NE(nullptr, buffer);
      buffer[0] = 1;
      buffer[size - 1] = 2;
      EXPECT_TRUE(allocator.IsAddressMapped(buffer));
      EXPECT_TRUE(allocator.IsAddressMapped(buffer + size - 1));
      EXPECT_FALSE(allocator.IsAddressMapped(buffer + size));
      ISzAlloc_Free(&allocator, buffer);
      EXPECT_FALSE(allocator.IsAddressMapped(buffer));
    }
    ISzAlloc_Free(&allocator, nullptr);
  }
  // Deleted with the allocator.
  EXPECT_EQ(0u, CountEntries(dir.GetPath()));

  LzmaFileAllocator on_heap(dir.GetPath().Append(L"no such folder"));
  EXPECT_FALSE(on_heap.has_file());
  auto* buffer = static_cast<Byte*>(ISzAlloc_Alloc(&on_heap, 100));
  ASSERT_NE(nullptr, buffer);
  EXPECT_FALSE(on_heap.IsAddressMapped(buffer));
  ISzAlloc_Free(&on_heap, buffer);
}

}  // namespace
