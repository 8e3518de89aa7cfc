/*
 * Tests the install folder scans mostly through their internal entry points. Drive ranks and
 * stand-alone folders come from a probe built over a table of drives, plus one run against the
 * machine's own drives. The remembered install path and the uninstall entries are read from HKCU
 * and HKLM overridden by base::test::RegistryOverride, so the tests never write to the machine's
 * registry. The registry fixtures override the hives in SetUp before any key is written. Each
 * table case first deletes the keys it works in, so no value from an earlier case leaks into the
 * next.
 */
#include "desktop/windows/installer/install_folder_scans.h"

#include <map>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace {

using internal::UninstallRoot;

// Each case pairs a GetDriveTypeW result with its expected rank; the type is streamed so a failing
// case names itself.
TEST(DriveRankTest, RanksEveryDriveType) {
  const struct {
    UINT type;
    uint32_t rank;
  } kCases[] = {{DRIVE_REMOVABLE, 0}, {DRIVE_REMOTE, 1}, {DRIVE_FIXED, 3}, {DRIVE_RAMDISK, 4},
                {DRIVE_CDROM, 5},     {DRIVE_UNKNOWN, 6}, {DRIVE_NO_ROOT_DIR, 7}};
  for (const auto& c : kCases)
    EXPECT_EQ(c.rank, GetDriveRank(c.type)) << c.type;
}

// A drive of the stand-in machine: its type and whether it holds a medium.
struct Drive {
  UINT type;
  bool medium = true;
};

// Builds a probe from a table of drive letters. The mask sets bit letter minus 'A' for each key,
// so C and F give (1 << 2) | (1 << 5) = 0x24. The lambdas copy the map, so the probe stays usable
// after the argument is gone.
internal::DriveProbe ProbeOf(const std::map<wchar_t, Drive>& drives) {
  internal::DriveProbe probe;
  probe.get_logical_drives = [drives] {
    DWORD mask = 0;
    for (const auto& [letter, drive] : drives) mask |= 1u << (letter - L'A');
    return mask;
  };
  probe.get_drive_type = [drives](const std::wstring& root) {
    // The scan must ask for a root of the form "X:\"; anything else fails here rather than in the
    // lookup below.
    EXPECT_EQ(3u, root.size()) << root;
    EXPECT_EQ(L":\\", root.substr(1)) << root;
    // at() throws for a letter not in the table, so the scan may query only letters whose bit the
    // mask sets.
    return drives.at(root[0]).type;
  };
  probe.has_medium = [drives](wchar_t letter) { return drives.at(letter).medium; };
  return probe;
}

