/*
 * Unit tests for reply parsing, additional-file records, file-name checks and the package-server
 * address. Each test runs a table of cases through one function and names the failing case in its
 * message. Reply parsing is checked for refusal, for record filtering across both with_suite
 * values and for wrongly typed optional keys. The address cases build their expected URLs from
 * this build's stream name and development server base.
 */
#include "desktop/windows/installer/package_fetcher/package_server_reply.h"

#include <optional>
#include <string>

#include "base/command_line.h"
#include "base/json/json_reader.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

// A 64-character hex string shaped like a SHA-256 digest. The parser only copies it and never
// checks its form.
constexpr char kChecksum[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Each of these must make ParsePackageServerReply return nothing; with_suite plays no part in
// refusal.
TEST(PackageServerReplyTest, RepliesWithoutInstallerAndChecksumAreRefused) {
  const struct {
    const char* name;
    const char* json;
  } cases[] = {
      {"not json", "<html>busy</html>"},
      {"empty", ""},
      {"a list", "[\"installer\", \"installer_checksum\"]"},
      {"a string", "\"installer\""},
      {"no installer", "{\"installer_checksum\": \"ab\"}"},
      {"no checksum", "{\"installer\": \"http://h/i.exe\"}"},
      {"installer not a string", "{\"installer\": 5, \"installer_checksum\": \"ab\"}"},
      {"checksum not a string", "{\"installer\": \"http://h/i.exe\", \"installer_checksum\": []}"},
      {"trailing garbage", "{\"installer\": \"a\", \"installer_checksum\": \"b\"} x"},
  };
  // The case name is streamed into the failure message, so a failure shows which table entry
  // broke.
  for (const auto& c : cases)
    EXPECT_FALSE(ParsePackageServerReply(c.json, true)) << c.name;
}

// The records cover every filter path: a kept type, a non-dictionary, the suite type, an unknown
// type, a missing type and a non-string type.
TEST(PackageServerReplyTest, KeepsTheRecordsOfKnownTypesInOrder) {
  const std::string json = std::string(R"({
    "installer": "http://127.0.0.1:1/full.exe",
    "installer_checksum": ")") + kChecksum + R"(",
    "url_welcome": "https://welcome.example/",
    "components": [
      {"type": "partner_content", "location": "a"},
      "not a record",
      {"type": "suite", "location": "b"},
      {"type": "toolbar", "location": "c"},
      {"location": "no type"},
      {"type": 3, "location": "type not a string"},
      {"type": "partner_content", "location": "d"}
    ]})";
  // For false, "a" is kept, the string and "b" (suite) and "c" (toolbar) are dropped, and the
  // untyped records and "d" are kept: "a;no type;type not a string;d;".
  for (bool with_suite : {false, true}) {
    const std::optional<PackageServerReply> reply = ParsePackageServerReply(json, with_suite);
    ASSERT_TRUE(reply);
    EXPECT_EQ("http://127.0.0.1:1/full.exe", reply->installer);
    EXPECT_EQ(kChecksum, reply->installer_checksum);
    EXPECT_EQ("https://welcome.example/", reply->url_welcome.value_or("(none)"));
    std::string locations;
    for (const base::Value& record : reply->components)
      locations += *record.GetDict().FindString("location") + ";";
    EXPECT_EQ(with_suite ? "a;b;no type;type not a string;d;" : "a;no type;type not a string;d;",
              locations);
  }
}

// A wrongly typed "url_welcome" or "components" is treated as missing rather than refusing the
// whole reply.
TEST(PackageServerReplyTest, OptionalKeysOfTheWrongTypeCountAsMissing) {
  const std::optional<PackageServerReply> reply = ParsePackageServerReply(
      R"({"installer": "i", "installer_checksum": "c", "url_welcome": 1, "components": {}})", true);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->url_welcome);
  EXPECT_TRUE(reply->components.empty());
}

