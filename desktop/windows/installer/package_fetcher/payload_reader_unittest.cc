/*
 * Tests PayloadReader on executables assembled in memory and written to a temporary file. The
 * executables are fixture images from the testdata folder beside the test binary, with trailers
 * appended or headers edited. The table test checks, for each file, the type, the payload and the
 * log lines the reading writes. The write tests check what WriteToFile leaves at the target name,
 * including when a hard link sits there. They also check that a held handle keeps the written file
 * from being opened for writing or renamed. A last test pins the statistics name of each type
 * value, and the empty name for values outside the enum.
 */
#include "desktop/windows/installer/package_fetcher/payload_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/pe_image.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

// Executables are made in each case from the small programs of the signing fixtures
// (tests/signing_fixtures.cmake); those whose package must lie inside the signature are signed after
// the trailer was appended (testdata/make_payload_fixtures.sh).

namespace {

// Fixtures sit under testdata next to the test executable; |name| may carry a subfolder, as in
// "signed\\package.7z".
base::FilePath TestData(const wchar_t* folder, const wchar_t* name) {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(L"testdata").Append(folder).Append(name);
}

// A fixture that cannot be read fails the test with its path, but an empty string is still
// returned and the caller goes on with it.
std::string Read(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.AsUTF8Unsafe();
  return contents;
}

// Copies the value's in-memory bytes, which on Windows are the little-endian order the trailer's
// length needs; 42 becomes 2A 00 00 00.
std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// "VNU", the data, then its length: for the 41 bytes of kJson the trailer is 3 + 41 + 4 = 48
// bytes, ending in 29 00 00 00.
std::string Trailer(const std::string& data) { return "VNU" + data + Le32(static_cast<uint32_t>(data.size())); }

// A failed parse is reported, but a default layout with no directory entry is still returned.
PeSignatureLayout Layout(const std::string& image) {
  PeSignatureLayout layout;
  EXPECT_TRUE(ReadPeSignatureLayout(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                    &layout));
  return layout;
}

// |image| with its certificate table's entry pointing at |offset|.
std::string WithCertificateOffset(std::string image, uint32_t offset) {
  // Only the entry's first 4 bytes, the table offset, are replaced; the table size stays what the
  // signed image gave.
  const PeSignatureLayout layout = Layout(image);
  EXPECT_TRUE(layout.has_directory_entry);
  std::memcpy(image.data() + layout.directory_entry_offset, &offset, 4);
  return image;
}

// |image| with another machine in its file header; the optional header stays as it is.
std::string WithMachine(std::string image, uint16_t machine) {
  // Byte 60 holds the offset of "PE\0\0", and the file header's machine field is its first 2
  // bytes, 4 bytes after that offset.
  uint32_t pe_offset = 0;
  std::memcpy(&pe_offset, image.data() + 60, 4);
  std::memcpy(image.data() + pe_offset + 4, &machine, 2);
  return image;
}

// 41 bytes long, so appended as a trailer it adds 48 bytes to the file.
const char kJson[] = "{\"partner\":\"example\",\"campaign\":\"spring\"}";

// Each case is a whole file and the type, payload and log message the reader must produce from it.
TEST(PayloadReaderTest, PayloadTable) {
  const std::string unsigned64 = Read(TestData(L"signing", L"pe32plus_unsigned.exe"));
  const std::string unsigned32 = Read(TestData(L"signing", L"pe32_unsigned.exe"));
  const std::string signed64 = Read(TestData(L"signing", L"pe32plus_signed.exe"));
  const std::string archive = Read(TestData(L"package", L"signed\\package.7z"));
  const std::string inside64 = Read(TestData(L"package", L"signed\\package_inside_pe32plus.exe"));
  const std::string inside32 = Read(TestData(L"package", L"signed\\package_inside_pe32.exe"));
  // The cases that expect FULL_PACKAGE rely on the archive fixture starting with the 7z signature.
  ASSERT_EQ(0, archive.compare(0, 6, "7z\xBC\xAF\x27\x1C"));
  // A length larger than any file here, which the reader must reject as a start before the file.
  const std::string huge_length = "VNU" + std::string(kJson) + Le32(0xFFFFFFFFu);
  // A length 100 bytes beyond the whole image, so the data would have to begin before the file's
  // first byte.
  const std::string past_file = "VNU" + std::string(kJson) + Le32(static_cast<uint32_t>(unsigned64.size() + 100));

  // Tracking data after the signature is accepted, but a package there is not, so it reads as
  // NONE. Five bytes that match the archive's first five are still tracking data, since the 7z
  // signature is six bytes long.
  struct Case {
    const char* name;
    std::string file;
    PayloadType type;
    std::string payload;
    // A log message the reading must write, at this severity (none when empty).
    const char* log = "";
    // The boundary lengths trace as follows: with the length field at offset S, the size of the
    // image, a length of S puts the data at 0 and one of S - 1 puts it at 1. Neither leaves 3
    // bytes for the magic, so no start is valid. A length of S - 3 puts the magic at bytes 0 to 2
    // of the image, which are not "VNU", so the data is invalid.
    int severity = logging::LOGGING_INFO;
  } const kCases[] = {
      {"unsigned, tracking data", unsigned64 + Trailer(kJson), PayloadType::TRACKING_DATA, kJson},
      {"unsigned PE32, tracking data", unsigned32 + Trailer(kJson), PayloadType::TRACKING_DATA, kJson},
      {"unsigned, package", unsigned64 + Trailer(archive), PayloadType::FULL_PACKAGE, archive},
      {"signed, package inside the signature", inside64, PayloadType::FULL_PACKAGE, archive},
      {"signed PE32, package inside the signature", inside32, PayloadType::FULL_PACKAGE, archive},
      // The layout of the optional header follows its magic, not the machine named in the file
      // header.
      {"signed PE32 for another machine, package inside", WithMachine(inside32, 0x01C4),
       PayloadType::FULL_PACKAGE, archive},
      {"signed PE32+ named i386, package inside", WithMachine(inside64, 0x014C),
       PayloadType::FULL_PACKAGE, archive},
      {"signed, package after the signature", signed64 + Trailer(archive), PayloadType::NONE, "",
       "Found full package that is not covered by the signature", logging::LOGGING_ERROR},
      {"signed, tracking data after the signature", signed64 + Trailer(kJson),
       PayloadType::TRACKING_DATA, kJson},
      {"signed, no payload", signed64, PayloadType::NONE, "", "No valid payload found",
       logging::LOGGING_WARNING},
      {"unsigned, no payload", unsigned64, PayloadType::NONE, "", "No valid payload found",
       logging::LOGGING_WARNING},
      {"empty tracking data", unsigned64 + Trailer(""), PayloadType::TRACKING_DATA, ""},
      {"five bytes of data that begin like a package", unsigned64 + Trailer(archive.substr(0, 5)),
       PayloadType::TRACKING_DATA, archive.substr(0, 5)},
      {"length past the file", unsigned64 + past_file, PayloadType::NONE, "",
       "Could not find a valid starting position", -1},
      {"length 0xFFFFFFFF", unsigned64 + huge_length, PayloadType::NONE, "",
       "Could not find a valid starting position", -1},
      // No room for the magic before the data: nothing before the file's first byte is read.
      {"length reaching the file's first byte",
       unsigned64 + Le32(static_cast<uint32_t>(unsigned64.size())), PayloadType::NONE, "",
       "Could not find a valid starting position", -1},
      {"length leaving one byte before the data",
       unsigned64 + Le32(static_cast<uint32_t>(unsigned64.size() - 1)), PayloadType::NONE, "",
       "Could not find a valid starting position", -1},
      {"length leaving just the magic's room", unsigned64 + Le32(static_cast<uint32_t>(unsigned64.size() - 3)),
       PayloadType::NONE, "", "Payload data invalid", -1},
      {"wrong magic", unsigned64 + "VNX" + kJson + Le32(sizeof(kJson) - 1), PayloadType::NONE, "",
       "Payload data invalid", -1},
      {"certificate table past the file",
       WithCertificateOffset(signed64, static_cast<uint32_t>(signed64.size() + 8)),
       PayloadType::CORRUPTED, "", "Security directory is located past the image file length",
       logging::LOGGING_ERROR},
      // So early that no trailer fits before it; nothing is read before the file's start.
      {"certificate table at offset 5", WithCertificateOffset(signed64, 5),
       PayloadType::NONE, "", "No valid payload found", logging::LOGGING_WARNING},
      {"no MZ", "XZ" + unsigned64.substr(2) + Trailer(kJson), PayloadType::CORRUPTED, ""},
      {"empty file", "", PayloadType::CORRUPTED, ""},
      {"only MZ", "MZ", PayloadType::CORRUPTED, ""},
      {"trailer without an image", Trailer(kJson), PayloadType::CORRUPTED, ""},
      {"header offset past the file",
       unsigned64.substr(0, 60) + Le32(0x7FFFFFF0u) + unsigned64.substr(64) + Trailer(kJson),
       PayloadType::CORRUPTED, ""},
  };

  // One folder for all cases; each case overwrites the same installer.exe.
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  // Cases whose severity is -1 expect verbose level 1 messages, which are only written while this
  // level is set; it is put back to 0 after the loop.
  logging::SetVlogLevel(1);
  for (const Case& c : kCases) {
    const base::FilePath path = dir.GetPath().Append(L"installer.exe");
    ASSERT_TRUE(base::WriteFile(path, c.file)) << c.name;
    // A fresh capture per case, so that a message from an earlier case cannot satisfy this one.
    rc_l10n::ScopedLogCapture log;
    // The type and payload are checked right after construction, so the reading happens in the
    // constructor, after the file is written and the capture is in place.
    PayloadReader reader(path);
    EXPECT_EQ(c.type, reader.type()) << c.name;
    EXPECT_EQ(c.payload, reader.GetPayload()) << c.name;
    // Every case, even an empty file, must log the start of the reading.
    EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Reading Payload")) << c.name;
    if (*c.log) {
      EXPECT_TRUE(log.Has(c.severity, c.log)) << c.name << "\n" << log.All();
    }
  }
  logging::SetVlogLevel(0);
}

// A file that cannot be mapped reads as NONE, not CORRUPTED, and logs an error.
TEST(PayloadReaderTest, UnreadableFileIsNone) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  rc_l10n::ScopedLogCapture log;
  PayloadReader reader(dir.GetPath().Append(L"missing.exe"));
  EXPECT_EQ(PayloadType::NONE, reader.type());
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR, "Could not initialize memory mapped file"));
}