// The expected paths are ordered by rank, then by drive letter. In the equal-ranks case, Z
// (remote, rank 1) comes before C and E (fixed, rank 3), then G (RAM disk, rank 4). CD-ROM (rank
// 5) and worse drives are dropped beside any better drive. Among several such drives only the best
// one stays, so D (CD-ROM, rank 5) wins over E (unknown, 6) and Q (no root directory, 7).
TEST(StandaloneFoldersTest, RanksAndFiltersTheDrives) {
  const struct {
    const char* label;
    std::map<wchar_t, Drive> drives;
    std::vector<std::wstring> expected;
  } kCases[] = {
      {"a removable drive before a fixed one",
       {{L'C', {DRIVE_FIXED}}, {L'F', {DRIVE_REMOVABLE}}},
       {L"F:\\Varnu", L"C:\\Varnu"}},
      {"a CD-ROM with a medium is dropped beside a fixed drive",
       {{L'C', {DRIVE_FIXED}}, {L'D', {DRIVE_CDROM}}},
       {L"C:\\Varnu"}},
      {"a lone CD-ROM stays", {{L'D', {DRIVE_CDROM}}}, {L"D:\\Varnu"}},
      {"the best of several last resorts stays",
       {{L'D', {DRIVE_CDROM}}, {L'E', {DRIVE_UNKNOWN}}, {L'Q', {DRIVE_NO_ROOT_DIR}}},
       {L"D:\\Varnu"}},
      {"equal ranks keep the drive-letter order",
       {{L'C', {DRIVE_FIXED}}, {L'E', {DRIVE_FIXED}}, {L'Z', {DRIVE_REMOTE}}, {L'G', {DRIVE_RAMDISK}}},
       {L"Z:\\Varnu", L"C:\\Varnu", L"E:\\Varnu", L"G:\\Varnu"}},
      {"a drive without a medium is no candidate",
       {{L'A', {DRIVE_REMOVABLE, false}}, {L'C', {DRIVE_FIXED}}},
       {L"C:\\Varnu"}},
      {"no drive at all", {}, {}},
      {"only drives without a medium", {{L'A', {DRIVE_REMOVABLE, false}}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::wstring> paths;
    for (const StandaloneFolderCandidate& candidate :
         internal::FindStandaloneInstallFolders(ProbeOf(c.drives), L"Varnu")) {
      paths.push_back(candidate.path.value());
      // The candidate's drive letter is the first character of its path; its rank must match the
      // rank of that drive's type in the table.
      EXPECT_EQ(GetDriveRank(c.drives.at(candidate.path.value()[0]).type), candidate.drive_rank);
    }
    EXPECT_EQ(c.expected, paths);
  }
}

// Runs the real probe, so its outcome depends on the machine. If every letter from D to Z names a
// drive, the medium check is skipped.
TEST(StandaloneFoldersTest, SystemProbe) {
  // A letter that names no drive has no medium to offer.
  const DWORD drives = ::GetLogicalDrives();
  // The search runs from Z downwards and stops at the first letter that is absent from the mask.
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    if (!(drives & (1u << (letter - L'A')))) {
      EXPECT_FALSE(internal::HasMedium(letter)) << static_cast<char>(letter);
      break;
    }
  }
  // Whatever the machine offers, every candidate lies at the root of one of its drives.
  for (const StandaloneFolderCandidate& candidate : FindStandaloneInstallFolders()) {
    const std::wstring& path = candidate.path.value();
    // At least "X:\" plus one character, so the substr and index below stay in range.
    ASSERT_GE(path.size(), 4u);
    EXPECT_TRUE(drives & (1u << (path[0] - L'A'))) << path;
    EXPECT_EQ(L":\\Varnu", path.substr(1)) << path;
  }
}

// HKCU is overridden before anything is written. folder_ and other_ are two existing folders in a
// unique temporary directory, so a remembered path can name a real folder.
class LastInstallPathTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    folder_ = temp_dir_.GetPath().Append(L"Varnu");
    other_ = temp_dir_.GetPath().Append(L"Other");
    ASSERT_TRUE(base::CreateDirectory(folder_));
    ASSERT_TRUE(base::CreateDirectory(other_));
  }

  void Write(const std::wstring& name, const std::wstring& value) {
    // Opening with KEY_ALL_ACCESS creates the company key when it is missing, so Write also works
    // right after the key was deleted.
    base::win::RegKey key(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(name.c_str(), value.c_str()));
  }

  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_dir_;
  base::FilePath folder_;
  base::FilePath other_;
};

// This build is of the Stable stream, so the standard and next names coincide and the primordial
// value is read. A stream with id 3 does not read it.
TEST_F(LastInstallPathTest, ValuesOfThisBuild) {
  const internal::LastInstallPathValues values = internal::GetLastInstallPathValues();
  EXPECT_EQ(L"Last Stable Install Path x64", values.legacy_x64);
  EXPECT_EQ(L"Last Stable Install Path", values.standard);
  EXPECT_EQ(L"Last Stable Install Path", values.next);
  EXPECT_TRUE(values.read_primordial);
  EXPECT_FALSE(internal::GetLastInstallPathValues(3, "Next", "Next").read_primordial);
}

// The order of the reads is: the x64 value (only when x64 is 1), then the standard value, then the
// primordial "Last install path". The first value that exists decides, even when it is relative,
// names a removed folder or names a file; in those cases the result is empty and later values are
// hidden.
TEST_F(LastInstallPathTest, TheFirstValueThereDecides) {
  const std::wstring folder = folder_.value();
  const std::wstring other = other_.value();
  const std::wstring missing = temp_dir_.GetPath().Append(L"Gone").value();
  const struct {
    const char* label;
    int x64;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    std::wstring expected;
  } kCases[] = {
      {"nothing remembered", 0, {}, L""},
      {"the standard value, trailing separators dropped", 0,
       {{L"Last Stable Install Path", folder + L"\\\\"}}, folder},
      {"the primordial value when nothing else is there", 0, {{L"Last install path", folder}}, folder},
      {"a relative standard value hides the primordial one", 0,
       {{L"Last Stable Install Path", L"Varnu"}, {L"Last install path", folder}}, L""},
      {"a standard value of a removed folder hides the primordial one", 0,
       {{L"Last Stable Install Path", missing}, {L"Last install path", folder}}, L""},
      {"a standard value naming a file", 0,
       {{L"Last Stable Install Path", folder + L"\\file.txt"}}, L""},
      {"the 64-bit value first", 1,
       {{L"Last Stable Install Path x64", other}, {L"Last Stable Install Path", folder}}, other},
      {"no 64-bit value: the standard one", 1, {{L"Last Stable Install Path", folder}}, folder},
      {"a 32-bit installation ignores the 64-bit value", 0,
       {{L"Last Stable Install Path x64", other}}, L""},
  };
  // An existing file, so that the "naming a file" case fails for not being a folder, not for being
  // missing.
  ASSERT_TRUE(base::WriteFile(folder_.Append(L"file.txt"), "x"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // substr(9) drops the leading "Software\" (nine characters), leaving the company key's name
    // below Software, which is then deleted with all its values.
    base::win::RegKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS)
        .DeleteKey(GetCompanyRegistryKey().substr(9).c_str());
    for (const auto& [name, value] : c.values) Write(name, value);
    // An empty FilePath has an empty value, which matches the L"" of the cases that expect
    // nothing.
    EXPECT_EQ(c.expected, ReadLastInstallPath(c.x64).value());
  }
}

