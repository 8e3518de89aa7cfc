/*
 * Tests ZipCrashLog end to end in temporary folders. WriteLog makes each log through
 * CreateFreshFile so that its identity can be passed in, and minizip's unzip API reads the results
 * back through wide-name Win32 callbacks. The cases cover a log larger than one copy piece in a
 * folder with a non-ANSI name, empty, missing and uncreatable cases that must leave no zip behind,
 * and hard links at the zip's or the log's name.
 */
#include "desktop/windows/crash_reporter/crash_log_zip.h"

#include <windows.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "unzip.h"
// After it: iowin32.h needs its declarations.
#include "iowin32.h"

namespace {

// Writes |path| as the reporter writes its logs; the identity it was made with.
base::win::FileIdentity WriteLog(const base::FilePath& path, const std::string& text) {
  base::win::FileIdentity made;
  base::win::ScopedHandle file(
      base::win::CreateFreshFile(path, GENERIC_WRITE, FILE_SHARE_READ, &made));
  DWORD written = 0;
  // EXPECT and not ASSERT, since the helper returns a value. A failed write is reported, and the
  // identity is still returned.
  EXPECT_TRUE(file.is_valid() &&
              ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                          nullptr) &&
              written == text.size());
  return made;
}

TEST(CrashLogZip, ZipsOneEntryThroughWidePaths) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  // Characters from several scripts, so every call on this path must take wide names.
  const base::FilePath folder = temp.GetPath().Append(L"\u0416\u00e9 \u4e2d");
  ASSERT_TRUE(base::CreateDirectory(folder));
  const base::FilePath log = folder.Append(L"varnu-crashlog-1-1.txt");
  // Larger than one copy piece.
  std::string text;
  // Lines are appended until the text holds at least 2,500,000 bytes, more than two 1 MiB pieces,
  // so the copy loop runs three times.
  for (int i = 0; text.size() < 2500000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const base::win::FileIdentity made = WriteLog(log, text);
  const base::FilePath zip_path = folder.Append(L"varnu-crashlog-1-1.zip");
  base::win::FileIdentity zip_made;
  ASSERT_TRUE(ZipCrashLog(log.value(), made, zip_path.value(), &zip_made));
  std::string zip_bytes;
  // Reading the zip as the file |zip_made| names shows that the reported identity is the file now
  // at |zip_path|.
  EXPECT_TRUE(base::win::ReadOwnFile(zip_path, zip_made, &zip_bytes));

  zlib_filefunc64_def wide_files;
  // The W callbacks open by wide name, so unzOpen2_64 receives the wchar_t path just as the writer
  // did.
  fill_win32_filefunc64W(&wide_files);
  unzFile zip = unzOpen2_64(zip_path.value().c_str(), &wide_files);
  ASSERT_NE(nullptr, zip);
  unz_global_info64 global;
  ASSERT_EQ(UNZ_OK, unzGetGlobalInfo64(zip, &global));
  EXPECT_EQ(1u, global.number_entry);
  // The last argument 1 makes the name lookup case-sensitive.
  ASSERT_EQ(UNZ_OK, unzLocateFile(zip, "crashlog.txt", 1));
  unz_file_info64 info;
  ASSERT_EQ(UNZ_OK, unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0));
  // Method 8 is deflate in the zip format.
  EXPECT_EQ(8u, info.compression_method);
  ASSERT_EQ(UNZ_OK, unzOpenCurrentFile(zip));
  // One byte more than expected, so an entry longer than the log would show as a count above
  // text.size().
  std::string read(text.size() + 1, '\0');
  EXPECT_EQ(static_cast<int>(text.size()),
            unzReadCurrentFile(zip, read.data(), static_cast<unsigned>(read.size())));
  read.resize(text.size());
  EXPECT_EQ(text, read);
  unzCloseCurrentFile(zip);
  unzClose(zip);
}

TEST(CrashLogZip, NothingLeftWhenTheLogIsEmptyOrMissing) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath empty = temp.GetPath().Append(L"empty.txt");
  base::win::FileIdentity made = WriteLog(empty, "");
  const base::FilePath zip = temp.GetPath().Append(L"out.zip");
  base::win::FileIdentity zip_made;
  // The zip is created before the log is opened, so this case and the missing-log case both cover
  // ZipCrashLog's deletion of a zip it already made.
  EXPECT_FALSE(ZipCrashLog(empty.value(), made, zip.value(), &zip_made));
  EXPECT_FALSE(base::PathExists(zip));
  EXPECT_FALSE(
      ZipCrashLog(temp.GetPath().Append(L"missing.txt").value(), made, zip.value(), &zip_made));
  EXPECT_FALSE(base::PathExists(zip));
  // A zip that cannot be created.
  made = WriteLog(empty, "x");
  EXPECT_FALSE(ZipCrashLog(empty.value(), made,
                           temp.GetPath().Append(L"no\\such\\out.zip").value(), &zip_made));
}

// The zip goes where a less privileged user can put links: one at the zip's name is replaced, never
// written through; a log that has become another file's second name is not read into the upload.
TEST(CrashLogZip, LinksAreNeitherWrittenThroughNorRead) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  constexpr char kPrecious[] = "another program's file";
  const base::FilePath precious = temp.GetPath().Append(L"precious.dat");
  ASSERT_TRUE(base::WriteFile(precious, kPrecious));
  const base::FilePath log = temp.GetPath().Append(L"varnu-crashlog-1-1.txt");
  const base::win::FileIdentity made = WriteLog(log, "the crash log");
  const base::FilePath zip = temp.GetPath().Append(L"varnu-crashlog-1-1.zip");
  // The hard link makes the zip's name a second name of precious.dat.
  ASSERT_TRUE(::CreateHardLinkW(zip.value().c_str(), precious.value().c_str(), nullptr));
  base::win::FileIdentity zip_made;
  ASSERT_TRUE(ZipCrashLog(log.value(), made, zip.value(), &zip_made));
  std::string bytes;
  ASSERT_TRUE(base::ReadFileToString(precious, &bytes));
  // An unchanged precious.dat shows that the link was replaced and not written through.
  EXPECT_EQ(kPrecious, bytes);
  ASSERT_TRUE(base::ReadFileToString(zip, &bytes));
  // A new zip starts with the local file header signature.
  EXPECT_EQ(0u, bytes.find("PK\x03\x04"));

  const base::FilePath linked_log = temp.GetPath().Append(L"varnu-crashlog-1-2.txt");
  const base::win::FileIdentity linked_made = WriteLog(linked_log, "the second crash log");
  // After the delete and the link, the log's name leads to precious.dat while |linked_made| still
  // describes the deleted log, so the identity check must refuse it.
  ASSERT_TRUE(::DeleteFileW(linked_log.value().c_str()));
  ASSERT_TRUE(::CreateHardLinkW(linked_log.value().c_str(), precious.value().c_str(), nullptr));
  const base::FilePath second_zip = temp.GetPath().Append(L"varnu-crashlog-1-2.zip");
  EXPECT_FALSE(ZipCrashLog(linked_log.value(), linked_made, second_zip.value(), &zip_made));
  EXPECT_FALSE(base::PathExists(second_zip));
}

}  // namespace