TEST(PayloadReaderTest, WriteToFile) {
  const std::string unsigned64 = Read(TestData(L"signing", L"pe32plus_unsigned.exe"));
  const std::string archive = Read(TestData(L"package", L"signed\\package.7z"));
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath exe = dir.GetPath().Append(L"installer.exe");
  const base::FilePath out = dir.GetPath().Append(L"out.bin");
  // Copied in several pieces, the last one short.
  std::string large_package = archive;
  // Each byte is the top 8 bits of the 32-bit product of i and a constant, so the bytes vary
  // instead of repeating. The archive stays at the front, so the payload still classifies as a
  // package.
  for (uint32_t i = 0; large_package.size() < 700001; ++i) large_package += static_cast<char>(i * 2654435761u >> 24);

  struct Case {
    const char* name;
    std::string file;
    bool written;
    std::string contents;
  } const kCases[] = {
      {"package", unsigned64 + Trailer(archive), true, archive},
      {"package larger than the copy buffer", unsigned64 + Trailer(large_package), true, large_package},
      {"tracking data", unsigned64 + Trailer(kJson), true, kJson},
      {"none", unsigned64, false, ""},
      {"corrupted", "XZ" + unsigned64.substr(2), false, ""},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(base::WriteFile(exe, c.file));
    // The target is first filled with text longer than some payloads. A written file that kept old
    // bytes past its end would then show them, and a refused write must leave the text exactly as
    // it was.
    ASSERT_TRUE(base::WriteFile(out, "old contents, longer than some of the new ones"));
    PayloadReader reader(exe);
    // NONE and CORRUPTED return false without touching |out|, as the check of the old contents
    // below shows.
    EXPECT_EQ(c.written, reader.WriteToFile(out)) << c.name;
    std::string contents;
    ASSERT_TRUE(base::ReadFileToString(out, &contents));
    if (c.written)
      EXPECT_EQ(c.contents, contents) << c.name;
    else
      EXPECT_EQ("old contents, longer than some of the new ones", contents) << c.name;
  }

  // Tracking data given from outside replaces whatever the file holds.
  ASSERT_TRUE(base::WriteFile(exe, unsigned64 + Trailer(archive)));
  // The executable carries a package, yet SetPayload after construction switches the reader to
  // EXTERNAL_TRACKING_DATA, and the written file holds only the given text.
  PayloadReader reader(exe);
  reader.SetPayload("{\"from\":\"command line\"}");
  EXPECT_EQ(PayloadType::EXTERNAL_TRACKING_DATA, reader.type());
  EXPECT_EQ("{\"from\":\"command line\"}", reader.GetPayload());
  EXPECT_TRUE(reader.WriteToFile(out));
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(out, &contents));
  EXPECT_EQ("{\"from\":\"command line\"}", contents);
  // Into a folder that does not exist: nothing to write to.
  EXPECT_FALSE(reader.WriteToFile(dir.GetPath().Append(L"no such folder").Append(L"out.bin")));
}