TEST_F(LastInstallPathTest, UnreadableValuesAreSkipped) {
  // A number is no folder text: the next value is read.
  base::win::RegKey key(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_ALL_ACCESS);
  // A DWORD under the standard name cannot be read as text, so the read moves on to the primordial
  // value.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"Last Stable Install Path", DWORD{1}));
  Write(L"Last install path", folder_.value());
  EXPECT_EQ(folder_, ReadLastInstallPath(0));
}

// Stream 3 named Beta with the internal name Next. With only the primordial value present, the
// result is empty. Adding the Next value gives other_. Adding the Beta value gives folder_,
// because the standard name is read before the next one.
TEST_F(LastInstallPathTest, OtherStreams) {
  // The stream's own name, then its internal name; the first installers' value is Stable's only.
  const internal::LastInstallPathValues values =
      internal::GetLastInstallPathValues(3, "Beta", "Next");
  EXPECT_EQ(L"Last Beta Install Path", values.standard);
  EXPECT_EQ(L"Last Next Install Path", values.next);
  Write(L"Last install path", folder_.value());
  EXPECT_EQ(L"", internal::ReadLastInstallPath(0, values).value());
  Write(L"Last Next Install Path", other_.value());
  EXPECT_EQ(other_, internal::ReadLastInstallPath(0, values));
  Write(L"Last Beta Install Path", folder_.value());
  EXPECT_EQ(folder_, internal::ReadLastInstallPath(0, values));
}

// Case matters differently per stream. Stream 4 takes only "Stable". Stream 3 takes "beta" and
// "Next" but not "Beta". Stream 2 takes "developer" and "Developer" but not "DEVELOPER". Stream 1
// takes only "nightly". Stream 0 takes none of the words tried.
TEST(StreamWordTest, NamesOfEachStream) {
  const struct {
    const wchar_t* word;
    int stream_id;
    bool counts;
  } kCases[] = {
      {L"Stable", 4, true},     {L"stable", 4, false},   {L"Next", 4, false},
      {L"beta", 3, true},       {L"Next", 3, true},      {L"Beta", 3, false},
      {L"developer", 2, true},  {L"Developer", 2, true}, {L"DEVELOPER", 2, false},
      {L"nightly", 1, true},    {L"Nightly", 1, false},  {L"Stable", 0, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.counts, internal::IsStreamWord(c.word, c.stream_id))
        << base::WideToUTF8(c.word) << " " << c.stream_id;
}

// Both hives are overridden, so entries can be written to the user and machine uninstall keys. The
// roots use view 0, which adds no WOW64 flag when the keys are opened.
class ExistingInstallationsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
  }

  // An uninstall entry; a null value is left out.
  void AddEntry(HKEY root, const std::wstring& name, const wchar_t* publisher,
                const wchar_t* display_name) {
    // The entry's key is the uninstall key plus its name; opening with KEY_ALL_ACCESS creates it.
    base::win::RegKey key(root, (GetUninstallRegistryKey() + L"\\" + name).c_str(), KEY_ALL_ACCESS);
    ASSERT_TRUE(key.Valid());
    if (publisher) {
      ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"Publisher", publisher));
    }
    if (display_name) {
      ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"DisplayName", display_name));
    }
  }

  const std::vector<UninstallRoot> roots_ = {{HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, 0}};
  base::test::RegistryOverride registry_;
};

