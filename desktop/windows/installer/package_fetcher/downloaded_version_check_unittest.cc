/*
 * Tests the dotted-version helpers on tables of text cases, with each comparison checked in both
 * orders. It then tests CheckDownloadedVersion against a test program copied to download.exe in a
 * temporary directory. Each case sets, through inherited environment variables, the version and
 * stream the program should answer, then checks the verdict and what was written to the stats. The
 * expected cases are derived from the product's own internal version and stream.
 */
#include "desktop/windows/installer/package_fetcher/downloaded_version_check.h"

#include <windows.h>

#include <optional>
#include <string>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

TEST(DottedVersionTest, ParsesDecimalNumbersJoinedByDots) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"5", true},       {"5.0", true},   {"118.0.5993.159", true}, {"007.1", true},
      {"", false},       {".5", false},   {"5.", false},            {"5..0", false},
      {"5.0\n", false},  {" 5.0", false}, {"5.x", false},           {"-5", false},
      {"1234567890", false},
  };
  // "1234567890" has ten digits, one over the limit per number, and "007.1" shows that leading
  // zeros are accepted.
  for (const auto& c : cases)
    EXPECT_EQ(c.valid, ParseDottedVersion(c.text).has_value()) << '"' << c.text << '"';
}

TEST(DottedVersionTest, ComparesNumberByNumber) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"5.0", "5.0", 0},  {"5", "5.0.0", 0}, {"5.1", "5.0", 1},
      {"5.10", "5.9", 1}, {"4.99", "5", -1}, {"5.0.1", "5.0", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.order, CompareDottedVersions(*ParseDottedVersion(c.a), *ParseDottedVersion(c.b)))
        << c.a << " " << c.b;
    // Each pair is also checked reversed, expecting the negated result.
    EXPECT_EQ(-c.order, CompareDottedVersions(*ParseDottedVersion(c.b), *ParseDottedVersion(c.a)))
        << c.b << " " << c.a;
  }
}

TEST(DottedVersionTest, AnOverrideReplacesTheMinimumWithinFiftyMajorVersions) {
  const struct {
    const char* own;
    const char* override_text;
    const char* minimum;
  } cases[] = {
      {"60.1", "", "60.1"},         {"60.1", "10.0", "10.0"}, {"60.1", "9.9", "60.1"},
      {"60.1", "70.0", "70.0"},     {"60.1", "bad", "60.1"},  {"5.0", "0.1", "0.1"},
  };
  // With own "60.1", any override whose first number is at least 10 is taken, and "5.0" with "0.1"
  // takes the override since 0 + 50 >= 5; an empty or unparsable override leaves own.
  for (const auto& c : cases) {
    const std::optional<DottedVersion> minimum = ChooseMinimumVersion(c.own, c.override_text);
    ASSERT_TRUE(minimum) << c.override_text;
    EXPECT_EQ(0, CompareDottedVersions(*ParseDottedVersion(c.minimum), *minimum))
        << c.own << " " << c.override_text;
  }
}

// Sets an environment variable of this process, which the programs it starts inherit.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

// Widens byte by byte, which is right only for ASCII text.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The downloaded installer is the stand-in program, answering what each case tells it.
TEST(CheckDownloadedVersionTest, RunsTheDownloadAndComparesItsAnswers) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  base::FilePath exe_dir;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  const base::FilePath download = temp.GetPath().Append(L"download.exe");
  ASSERT_TRUE(base::CopyFile(exe_dir.Append(L"test_stand_in_program.exe"), download));

  const std::string own = ProductInfo::GetInternalVersion();
  const std::string own_stream = ProductInfo::GetStreamName();
  // For own "118.0.5993.159" these give "117.999" and "119.0": one major version below, with a
  // high minor that must not lift it, and one above.
  const std::string older = std::to_string(ParseDottedVersion(own)->front() - 1) + ".999";
  const std::string newer = std::to_string(ParseDottedVersion(own)->front() + 1) + ".0";
  const struct {
    std::string version;
    std::string stream;
    bool check_stream;
    bool passes;
  } cases[] = {
      {own, own_stream, true, true},
      {newer, own_stream, true, true},
      {own + ".1", own_stream, true, true},
      {older, own_stream, true, false},
      {"", own_stream, true, false},
      {own + "\r\n", own_stream, true, false},
      {"garbage", own_stream, false, false},
      {own, "Nightly-other", true, false},
      {own, "", true, false},
      {own, "Nightly-other", false, true},
  };
  for (const auto& c : cases) {
    ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION_DOWNLOAD", Widen(c.version));
    ScopedVariable stream(L"VN_STAND_IN_STREAM_DOWNLOAD", Widen(c.stream));
    StatsTree tree;
    EXPECT_EQ(c.passes, CheckDownloadedVersion(download, c.check_stream, tree.root()))
        << c.version << " " << c.stream << " " << c.check_stream;
    const base::Value::Dict stats = tree.ToDict();
    // The answer is recorded whether or not it passes, the empty one included.
    EXPECT_EQ(c.version, *stats.FindString("internal_version"));
    // The stream is asked and recorded only when the case asks for it and the version parses and
    // is not below own, so the older, empty, line-ending and "garbage" cases leave no stream
    // entry.
    const bool stream_asked = c.check_stream && ParseDottedVersion(c.version) &&
                              CompareDottedVersions(*ParseDottedVersion(c.version),
                                                    *ParseDottedVersion(own)) >= 0;
    EXPECT_EQ(stream_asked, stats.FindString("stream") != nullptr) << c.version;
    if (stream_asked) {
      EXPECT_EQ(c.stream, *stats.FindString("stream"));
    }
  }
}

}  // namespace
