/*
 * Tests the installer service's path helpers by calling them directly and checking what they
 * return. It covers path validation, file identity, how executables report 64-bit, known-folder
 * lookup and a child probe's view of its parent. Pure checks run as plain tests. Tests that need
 * files on disk use a fixture that owns a fresh temporary directory for each test. Some tests
 * depend on files beside the test binary: the test binary itself, testdata/tiny_i686.exe and
 * installer_service_parent_probe.exe.
 */
#include "base/test/start_process.h"
#include "desktop/windows/installer/service/path_utils.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace {

// With true as the second argument, the accepted length drops from 259 to 247 characters. The
// empty path is refused in both modes.
TEST(PathUtilsTest, IsValidPathLengthLimits) {
  // "C:\" followed by one long component and more until the wanted length.
  auto path_of_length = [](size_t length) {
    std::wstring path = L"C:\\";
    // The path starts at size 3. A backslash is appended whenever the size is 99, 199 and so on.
    // For a length of 247, the components are 96, 99 and 47 characters long, so no single
    // component reaches 100. None of the tested lengths ends on a separator.
    while (path.size() < length)
      path += (path.size() % 100 == 99) ? L'\\' : L'a';
    return path;
  };
  EXPECT_TRUE(IsValidPath(path_of_length(247), true));
  EXPECT_FALSE(IsValidPath(path_of_length(248), true));
  EXPECT_TRUE(IsValidPath(path_of_length(248), false));
  EXPECT_TRUE(IsValidPath(path_of_length(259), false));
  EXPECT_FALSE(IsValidPath(path_of_length(260), false));
  EXPECT_FALSE(IsValidPath(L"", false));
  EXPECT_FALSE(IsValidPath(L"", true));
}

// Every case is checked under both flags, so none of these results may depend on the length mode.
// Note the pairs: COM1 is refused but COM5 is accepted, and a mixed "\/" prefix still counts as a
// UNC start.
TEST(PathUtilsTest, IsValidPathSyntax) {
  const struct {
    const wchar_t* path;
    bool valid;
  } kCases[] = {
      {L"C:\\Program Files\\Varnu", true},
      {L"C:/Program Files/Varnu/", true},
      {L"C:\\\\double\\\\separators", true},
      {L"relative\\folder", true},
      {L"\\rooted\\folder", true},
      {L"C:", true},
      {L"C:\\", true},
      {L"C:\\a\\..\\b", false},
      {L"C:\\a\\.\\b", false},
      {L"..", false},
      // UNC: server, share and a further separator are required.
      {L"\\\\server\\share\\folder", true},
      {L"\\\\server\\share\\", true},
      {L"//server/share/folder", true},
      {L"\\/server\\share\\", true},
      {L"\\\\server\\share", false},
      {L"\\\\server", false},
      {L"\\\\", false},
      {L"\\\\\\share\\folder", false},
      // Spaces and dots at the ends of a component.
      {L"C:\\ leading", false},
      {L"C:\\trailing \\x", false},
      {L"C:\\trailing.", false},
      {L"C:\\in side.d ot", true},
      {L"C:\\.hidden", true},
      // Reserved device names, also before an extension, in any case.
      {L"C:\\con.txt", false},
      {L"C:\\dir\\COM1", false},
      {L"C:\\dir\\nul\\x", false},
      {L"C:\\Lpt3.log", false},
      {L"C:\\dir\\AUX", false},
      {L"C:\\dir\\prn.", false},
      {L"C:\\COM5", true},
      {L"C:\\console", true},
      {L"C:\\CONx.txt", true},
      {L"C:\\LPT", true},
      // A colon is allowed only in the drive.
      {L"C:\\a:b", false},
      {L"C:\\dir\\D:", false},
  };
  for (const auto& c : kCases) {
    // The path is streamed into the failure message so that a failing row names itself.
    EXPECT_EQ(c.valid, IsValidPath(c.path, false)) << c.path;
    EXPECT_EQ(c.valid, IsValidPath(c.path, true)) << c.path;
  }
}

TEST(PathUtilsTest, IsValidPathForbiddenCharacters) {
  // The seven printable characters plus every control code from 1 to 31. Code 0 is not part of the
  // set.
  std::wstring forbidden = L"?\"<>*|:";
  for (wchar_t c = 1; c < 32; ++c)
    forbidden += c;
  for (wchar_t c : forbidden) {
    // Each character sits inside a component, as in "na?me", so only the character rule can refuse
    // it, not the rules for component ends.
    const std::wstring path = std::wstring(L"C:\\dir\\na") + c + L"me";
    EXPECT_FALSE(IsValidPath(path, false)) << "character " << static_cast<int>(c);
  }
  // All the remaining ASCII punctuation, placed inside a component, is accepted.
  EXPECT_TRUE(IsValidPath(L"C:\\dir\\na!#$%&'()+,;=@[]^`{}~me", false));
}

// Each test gets a new unique temporary directory, which ScopedTempDir deletes when the fixture is
// destroyed.
class PathUtilsFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  // Uses EXPECT rather than ASSERT, so a failed write is reported but the path is still returned
  // to the caller.
  base::FilePath WriteTestFile(const wchar_t* name, const std::string& contents) {
    const base::FilePath path = temp_dir_.GetPath().Append(name);
    EXPECT_TRUE(base::WriteFile(path, contents));
    return path;
  }

  base::ScopedTempDir temp_dir_;
};