// The payload is written into a folder where others may have put a hard link at its name: the link
// goes as itself and the file it leads to keeps its bytes. Held, the written file can be read but
// neither changed nor renamed until it is let go.
TEST(PayloadReaderTest, WriteToFileNeverWritesThroughALinkAndCanHoldTheFile) {
  const std::string unsigned64 = Read(TestData(L"signing", L"pe32plus_unsigned.exe"));
  const std::string archive = Read(TestData(L"package", L"signed\\package.7z"));
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath exe = dir.GetPath().Append(L"installer.exe");
  const base::FilePath out = dir.GetPath().Append(L"out.7z");
  const base::FilePath victim = dir.GetPath().Append(L"victim.txt");
  ASSERT_TRUE(base::WriteFile(exe, unsigned64 + Trailer(archive)));
  ASSERT_TRUE(base::WriteFile(victim, "the victim's bytes"));
  // |out| is made a second name of victim.txt before anything is written, so both names start out
  // on the same file.
  ASSERT_TRUE(::CreateHardLinkW(out.value().c_str(), victim.value().c_str(), nullptr));

  PayloadReader reader(exe);
  base::win::ScopedHandle held;
  // With |held| given, a successful write must hand back an open handle.
  ASSERT_TRUE(reader.WriteToFile(out, &held));
  ASSERT_TRUE(held.is_valid());
  std::string contents;
  // The linked file keeps its own bytes while the name |out| now holds the archive, so the write
  // replaced the link rather than writing through it.
  ASSERT_TRUE(base::ReadFileToString(victim, &contents));
  EXPECT_EQ("the victim's bytes", contents);
  ASSERT_TRUE(base::ReadFileToString(out, &contents));
  EXPECT_EQ(archive, contents);

  // Even when asking to share everything, opening for writing fails with a sharing violation,
  // because the held handle shares reading only.
  base::win::ScopedHandle writer(::CreateFileW(out.value().c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer.is_valid()) << "a held file is not open for writing";
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  const base::FilePath moved = dir.GetPath().Append(L"moved.7z");
  // Renaming needs delete access, which the held handle does not share.
  EXPECT_FALSE(::MoveFileExW(out.value().c_str(), moved.value().c_str(), 0))
      << "a held file keeps its name";
  // Once the handle is closed, the same rename succeeds.
  held.Close();
  EXPECT_TRUE(::MoveFileExW(out.value().c_str(), moved.value().c_str(), 0));
}

// Values 0 to 4 have names; 5, 7 and -1 are outside the enum and give the empty string.
TEST(PayloadReaderTest, PayloadTypeNames) {
  const std::pair<int, const char*> kNames[] = {
      {0, "none"},         {1, "tracking_data"}, {2, "external_tracking_data"},
      {3, "full_package"}, {4, "corrupted"},     {5, ""},
      {7, ""},             {-1, ""},
  };
  for (const auto& [type, name] : kNames) EXPECT_EQ(name, PayloadTypeName(type)) << type;
}

}  // namespace
