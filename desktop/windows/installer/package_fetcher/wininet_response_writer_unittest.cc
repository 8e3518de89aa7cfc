/*
 * Checks the response writers against a table of write and restart sequences, then checks the file
 * writer's failures, its unshared hold on the open file, and its replacing of a hard link found at
 * the target name. Each table case starts with stale content in both the file and the string, so a
 * writer that leaves old bytes behind shows up.
 */
#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace {

// What each writer that keeps its bytes holds after a sequence of writes and restarts. (A file is
// read once its writer is closed: the writer shares it with nobody.)
TEST(ResponseWriterTest, WritesAndRestarts) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath file = temp.GetPath().Append(L"download.bin");
  std::string text;

  // Each writer kind pairs a factory with a reader of what it kept. Both capture file and text by
  // reference, so they see the values the loop below resets.
  const struct {
    const char* name;
    std::function<std::unique_ptr<ResponseWriter>()> make;
    std::function<std::string()> read;
  } kWriters[] = {
      {"file",
       [&] {
         auto writer = std::make_unique<FileResponseWriter>();
         EXPECT_TRUE(writer->Open(file));
         return std::unique_ptr<ResponseWriter>(std::move(writer));
       },
       [&] {
         std::string contents;
         EXPECT_TRUE(base::ReadFileToString(file, &contents));
         return contents;
       }},
      {"string", [&] { return std::make_unique<StringResponseWriter>(&text); },
       [&] { return text; }},
  };
  // The length is given explicitly because the literal holds an embedded NUL. A writer that stops
  // at a zero byte fails the comparison.
  const std::string binary("a\0b\xff", 4);
  const struct {
    const char* name;
    std::vector<std::string> steps;  // "" restarts, anything else is written
    std::string expected;
  } kCases[] = {
      {"nothing written replaces what was there", {}, ""},
      {"writes append", {binary, "cd"}, binary + "cd"},
      {"restart starts over", {binary, "cd", "", "xyz"}, "xyz"},
      {"restart at the end", {"abc", ""}, ""},
  };
  for (const auto& w : kWriters) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.name);
      // Old content sits at both targets, so the empty-steps case proves that Open makes the file
      // new and that the constructor clears the string.
      ASSERT_TRUE(base::WriteFile(file, "an older download"));
      text = "left over";
      std::unique_ptr<ResponseWriter> writer = w.make();
      for (const std::string& step : c.steps) {
        if (step.empty())
          EXPECT_TRUE(writer->Restart());
        else
          EXPECT_TRUE(writer->Write(step.data(), static_cast<int>(step.size())));
      }
      // The writer is closed before the file is read, because an open writer shares the file with
      // nobody.
      writer->Close();
      EXPECT_EQ(w.read(), c.expected);
    }
  }
}

TEST(ResponseWriterTest, BaseWriterDropsEverything) {
  ResponseWriter writer;
  EXPECT_TRUE(writer.Write("abc", 3));
  EXPECT_TRUE(writer.Restart());
  writer.Close();
}

TEST(FileResponseWriterTest, FailuresToOpenAndToWrite) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  FileResponseWriter in_missing_folder;
  EXPECT_FALSE(in_missing_folder.Open(temp.GetPath().Append(L"missing").Append(L"file.bin")));
  // A failed Open leaves file_ invalid, so Write returns false on the is_valid check.
  EXPECT_FALSE(in_missing_folder.Write("abc", 3)) << "a writer that never opened keeps nothing";

  FileResponseWriter closed;
  ASSERT_TRUE(closed.Open(temp.GetPath().Append(L"file.bin")));
  closed.Close();
  // Close releases the handle, so Write and Restart then fail on is_valid.
  EXPECT_FALSE(closed.Write("abc", 3));
  EXPECT_FALSE(closed.Restart());
}

TEST(FileResponseWriterTest, HoldsTheFileWithoutSharingUntilClosed) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath file = temp.GetPath().Append(L"file.bin");
  auto writer = std::make_unique<FileResponseWriter>();
  ASSERT_TRUE(writer->Open(file));
  std::string contents;
  // Open passes share mode 0, so any other open of the file fails while the writer holds it.
  EXPECT_FALSE(base::ReadFileToString(file, &contents)) << "nobody reads a half-written download";
  writer.reset();
  EXPECT_TRUE(base::ReadFileToString(file, &contents));
}

// A hard link that someone put at the download's name is taken away as itself: the file it leads to
// keeps its bytes, and the download is a file of its own that no other name reaches.
TEST(FileResponseWriterTest, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath victim = temp.GetPath().Append(L"victim.txt");
  const base::FilePath file = temp.GetPath().Append(L"file.bin");
  ASSERT_TRUE(base::WriteFile(victim, "the victim's bytes"));
  // file and victim are now two names of one file, so writing through file would change victim's
  // bytes.
  ASSERT_TRUE(::CreateHardLinkW(file.value().c_str(), victim.value().c_str(), nullptr));

  FileResponseWriter writer;
  ASSERT_TRUE(writer.Open(file));
  ASSERT_TRUE(writer.Write("downloaded", 10));
  writer.Close();
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(victim, &contents));
  EXPECT_EQ("the victim's bytes", contents);
  ASSERT_TRUE(base::ReadFileToString(file, &contents));
  EXPECT_EQ("downloaded", contents);
}

}  // namespace