// Each case is fed to ReadAdditionalFileRecord. The filename is compared only for valid records,
// because invalid ones leave |record| untouched.
TEST(PackageServerReplyTest, AdditionalFileRecords) {
  const struct {
    const char* json;
    bool valid;
    const char* filename;
  } cases[] = {
      {R"({"type":"partner_content","location":"l","archive":false,"checksum":"c","filename":"a.txt"})",
       true, "a.txt"},
      {R"({"type":"suite","location":"l","archive":true,"checksum":"c"})", true, ""},
      // A component archive places no file under a name of the server's.
      {R"({"type":"suite","location":"l","archive":true,"checksum":"c","filename":"..\\x"})", true,
       ""},
      {R"({"type":"partner_content","location":"l","archive":false,"checksum":"c"})", false, ""},
      {R"({"type":"partner_content","location":"l","archive":"no","checksum":"c","filename":"a"})",
       false, ""},
      {R"({"type":"partner_content","archive":false,"checksum":"c","filename":"a"})", false, ""},
      {R"({"type":"partner_content","location":"l","archive":false,"filename":"a"})", false, ""},
      {R"({"location":"l","archive":false,"checksum":"c","filename":"a"})", false, ""},
      {R"({"type":"partner_content","location":"l","archive":false,"checksum":"c","filename":"..\\..\\evil.dll"})",
       false, ""},
      {R"({"type":"partner_content","location":"l","archive":false,"checksum":"c","filename":"C:\\evil.dll"})",
       false, ""},
      {R"(["not", "a", "record"])", false, ""},
  };
  // Every case is valid JSON, so a parse failure here is a fault in the table rather than the
  // function under test.
  for (const auto& c : cases) {
    std::optional<base::Value> value = base::JSONReader::Read(c.json);
    ASSERT_TRUE(value) << c.json;
    AdditionalFileRecord record;
    EXPECT_EQ(c.valid, ReadAdditionalFileRecord(*value, &record)) << c.json;
    if (c.valid) {
      EXPECT_EQ(c.filename, record.filename) << c.json;
    }
  }
}

// Names just past a rule are kept as plain: "nullable.txt" has stem "nullable", and "com10" has a
// two-character tail, so neither is a device.
TEST(PackageServerReplyTest, PlainFileNames) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"bookmarks.html", true},
      {"a..b.txt", true},
      {".hidden", true},
      {"espa\xC3\xB1ol.pak", true},
      {"nullable.txt", true},
      {"com10", true},
      {"", false},
      {".", false},
      {"..", false},
      {"..\\x.dll", false},
      {"../x.dll", false},
      {"sub\\x.dll", false},
      {"sub/x.dll", false},
      {"C:x.dll", false},
      {"x.txt:stream", false},
      {"\\\\server\\share\\x", false},
      {"x.dll.", false},
      {"x.dll ", false},
      {"NUL", false},
      {"nul.txt", false},
      {"con", false},
      {"Com1.log", false},
      {"lpt9", false},
      {"aux .txt", false},
      {"CONOUT$", false},
      // Windows takes the superscript digits for COM and LPT devices too.
      {"COM\xC2\xB9", false},
      {"lpt\xC2\xB3.txt", false},
      {"com\xC2\xB2 .log", false},
      {"com\xC2\xBD", true},
      {"a*b", false},
      {"a?b", false},
      {"a\x01z", false},
      {"bad\xC3", false},
  };
  // The name is quoted in the failure message so leading or trailing spaces stay visible.
  for (const auto& c : cases)
    EXPECT_EQ(c.plain, IsPlainFileName(c.name)) << '"' << c.name << '"';
}

// Covers the public server in both architectures, a switch with a value returned verbatim, and a
// bare switch.
TEST(PackageServerReplyTest, PackageServerAddress) {
  // A bare switch asks the development server for this build's stream, as the public server is
  // asked: never a fixed stream.
  const std::wstring stream = L"netinstaller/" + base::UTF8ToWide(ProductInfo::GetStreamName());
  // The expected development address is built from the same base and stream as the code, so it
  // follows the build settings.
  const std::wstring kDevelopmentServer = base::UTF8ToWide(VN_INTERNAL_PACKAGE_SERVER_BASE) + stream;
  const struct {
    const wchar_t* command_line;
    bool is_64bit;
    std::wstring url;
  } cases[] = {
      {L"installer.exe", false, L"https://autoupdate.varnu.example/" + stream},
      {L"installer.exe", true, L"https://autoupdate.varnu.example/" + stream + L"/windows/x64/"},
      {L"installer.exe --internal-package-server=http://127.0.0.1:8/p?x=%41", true,
       L"http://127.0.0.1:8/p?x=%41"},
      {L"installer.exe --internal-package-server", false, kDevelopmentServer},
      {L"installer.exe --internal-package-server", true,
       kDevelopmentServer + L"/windows/x64/"},
  };
  // CommandLine::FromString parses each line as a Windows command line, so
  // "--internal-package-server" with no "=" gives an empty value.
  for (const auto& c : cases) {
    EXPECT_EQ(c.url, GetPackageServerUrl(base::CommandLine::FromString(c.command_line), c.is_64bit))
        << c.command_line;
  }
}

}  // namespace
