/*
 * Checks the profiler through a visitor that records each visit: nothing is kept while disabled,
 * stages come in name order and keep their first start, log lines have the expected form, and
 * WriteLog truncates an existing file.
 */
#include "desktop/launcher/startup_profiler.h"

#include <string>
#include <tuple>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace {

// Copies every visited stage in visit order so a test can index them.
struct Recorder : TimingVisitor {
  void Visit(const std::string& group, const std::string& name,
             const StartupTiming& timing) override {
    visits.emplace_back(group, name, timing);
  }
  std::vector<std::tuple<std::string, std::string, StartupTiming>> visits;
};

TEST(StartupProfilerTest, DisabledDoesNothingAndWritesNoFile) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  StartupProfiler profiler;
  profiler.Begin("startup", "Main");
  profiler.End("startup", "Main");
  const std::string file = base::WideToUTF8(temp.GetPath().Append(L"t.log").value());
  profiler.WriteLog(file);
  // The disabled WriteLog returns before CreateFileA, so no file exists.
  EXPECT_FALSE(base::PathExists(base::FilePath(base::UTF8ToWide(file))));
  // What was begun while disabled was never recorded.
  profiler.SetEnabled(true);
  Recorder recorder;
  profiler.ForEach(&recorder);
  // Enabling afterwards shows that the earlier Begin and End left the maps empty.
  EXPECT_TRUE(recorder.visits.empty());
}

TEST(StartupProfilerTest, StagesInNameOrderKeepTheirFirstStart) {
  StartupProfiler profiler;
  profiler.SetEnabled(true);
  profiler.Begin("startup", "Main");
  profiler.Begin("startup", "Launch");
  profiler.Begin("a", "z");
  Recorder first;
  profiler.ForEach(&first);
  ASSERT_EQ(first.visits.size(), 3u);
  // Byte-wise order puts "a"/"z" first, then "startup"/"Launch" ('L' before 'M'), so index 2 is
  // "startup"/"Main".
  const int64_t main_start = std::get<2>(first.visits[2]).start;
  // A second Begin of "Main" must not replace main_start.
  profiler.Begin("startup", "Main");
  profiler.End("startup", "Launch");
  // Ending what was never begun changes nothing.
  profiler.End("startup", "Never");
  // A group that does not exist is also left alone.
  profiler.End("nogroup", "Main");
  Recorder recorder;
  profiler.ForEach(&recorder);
  ASSERT_EQ(recorder.visits.size(), 3u);
  EXPECT_EQ(std::get<0>(recorder.visits[0]), "a");
  EXPECT_EQ(std::get<1>(recorder.visits[1]), "Launch");
  EXPECT_EQ(std::get<1>(recorder.visits[2]), "Main");
  EXPECT_EQ(std::get<2>(recorder.visits[2]).start, main_start);
  // "Main" was only begun, so its end stays 0.
  EXPECT_EQ(std::get<2>(recorder.visits[2]).end, 0);
  const StartupTiming launch = std::get<2>(recorder.visits[1]);
  // EXPECT_GE relies on the performance counter never running backward.
  EXPECT_NE(launch.end, 0);
  EXPECT_GE(launch.end, launch.start);
}

TEST(StartupProfilerTest, LogLines) {
  EXPECT_EQ(TimingLogWriter::FormatLine("startup", "Main", {100, 350}),
            "GROUP: startup, NAME: Main, DURATION: 250 [us]\r\n");
  EXPECT_EQ(TimingLogWriter::FormatLine("startup", "Launch", {100, 0}),
            "GROUP: startup, NAME: Launch, DURATION: unknown/unfinished\r\n");
}

TEST(StartupProfilerTest, WriteLogReplacesTheFile) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath path = temp.GetPath().Append(L"launcher.log");
  // The old text is longer than the new log, so any of its bytes left behind would show in text.
  ASSERT_TRUE(base::WriteFile(path, "an older log that is much longer than the new one\r\n"
                                    "and has a second line\r\n"));
  StartupProfiler profiler;
  profiler.SetEnabled(true);
  profiler.Begin("startup", "Launch");
  profiler.WriteLog(base::WideToUTF8(path.value()));
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(path, &text));
  // "Launch" was never ended, so its line reads unknown/unfinished.
  EXPECT_EQ(text, "GROUP: startup, NAME: Launch, DURATION: unknown/unfinished\r\n");
}

}  // namespace