// An entry counts only when its key name starts with "Varnu" and its display name is "Varnu", then
// a stream word, then more text. "Varnu Stable" with nothing after it and "Varnus Stable 101.0" do
// not count. Publishers "Varnu Software" and "Varnu Software AS" are both accepted.
TEST_F(ExistingInstallationsTest, TwoEntriesOfTheStream) {
  const struct {
    const char* label;
    std::vector<std::pair<std::wstring, std::wstring>> hkcu;
    std::vector<std::pair<std::wstring, std::wstring>> hklm;
    bool twice;
  } kCases[] = {
      {"none", {}, {}, false},
      {"one per user and one per machine", {{L"Varnu 1", L"Varnu Stable 100.0"}},
       {{L"Varnu 2", L"Varnu Stable 101.0"}}, true},
      {"two of the user", {{L"Varnu 1", L"Varnu Stable 100.0"}, {L"Varnu 2", L"Varnu Stable (x)"}}, {},
       true},
      {"one Stable and one Next", {{L"Varnu 1", L"Varnu Stable 100.0"}},
       {{L"Varnu 2", L"Varnu Next 101.0"}}, false},
      {"a display name without a version does not count", {{L"Varnu 1", L"Varnu Stable 100.0"}},
       {{L"Varnu 2", L"Varnu Stable"}}, false},
      {"a key not named Varnu does not count", {{L"Varnu 1", L"Varnu Stable 100.0"}},
       {{L"Other", L"Varnu Stable 101.0"}}, false},
      {"a display name of another product", {{L"Varnu 1", L"Varnu Stable 100.0"}},
       {{L"Varnu 2", L"Varnus Stable 101.0"}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      base::win::RegKey(root, L"", KEY_ALL_ACCESS).DeleteKey(L"Software");
    for (const auto& [name, display] : c.hkcu)
      AddEntry(HKEY_CURRENT_USER, name, L"Varnu Software", display.c_str());
    for (const auto& [name, display] : c.hklm)
      AddEntry(HKEY_LOCAL_MACHINE, name, L"Varnu Software AS", display.c_str());
    EXPECT_EQ(c.twice, internal::IsStreamRegisteredTwice(roots_, 4));
  }
}

// Four user entries each break one rule: no publisher, no display name, another product's display
// name, and another publisher. The one valid machine entry stays alone, so the result is false.
TEST_F(ExistingInstallationsTest, BrokenEntriesAreSkippedWithTheirReason) {
  // Verbose messages are emitted only at vlog level 1 or above; the level is set back to 0 before
  // the log is checked.
  logging::SetVlogLevel(1);
  rc_l10n::ScopedLogCapture log;
  AddEntry(HKEY_CURRENT_USER, L"Varnu 1", nullptr, L"Varnu Stable 100.0");
  AddEntry(HKEY_CURRENT_USER, L"Varnu 2", L"Varnu Software", nullptr);
  AddEntry(HKEY_CURRENT_USER, L"Varnu 3", L"Varnu Software", L"Zorvi Stable 100.0");
  AddEntry(HKEY_CURRENT_USER, L"Varnu 4", L"Someone Else", L"Varnu Stable 100.0");
  AddEntry(HKEY_LOCAL_MACHINE, L"Varnu 5", L"Varnu Software", L"Varnu Stable 100.0");
  EXPECT_FALSE(internal::IsStreamRegisteredTwice(roots_, 4));
  logging::SetVlogLevel(0);
  EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, "Cannot read Publisher in an uninstall key"));
  EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, "Cannot read Display Name in an uninstall key"));
  EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, "DisplayName does not start with Varnu"));
}

// On 64-bit Windows three roots are scanned, with the machine key read in both registry views; on
// 32-bit Windows two.
TEST_F(ExistingInstallationsTest, ScansTheUserAndBothMachineViews) {
  const std::vector<std::pair<HKEY, REGSAM>> expected = {{HKEY_CURRENT_USER, 0},
                                                         {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                                                         {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
  std::vector<std::pair<HKEY, REGSAM>> roots;
  for (const UninstallRoot& root : internal::GetUninstallRoots(true))
    roots.emplace_back(root.root, root.view);
  EXPECT_EQ(expected, roots);
  EXPECT_EQ(2u, internal::GetUninstallRoots(false).size());
  // The redirected machine key has no separate views, so the machine's entries are left to the
  // tables above.
  AddEntry(HKEY_CURRENT_USER, L"Varnu 1", L"Varnu Software", L"Varnu Stable 100.0");
  // One user entry does not count as twice; a second valid entry of the same stream flips the
  // result to true.
  EXPECT_FALSE(IsStreamRegisteredTwice());
  AddEntry(HKEY_CURRENT_USER, L"Varnu 2", L"Varnu Software", L"Varnu Stable 101.0");
  EXPECT_TRUE(IsStreamRegisteredTwice());
}

}  // namespace