TEST_F(PathUtilsFileTest, FileInformationIdentifiesFiles) {
  const base::FilePath a = WriteTestFile(L"a.txt", "a");
  const base::FilePath b = WriteTestFile(L"b.txt", "b");
  BY_HANDLE_FILE_INFORMATION info_a, info_a_again, info_b;
  ASSERT_TRUE(GetFileInformation(a, &info_a));
  // Only the ASCII letters of the path are upper-cased. The same file must still be found under
  // this spelling and identified as the same file.
  ASSERT_TRUE(GetFileInformation(base::FilePath(base::ToUpperASCII(a.value())), &info_a_again));
  ASSERT_TRUE(GetFileInformation(b, &info_b));
  EXPECT_TRUE(IsSameFile(info_a, info_a_again));
  EXPECT_FALSE(IsSameFile(info_a, info_b));

  BY_HANDLE_FILE_INFORMATION folder_info;
  // Directories must open too, and their attributes must carry the directory flag. A missing path
  // must fail.
  ASSERT_TRUE(GetFileInformation(temp_dir_.GetPath(), &folder_info));
  EXPECT_TRUE(folder_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(GetFileInformation(temp_dir_.GetPath().Append(L"missing"), &info_b));
}

TEST_F(PathUtilsFileTest, ExecutableBitnessOfRealBinaries) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  bool is_64bit = false;
  ASSERT_TRUE(IsExecutable64Bit(exe, &is_64bit));
  // The test binary itself must report 64-bit, so this test expects a 64-bit build.
  EXPECT_TRUE(is_64bit);

  const base::FilePath i686_exe = exe.DirName().Append(L"testdata").Append(L"tiny_i686.exe");
  ASSERT_TRUE(base::PathExists(i686_exe)) << i686_exe;
  // Preset to the opposite answer, so that a false result proves the function wrote it.
  is_64bit = true;
  ASSERT_TRUE(IsExecutable64Bit(i686_exe, &is_64bit));
  EXPECT_FALSE(is_64bit);
}

// Each malformed file is built from the test binary's own bytes. Every case must fail and must
// leave the output untouched.
TEST_F(PathUtilsFileTest, TruncatedAndHostileHeadersAreNoExecutables) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  std::string image;
  ASSERT_TRUE(base::ReadFileToString(exe, &image));
  LONG pe_offset = 0;
  ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
  // Reads the PE header offset from e_lfanew with memcpy, because the string's bytes are not
  // guaranteed to be aligned for a LONG.
  memcpy(&pe_offset, image.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof(pe_offset));
  // A positive offset is needed so that cutting at pe_offset and a few bytes after it lands at the
  // signature and file header.
  ASSERT_GT(pe_offset, 0);

  auto with_pe_offset = [&](LONG offset) {
    // Keeps the first 4096 bytes and patches only e_lfanew. For example, 0x80000000 as a LONG is
    // negative, and 4094 leaves just 2 bytes, too few for the 4-byte signature.
    std::string copy = image.substr(0, 4096);
    memcpy(copy.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), &offset, sizeof(offset));
    return copy;
  };
  const struct {
    const wchar_t* name;
    std::string contents;
  } kCases[] = {
      {L"empty.exe", ""},
      {L"text.exe", "This is a plain text file, long enough to hold a DOS header if it were one. "
                    "It is not, and nothing in it says MZ at the start."},
      {L"mz_only.exe", "MZ"},
      {L"inside_dos_header.exe", image.substr(0, 40)},
      {L"before_signature.exe", image.substr(0, pe_offset)},
      {L"inside_signature.exe", image.substr(0, pe_offset + 2)},
      {L"inside_file_header.exe", image.substr(0, pe_offset + 5)},
      {L"offset_past_end.exe", with_pe_offset(0x7FFFFFF0)},
      {L"offset_negative.exe", with_pe_offset(static_cast<LONG>(0x80000000))},
      {L"offset_at_end.exe", with_pe_offset(4096 - 2)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUTF8(c.name));
    bool is_64bit = true;
    // The true preset is checked after each failure, so a partial write of the output would show
    // up.
    EXPECT_FALSE(IsExecutable64Bit(WriteTestFile(c.name, c.contents), &is_64bit));
    EXPECT_TRUE(is_64bit);  // untouched
  }
  // After the missing-file failure this stays false. The headers-only success below must turn it
  // to true.
  bool is_64bit = false;
  EXPECT_FALSE(IsExecutable64Bit(temp_dir_.GetPath().Append(L"missing.exe"), &is_64bit));

  // The header alone, cut right after the machine field's file header, is still enough.
  EXPECT_TRUE(IsExecutable64Bit(
      WriteTestFile(L"headers_only.exe", image.substr(0, pe_offset + 4 + sizeof(IMAGE_FILE_HEADER))),
      &is_64bit));
  EXPECT_TRUE(is_64bit);
}

TEST(PathUtilsTest, KnownFolderMatchesTheKitsPath) {
  base::FilePath known_folder;
  // The result must match the base library's roaming AppData path, compared without regard to
  // ASCII case.
  ASSERT_TRUE(GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, &known_folder, false));
  base::FilePath app_data;
  ASSERT_TRUE(base::PathService::Get(base::DIR_ROAMING_APP_DATA, &app_data));
  EXPECT_TRUE(base::EqualsCaseInsensitiveASCII(app_data.value(), known_folder.value()))
      << known_folder;
}

// Runs the probe from the test binary's directory. It must exit with 0 and print exactly this test
// binary's path. The comparison needs equal lengths, so even a trailing newline in the output
// fails the test.
TEST(PathUtilsTest, ParentOfAChildIsThisProgram) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  base::CommandLine probe(exe.DirName().Append(L"installer_service_parent_probe.exe"));
  std::string output;
  int exit_code = -1;
  ASSERT_TRUE(base::test::GetAppOutputWithExitCode(probe, &output, &exit_code));
  EXPECT_EQ(0, exit_code);
  EXPECT_TRUE(base::EqualsCaseInsensitiveASCII(exe.AsUTF8Unsafe(), output))
      << output << " vs " << exe;
}

}  // namespace
