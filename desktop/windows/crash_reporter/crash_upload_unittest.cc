/*
 * Exercises the upload path end to end against a scripted local HTTP test server. It covers the
 * crash id request, the resolved addresses and their e-mail parameter, and text log and minidump
 * uploads with and without compression. It also covers failures, the file-identity checks, crash
 * keys turned into form fields, and posted uploads with their keep-alive references. The fixture
 * points both addresses at the server through environment variables and ConfigureCrashServerUrls,
 * scripts replies per path, and reads back the requests the server recorded as dictionaries.
 * Reports are written with WriteOwnFile, so each carries the identity that the upload code checks.
 */
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_id_request.h"
#include "desktop/windows/crash_reporter/crash_key_map.h"
#include "desktop/windows/crash_reporter/crash_server_urls.h"
#include "desktop/windows/crash_reporter/crash_upload_task.h"
#include "desktop/windows/crash_reporter/http_upload.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"
#include "unzip.h"
// After it: iowin32.h needs its declarations.
#include "iowin32.h"

namespace {

// Sets an environment variable for a scope and deletes it on destruction by passing null. It keeps
// only the name pointer, so the name must outlive the object, as the literals used here do.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

base::Value::Dict Redirect(const std::string& location) {
  return TestHttpServer::RedirectReply(location);
}

// Absent headers and empty ones both come back as an empty string. CrashIdRequestHeaders uses
// contains() where that difference matters.
std::string Header(const base::Value::Dict& request, const char* name) {
  const base::Value::Dict* headers = request.FindDict("headers");
  const std::string* value = headers ? headers->FindString(name) : nullptr;
  return value ? *value : std::string();
}

// The <missing> marker keeps an absent field apart from one sent with an empty value.
std::string Field(const base::Value::Dict& request, const char* name) {
  return TestHttpServer::FormField(request, name).value_or("<missing>");
}

// The one entry of a zip file given as bytes, by name; nothing when it is not there.
std::optional<std::string> ReadZipEntry(const base::FilePath& folder, const std::string& zip_bytes,
                                        const char* entry) {
  // The unzip functions open files, not memory, so the bytes are written out first. The
  // wide-character file functions let them open paths outside the ANSI code page.
  const base::FilePath path = folder.Append(L"received.zip");
  if (!base::WriteFile(path, zip_bytes)) return std::nullopt;
  zlib_filefunc64_def wide_files;
  fill_win32_filefunc64W(&wide_files);
  unzFile zip = unzOpen2_64(path.value().c_str(), &wide_files);
  if (!zip) return std::nullopt;
  std::optional<std::string> contents;
  // The last argument of unzLocateFile asks for a case-sensitive name match.
  if (unzGoToFirstFile(zip) == UNZ_OK && unzLocateFile(zip, entry, 1) == UNZ_OK &&
      unzOpenCurrentFile(zip) == UNZ_OK) {
    std::string data;
    char buffer[4096];
    int read;
    while ((read = unzReadCurrentFile(zip, buffer, sizeof(buffer))) > 0) data.append(buffer, read);
    // unzReadCurrentFile ends the loop with 0 at the end of the entry or with a negative error,
    // and only a clean end keeps the data.
    if (read == 0) contents = data;
    unzCloseCurrentFile(zip);
  }
  // Exactly one entry.
  if (unzGoToNextFile(zip) != UNZ_END_OF_LIST_OF_FILE) contents.reset();
  unzClose(zip);
  return contents;
}

OwnFile WriteOwnFile(const base::FilePath& path, const std::string& contents) {
  OwnFile file{path.value(), {}};
  base::win::ScopedHandle handle(
      base::win::CreateFreshFile(path, GENERIC_WRITE, FILE_SHARE_READ, &file.made));
  DWORD written = 0;
  // EXPECT is used rather than ASSERT because gtest's fatal assertions need a void function. On
  // failure the OwnFile is still returned and the test fails later.
  EXPECT_TRUE(handle.is_valid() &&
              ::WriteFile(handle.get(), contents.data(), static_cast<DWORD>(contents.size()),
                          &written, nullptr) &&
              written == contents.size())
      << base::WideToUTF8(file.path);
  return file;
}

bool UploadLogNow(const OwnFile& log, std::unique_ptr<CrashReportMetadata> metadata,
                  bool compress) {
  return UploadCrashLogNow(log.path, log.made, std::move(metadata), compress);
}

bool UploadDumpNow(const OwnFile& dump, std::unique_ptr<CrashReportMetadata> metadata,
                   bool compress) {
  return UploadMinidumpNow(dump.path, dump.made, std::move(metadata), compress);
}

class CrashUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    // These tests need the external server; without it every fixture test stops here.
    ASSERT_TRUE(server_.available()) << "run under tests/http_test_server.py";
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    UseCrashServer(server_.Url("/crash"));
  }
  // The variables are process-wide and would otherwise reach later tests, including ones outside
  // this fixture that read them.
  void TearDown() override {
    ::SetEnvironmentVariableW(L"VARNU_CRASH_SERVER_URL", nullptr);
    ::SetEnvironmentVariableW(L"VARNU_ALTERNATIVE_CRASH_SERVER_URL", nullptr);
    ::SetEnvironmentVariableW(L"VARNU_CRASH_EMAIL", nullptr);
  }

  // The addresses are read from the environment only inside ConfigureCrashServerUrls, so setting
  // the variables alone changes nothing for the code under test.
  void UseCrashServer(const std::wstring& crash_url) {
    ::SetEnvironmentVariableW(L"VARNU_CRASH_SERVER_URL", crash_url.c_str());
    ::SetEnvironmentVariableW(L"VARNU_ALTERNATIVE_CRASH_SERVER_URL",
                              server_.Url("/collector/submit").c_str());
    ConfigureCrashServerUrls();
  }

  void ScriptCrashServer(base::Value::Dict reply) {
    base::Value::Dict script;
    base::Value::List replies;
    replies.Append(std::move(reply));
    script.Set("/crash", std::move(replies));
    ASSERT_TRUE(server_.Script(script));
  }

  // A report as the reporter writes it: a new file, and the identity it was made with.
  OwnFile WriteReport(const std::wstring& name, const std::string& contents) {
    return WriteOwnFile(temp_.GetPath().Append(name), contents);
  }

  static std::unique_ptr<CrashReportMetadata> Metadata() {
    auto metadata = std::make_unique<CrashReportMetadata>();
    metadata->Set(L"stacktraceId", L"abc123");
    metadata->Set(L"Version", L"120.0.6099.71");
    metadata->Set(L"CrashUptime", L"5");
    // The non-ASCII letter checks that wide metadata reaches the form as UTF-8 (see the expected
    // bytes in CrashLogUploadSendsFieldsAndZippedLog).
    metadata->Set(L"email", L"j\u00f6rg@example.test");
    return metadata;
  }

  TestHttpServer server_;
  base::ScopedTempDir temp_;
};

struct CrashIdCase {
  const char* what;
  // A factory rather than a value: the case array is const and a Dict is move-only, so each round
  // builds its own reply.
  base::Value::Dict (*reply)();
  int expected;
  const wchar_t* id;
  const wchar_t* location;
};

TEST_F(CrashUploadTest, CrashIdRequest) {
  // The id is taken only from a redirect location where a '&' follows it, as the passing case and
  // the case whose id ends the location show. A 503 is reported apart from other errors, and a 200
  // whose body carries id=1& is not used.
  const CrashIdCase cases[] = {
      {"303 with an id", [] { return Redirect("https://crash.test/report?id=abc123&p=1"); },
       kCrashIdReceived, L"abc123", L"https://crash.test/report?id=abc123&p=1"},
      {"303 whose id ends the location",
       [] { return Redirect("https://crash.test/report?id=abc123"); }, kCrashIdFailed, L"", L""},
      {"303 without an id", [] { return Redirect("https://crash.test/report?p=1&q=2"); },
       kCrashIdFailed, L"", L""},
      {"503", [] { return TestHttpServer::Reply(503); }, kCrashServerBusy, L"", L""},
      {"500", [] { return TestHttpServer::Reply(500); }, kCrashIdFailed, L"", L""},
      {"200", [] { return TestHttpServer::Reply(200, "id=1&"); }, kCrashIdFailed, L"", L""},
  };
  for (const CrashIdCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server_.Reset());
    ScriptCrashServer(c.reply());
    std::wstring id, location;
    EXPECT_EQ(c.expected, RequestCrashId(L"https://page.test/a", L"VnAuto", &id, &location, 3000));
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.location, location);
    const base::Value::List requests = server_.Requests();
    // Exactly one request for every reply shows that no case retries.
    ASSERT_EQ(1u, requests.size());
    const base::Value::Dict& request = requests[0].GetDict();
    EXPECT_EQ("GET", *request.FindString("method"));
    EXPECT_EQ("/crash", *request.FindString("path"));
    EXPECT_EQ("https://page.test/a", Header(request, "x-varnu-crash-url"));
    EXPECT_EQ("VnAuto", Header(request, "x-origin"));
    EXPECT_EQ("Breakpad/1.0 (Windows)", Header(request, "user-agent"));
  }
}

TEST_F(CrashUploadTest, CrashIdRequestHeaders) {
  ScriptCrashServer(Redirect("/r?id=7&"));
  std::wstring id, location;
  // Empty values send no header; a line break in a value cannot add a header of its own.
  EXPECT_EQ(kCrashIdReceived, RequestCrashId(L"", L"", &id, &location, 3000));
  // CR and LF are stripped from the value rather than ending the header, so the text after them
  // stays inside the URL header.
  EXPECT_EQ(kCrashIdReceived,
            RequestCrashId(L"https://a.test/\r\nX-Injected: 1", L"", &id, &location, 3000));
  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(2u, requests.size());
  const base::Value::Dict* headers = requests[0].GetDict().FindDict("headers");
  EXPECT_FALSE(headers->contains("x-varnu-crash-url"));
  EXPECT_FALSE(headers->contains("x-origin"));
  EXPECT_EQ("", Header(requests[1].GetDict(), "x-injected"));
  EXPECT_EQ("https://a.test/X-Injected: 1", Header(requests[1].GetDict(), "x-varnu-crash-url"));
}

TEST_F(CrashUploadTest, CrashServerThatNeverAnswers) {
  // The scripted reply holds the connection open; the 15-second bound only checks that the request
  // gives up on its own.
  ScriptCrashServer(TestHttpServer::NoAnswerReply());
  std::wstring id, location;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kCrashIdFailed, RequestCrashId(L"", L"", &id, &location, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  server_.Release();
}

TEST_F(CrashUploadTest, ClosedPortFailsWithoutHanging) {
  // The test expects nothing to answer on port 1 of the loopback address, so both the id request
  // and the upload fail without waiting.
  UseCrashServer(L"http://127.0.0.1:1/crash");
  std::wstring id, location;
  EXPECT_EQ(kCrashIdFailed, RequestCrashId(L"", L"", &id, &location, 3000));
  EXPECT_FALSE(UploadLogNow(WriteReport(L"x-crashlog-1-1.txt", "log"), Metadata(), true));
}

TEST_F(CrashUploadTest, OnlyHttpAndHttpsAreUsed) {
  // The ftp address points at the live server's port, so any attempt to use it would show up among
  // the recorded requests.
  UseCrashServer(L"ftp://127.0.0.1:" + std::to_wstring(server_.port()) + L"/crash");
  std::wstring id, location;
  EXPECT_EQ(kCrashIdFailed, RequestCrashId(L"", L"", &id, &location, 3000));
  const OwnFile log = WriteReport(L"varnu-crashlog-1-1.txt", "log");
  EXPECT_FALSE(UploadLogNow(log, Metadata(), true));
  // UploadCrashLogNow always deletes the report, also when the address is refused.
  EXPECT_FALSE(base::PathExists(base::FilePath(log.path)));
  EXPECT_TRUE(server_.Requests().empty());
}

// +, @, & and = are escaped, the o with umlaut becomes its two UTF-8 bytes, and in the second case
// the existing product query makes the parameter follow '&'.
TEST_F(CrashUploadTest, EmailJoinsTheAddressQuery) {
  struct Case {
    const wchar_t* path;
    const char* expected_path;
  } cases[] = {
      {L"/crash", "/crash?email=j%C3%B6rg%2Bx%40example.test%26a%3D1"},
      {L"/crash?product=varnu", "/crash?product=varnu&email=j%C3%B6rg%2Bx%40example.test%26a%3D1"},
  };
  ScopedVariable email(L"VARNU_CRASH_EMAIL", L"j\u00f6rg+x@example.test&a=1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(server_.Reset());
    // Reconfiguring inside the loop picks up each case's path while the e-mail variable is still
    // set.
    UseCrashServer(server_.Url(std::wstring_view(c.path)));
    EXPECT_EQ(server_.Url(base::UTF8ToWide(c.expected_path)), GetCrashLogServerUrl());
    base::Value::Dict script;
    base::Value::List replies;
    replies.Append(Redirect("/r?id=1&"));
    replies.Append(TestHttpServer::Reply(200));
    script.Set("/crash", std::move(replies));
    ASSERT_TRUE(server_.Script(script));
    std::wstring id, location;
    EXPECT_EQ(kCrashIdReceived, RequestCrashId(L"", L"", &id, &location, 3000));
    EXPECT_TRUE(UploadLogNow(WriteReport(L"varnu-crashlog-1-1.txt", "log"), Metadata(), true));
    const base::Value::List requests = server_.Requests();
    ASSERT_EQ(2u, requests.size());
    // Both the id request and the log upload go to the crash log address, so both carry the
    // e-mail.
    for (const base::Value& request : requests)
      EXPECT_EQ(c.expected_path, *request.GetDict().FindString("path"));
  }
}

// Not a fixture test: the expected defaults come from the build's branding configuration, and an
// empty variable counts as unset.
TEST(CrashServerUrls, VariablesOrBranding) {
  struct Case {
    const wchar_t* crash;      // VARNU_CRASH_SERVER_URL, or nullptr
    const wchar_t* collector;  // VARNU_ALTERNATIVE_CRASH_SERVER_URL, or nullptr
    const wchar_t* expected_crash;
    const wchar_t* expected_collector;
  } cases[] = {
      {nullptr, nullptr, L"https://crash.varnu.example/",
       L"https://crashstats-collector.varnu.example/collector/submit"},
      {L"", L"", L"https://crash.varnu.example/",
       L"https://crashstats-collector.varnu.example/collector/submit"},
      {L"http://127.0.0.1:9/c", L"http://127.0.0.1:9/d", L"http://127.0.0.1:9/c",
       L"http://127.0.0.1:9/d"},
  };
  for (const Case& c : cases) {
    ::SetEnvironmentVariableW(L"VARNU_CRASH_SERVER_URL", c.crash);
    ::SetEnvironmentVariableW(L"VARNU_ALTERNATIVE_CRASH_SERVER_URL", c.collector);
    ConfigureCrashServerUrls();
    EXPECT_EQ(c.expected_crash, GetCrashLogServerUrl());
    EXPECT_EQ(c.expected_collector, GetMinidumpServerUrl());
    EXPECT_EQ(L"", GetCrashUploadUserAgentSuffix());
  }
  ::SetEnvironmentVariableW(L"VARNU_CRASH_SERVER_URL", nullptr);
  ::SetEnvironmentVariableW(L"VARNU_ALTERNATIVE_CRASH_SERVER_URL", nullptr);
}

TEST(CrashServerUrls, AppendEmail) {
  // A space becomes %20; letters, digits and -._~ stay as they are, while /, ? and # are escaped.
  EXPECT_EQ(L"https://c.test/?email=a%20b", AppendEmailToCrashServerUrl(L"https://c.test/", L"a b"));
  EXPECT_EQ(L"https://c.test/?x=1&email=Az09-._~%2F%3F%23",
            AppendEmailToCrashServerUrl(L"https://c.test/?x=1", L"Az09-._~/?#"));
}

TEST_F(CrashUploadTest, CrashLogUploadSendsFieldsAndZippedLog) {
  ScriptCrashServer(TestHttpServer::Reply(200, "ok"));
  // A long, repetitive log gives a zip entry worth checking against the original text.
  const std::string log_text = "VARNU-CRASHLOG V1 desktop 1.2.3.4 5 windows  release\r\n" +
                               std::string(20000, 'x');
  // A folder whose name has no ANSI form.
  const base::FilePath folder = temp_.GetPath().Append(L"J\u00f6rg \u30c6\u30b9\u30c8");
  ASSERT_TRUE(base::CreateDirectory(folder));
  const std::wstring log = folder.Append(L"varnu-crashlog-12-1.txt").value();
  const OwnFile written = WriteOwnFile(base::FilePath(log), log_text);

  EXPECT_TRUE(UploadLogNow(written, Metadata(), true));

  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  const base::Value::Dict& request = requests[0].GetDict();
  EXPECT_EQ("POST", *request.FindString("method"));
  EXPECT_EQ("Breakpad/1.0 (Windows)", Header(request, "user-agent"));
  ASSERT_EQ(nullptr, request.FindString("form_error")) << *request.FindString("form_error");
  EXPECT_EQ(true, request.FindBoolByDottedPath("form.complete"));
  EXPECT_EQ("abc123", Field(request, "stacktraceId"));
  EXPECT_EQ("120.0.6099.71", Field(request, "Version"));
  EXPECT_EQ("5", Field(request, "CrashUptime"));
  EXPECT_EQ("j\xc3\xb6rg@example.test", Field(request, "email"));
  std::string file_name;
  const std::optional<std::string> zip = TestHttpServer::FormFile(request, "file", &file_name);
  ASSERT_TRUE(zip);
  // The crash log's file part is named with the zip's full path in UTF-8, unlike the minidump
  // part, which uses the base name.
  EXPECT_EQ(base::WideToUTF8(folder.Append(L"varnu-crashlog-12-1.zip").value()), file_name);
  EXPECT_EQ("application/octet-stream",
            *request.FindStringByDottedPath("form.files.file.content_type"));
  // The zip holds a single entry named crashlog.txt, whatever the log was called.
  EXPECT_EQ(log_text, ReadZipEntry(temp_.GetPath(), *zip, "crashlog.txt"));

  // The log and its zip are gone.
  EXPECT_FALSE(base::PathExists(base::FilePath(log)));
  EXPECT_FALSE(base::PathExists(folder.Append(L"varnu-crashlog-12-1.zip")));
}

TEST_F(CrashUploadTest, CrashLogUploadWithoutCompression) {
  ScriptCrashServer(TestHttpServer::Reply(200));
  const OwnFile log = WriteReport(L"varnu-crashlog-3-2.txt", "plain log");
  EXPECT_TRUE(UploadLogNow(log, Metadata(), false));
  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  std::string file_name;
  EXPECT_EQ("plain log", TestHttpServer::FormFile(requests[0].GetDict(), "file", &file_name));
  // Without compression the log itself is sent, named with its full path.
  EXPECT_EQ(base::WideToUTF8(log.path), file_name);
}

TEST_F(CrashUploadTest, FailedCrashLogUploads) {
  struct Case {
    const char* what;
    base::Value::Dict reply;
    std::string log;
    const wchar_t* bad_field;  // or nullptr
    size_t requests;
  };
  // Not const: each reply is moved into the server script below.
  Case cases[] = {
      {"server error", TestHttpServer::Reply(500), "log", nullptr, 1},
      {"body shorter than announced",
       [] {
         base::Value::Dict reply = TestHttpServer::Reply(200, "short");
         // Announces 100 bytes but sends five, so the read falls short and the upload fails.
         reply.Set("content_length", 100);
         return reply;
       }(),
       "log", nullptr, 1},
      {"an empty log is not zipped, so not sent", TestHttpServer::Reply(200), "", nullptr, 0},
      {"a field name with a double quote", TestHttpServer::Reply(200), "log", L"a\"b", 0},
      {"a field name with a control character", TestHttpServer::Reply(200), "log", L"a\nb", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server_.Reset());
    ScriptCrashServer(std::move(c.reply));
    const OwnFile log = WriteReport(L"varnu-crashlog-4-1.txt", c.log);
    auto metadata = Metadata();
    if (c.bad_field) metadata->Set(c.bad_field, L"x");
    EXPECT_FALSE(UploadLogNow(log, std::move(metadata), true));
    // Zero requests show that the failure came before sending: at zipping for the empty log, and
    // while building the form for the bad field names.
    EXPECT_EQ(c.requests, server_.Requests().size());
    // The report and any zip are removed after every failure.
    EXPECT_FALSE(base::PathExists(base::FilePath(log.path)));
    EXPECT_FALSE(base::PathExists(temp_.GetPath().Append(L"varnu-crashlog-4-1.zip")));
  }
}

TEST_F(CrashUploadTest, HttpUploadReturnsResponseAndStatus) {
  ScriptCrashServer(TestHttpServer::Reply(200, "CrashID=bp-\xc3\xa9"));
  std::wstring response;
  int status = 0;
  // After the files come a timeout, a place for the decoded response and one for the status. The
  // suffix's leading space is kept in the user agent.
  EXPECT_TRUE(HttpUpload(L" suffix", server_.Url("/crash"), {{L"a", L"1"}}, {}, 5000, &response,
                         &status));
  EXPECT_EQ(L"CrashID=bp-\u00e9", response);
  EXPECT_EQ(200, status);
  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("Breakpad/1.0 (Windows) suffix", Header(requests[0].GetDict(), "user-agent"));
  EXPECT_EQ("1", Field(requests[0].GetDict(), "a"));
  EXPECT_EQ(true, requests[0].GetDict().FindBoolByDottedPath("form.complete"));

  ASSERT_TRUE(server_.Reset());
  ScriptCrashServer(TestHttpServer::Reply(404));
  // A 404 counts as a failure, but its status is still reported.
  EXPECT_FALSE(HttpUpload(L"", server_.Url("/crash"), {}, {}, std::nullopt, nullptr, &status));
  EXPECT_EQ(404, status);
  // A missing file fails before anything is sent.
  EXPECT_FALSE(HttpUpload(L"", server_.Url("/crash"), {}, {{L"file", {L"C:\\no\\such.zip", {}}}},
                          std::nullopt, nullptr, nullptr));
  // After the reset only the 404 request is recorded, because the missing file stopped the third
  // call before it sent anything.
  EXPECT_EQ(1u, server_.Requests().size());
}

// A reply that never ends fails the upload instead of holding the reporter.
TEST_F(CrashUploadTest, HttpUploadGivesUpAnEndlessReply) {
  base::Value::Dict endless = TestHttpServer::Reply(200, std::string(4096, 'r'));
  // An endless body without a content length never ends, so the upload gives up even though the
  // status line said 200.
  endless.Set("endless", true);
  endless.Set("no_content_length", true);
  ScriptCrashServer(std::move(endless));
  int status = 0;
  EXPECT_FALSE(HttpUpload(L"", server_.Url("/crash"), {{L"a", L"1"}}, {}, std::nullopt, nullptr,
                          &status));
  EXPECT_EQ(200, status);
  ASSERT_TRUE(server_.Reset());
}

TEST_F(CrashUploadTest, MinidumpUpload) {
  std::string dump("MDMP\x93\xa7", 6);
  // static_cast<char>(i * 7) keeps the low byte, and since 7 is odd, 256 consecutive values of i
  // run through every byte value. The multipart body must therefore carry binary data, including
  // NULs and CR LF.
  for (int i = 0; i < 5000; ++i) dump += static_cast<char>(i * 7);
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "gzipped" : "plain");
    ASSERT_TRUE(server_.Reset());
    base::Value::Dict script;
    script.Set("/collector/submit", TestHttpServer::Reply(200, "CrashID=bp-1"));
    ASSERT_TRUE(server_.Script(script));
    const OwnFile path = WriteReport(L"varnu-crashlog-9-3.dmp", dump);
    auto metadata = std::make_unique<CrashReportMetadata>();
    metadata->Set(L"ProcessType", L"installer");
    metadata->Set(L"Version", L"1.2.3.4");
    metadata->Set(L"StartupTime", L"1700000000");
    EXPECT_TRUE(UploadDumpNow(path, std::move(metadata), compress));
    // The dump is gone after each run because the Now functions always delete.
    EXPECT_FALSE(base::PathExists(base::FilePath(path.path)));

    const base::Value::List requests = server_.Requests();
    ASSERT_EQ(1u, requests.size());
    const base::Value::Dict& request = requests[0].GetDict();
    EXPECT_EQ("POST", *request.FindString("method"));
    // Content-Encoding appears only when compressing. Either way the server decodes the form, so
    // the fields and file are checked the same way.
    EXPECT_EQ(compress ? "gzip" : "", Header(request, "content-encoding"));
    ASSERT_EQ(nullptr, request.FindString("form_error")) << *request.FindString("form_error");
    EXPECT_EQ(true, request.FindBoolByDottedPath("form.complete"));
    EXPECT_EQ("installer", Field(request, "ProcessType"));
    EXPECT_EQ("1.2.3.4", Field(request, "Version"));
    EXPECT_EQ("1700000000", Field(request, "StartupTime"));
    std::string file_name;
    EXPECT_EQ(dump, TestHttpServer::FormFile(request, "upload_file_minidump", &file_name));
    EXPECT_EQ("varnu-crashlog-9-3.dmp", file_name);
  }
}

TEST_F(CrashUploadTest, MinidumpUploadToARefusingCollector) {
  base::Value::Dict script;
  script.Set("/collector/submit", TestHttpServer::Reply(500));
  ASSERT_TRUE(server_.Script(script));
  const OwnFile path = WriteReport(L"varnu-crashlog-9-4.dmp", "MDMP");
  // Null metadata is allowed because the task substitutes an empty set. The 500 fails the upload,
  // yet the dump is still deleted.
  EXPECT_FALSE(UploadDumpNow(path, nullptr, true));
  EXPECT_FALSE(base::PathExists(base::FilePath(path.path)));
  // A missing file, given another file's identity, fails while reading before any request, which
  // leaves the count at one.
  EXPECT_FALSE(UploadDumpNow({temp_.GetPath().Append(L"missing.dmp").value(), path.made}, nullptr,
                             true));
  EXPECT_EQ(1u, server_.Requests().size());
}

// A report whose name was made another name of some other file once the reporter had closed it
// (a hard link: the user can make one to any file they can read, also in a folder they cannot
// write) is not sent, and that file is left as it was.
TEST_F(CrashUploadTest, AReportThatIsAnotherNameOfSomeFileIsNotSent) {
  const struct {
    const char* what;
    const wchar_t* name;
    bool (*upload)(const OwnFile& report);
  } kCases[] = {
      {"minidump", L"varnu-crashlog-9-5.dmp",
       [](const OwnFile& report) { return UploadDumpNow(report, nullptr, true); }},
      {"crash log, not zipped", L"varnu-crashlog-9-6.txt",
       [](const OwnFile& report) { return UploadLogNow(report, nullptr, false); }},
  };
  base::Value::Dict script;
  script.Set("/crash", TestHttpServer::Reply(200));
  script.Set("/collector/submit", TestHttpServer::Reply(200));
  ASSERT_TRUE(server_.Script(script));
  const base::FilePath secret = temp_.GetPath().Append(L"secret.txt");
  ASSERT_TRUE(base::WriteFile(secret, "not for the crash server"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const OwnFile report = WriteReport(c.name, "the report");
    ASSERT_TRUE(::DeleteFileW(report.path.c_str()));
    // The report's name now links to a file the test wrote. Its identity differs from the recorded
    // one, so the upload refuses it.
    ASSERT_TRUE(::CreateHardLinkW(report.path.c_str(), secret.value().c_str(), nullptr));
    EXPECT_FALSE(c.upload(report));
    std::string left;
    // The task still deletes the report's name, but removing one link leaves the other name and
    // its contents untouched.
    EXPECT_TRUE(base::ReadFileToString(secret, &left));
    EXPECT_EQ("not for the crash server", left);
  }
  // No request reached either path in any case.
  EXPECT_EQ(0u, server_.Requests().size());
}

// A plain file of one name that the user moved onto a report's name after the reporter had closed
// the report is not the report: it is not sent.
TEST_F(CrashUploadTest, AFileMovedOntoAReportsNameIsNotSent) {
  const struct {
    const char* what;
    const wchar_t* name;
    bool (*upload)(const OwnFile& report);
  } kCases[] = {
      {"minidump", L"varnu-crashlog-9-7.dmp",
       [](const OwnFile& report) { return UploadDumpNow(report, nullptr, true); }},
      {"crash log, zipped", L"varnu-crashlog-9-8.txt",
       [](const OwnFile& report) { return UploadLogNow(report, nullptr, true); }},
      {"crash log, not zipped", L"varnu-crashlog-9-9.txt",
       [](const OwnFile& report) { return UploadLogNow(report, nullptr, false); }},
  };
  base::Value::Dict script;
  script.Set("/crash", TestHttpServer::Reply(200));
  script.Set("/collector/submit", TestHttpServer::Reply(200));
  ASSERT_TRUE(server_.Script(script));
  const base::FilePath elsewhere = temp_.GetPath().Append(L"elsewhere");
  ASSERT_TRUE(base::CreateDirectory(elsewhere));
  for (const auto& c : kCases) {
    // A rename within the same folder and a move from another folder must both be refused.
    for (bool from_another_folder : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_another_folder ? ", moved from another folder"
                                                               : ", renamed in its folder"));
      const OwnFile report = WriteReport(c.name, "the report");
      const base::FilePath other =
          (from_another_folder ? elsewhere : temp_.GetPath()).Append(L"other.txt");
      ASSERT_TRUE(base::WriteFile(other, "not for the crash server"));
      ASSERT_TRUE(
          ::MoveFileExW(other.value().c_str(), report.path.c_str(), MOVEFILE_REPLACE_EXISTING));
      EXPECT_FALSE(c.upload(report));
      EXPECT_EQ(0u, server_.Requests().size()) << "the moved file was sent";
      // Clears the report's name before the next round writes it again.
      base::DeleteFile(base::FilePath(report.path));
    }
  }
}

CustomInfoEntry Entry(std::wstring_view name, std::wstring_view value) {
  CustomInfoEntry entry = {};
  // At most length minus one characters go into the zero-filled arrays, so each name and value
  // keeps a terminating zero; longer text is cut.
  name.copy(entry.name, CustomInfoEntry::kNameLength - 1);
  value.copy(entry.value, CustomInfoEntry::kValueLength - 1);
  return entry;
}

// A crashed installer's keys as the reporter reads them, the URL in three chunks.
CrashKeyMap InstallerKeys(const std::wstring& url) {
  // The 138-character URL splits into chunks of 63, 63 and 12. They are listed out of order, so
  // the map must put them in order by number.
  const std::vector<CustomInfoEntry> entries = {
      Entry(L"ver", L"120.0.6099.71"), Entry(L"prod", L"Varnu"), Entry(L"plat", L"Win32"),
      Entry(L"ptype", L"installer"),   Entry(L"pid", L"4242"),   Entry(L"channel", L"Stable"),
      Entry(L"URL-3", url.substr(126)), Entry(L"URL-1", url.substr(0, 63)),
      Entry(L"URL-2", url.substr(63, 63)), Entry(L"ptime", L"5400"), Entry(L"UBN", L"77"),
      Entry(L"Origin", L"VnAuto"),     Entry(L"crash_guid", L"guid-1"),
      Entry(L"unspecified-crash-key", L"")};
  return BuildCrashKeyMap(entries.data(), entries.size());
}

TEST_F(CrashUploadTest, CrashKeysTravelWithATextCrashLog) {
  const std::wstring url = L"https://page.test/" + std::wstring(120, L'p');
  const CrashKeyMap keys = InstallerKeys(url);
  base::Value::Dict script;
  base::Value::List replies;
  replies.Append(Redirect("https://crash.test/report?id=bp-77&x=y"));
  replies.Append(TestHttpServer::Reply(200));
  script.Set("/crash", std::move(replies));
  ASSERT_TRUE(server_.Script(script));

  std::wstring id, location;
  // The URL header carries the reassembled URL, as the check on requests[0] below shows.
  ASSERT_EQ(kCrashIdReceived,
            RequestCrashId(keys.Get(L"URL"), keys.Get(L"Origin"), &id, &location, 3000));
  auto metadata = std::make_unique<CrashReportMetadata>();
  AddCrashKeyMetadata(keys, metadata.get());
  // The id from the redirect, bp-77 followed by &x=y, becomes the stacktraceId field.
  SetCrashIdMetadata(id, metadata.get());
  EXPECT_TRUE(UploadLogNow(WriteReport(L"varnu-crashlog-8-1.txt", "log"), std::move(metadata),
                           true));

  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(base::WideToUTF8(url), Header(requests[0].GetDict(), "x-varnu-crash-url"));
  const base::Value::Dict& upload = requests[1].GetDict();
  const std::pair<const char*, std::string> expected[] = {
      {"stacktraceId", "bp-77"},  {"Version", "120.0.6099.71"}, {"CrashUptime", "5"},
      {"build_number", "77"},     {"origin", "VnAuto"},         {"channel", "Stable"},
      {"prod", "Varnu"},          {"URL", base::WideToUTF8(url)}};
  for (const auto& [name, value] : expected) EXPECT_EQ(value, Field(upload, name)) << name;
  // Eight fields in all: the expected list is the whole form, so no other crash key travels with
  // the log.
  EXPECT_EQ(8u, upload.FindDictByDottedPath("form.fields")->size());
}

TEST_F(CrashUploadTest, CrashKeysTravelWithAMinidump) {
  base::Value::Dict script;
  script.Set("/collector/submit", TestHttpServer::Reply(200));
  ASSERT_TRUE(server_.Script(script));
  auto metadata = std::make_unique<CrashReportMetadata>();
  // The 130 characters split into chunks of 63, 63 and 4.
  BuildMinidumpMetadata(::GetCurrentProcess(), InstallerKeys(std::wstring(130, L'u')),
                        metadata.get());
  EXPECT_TRUE(UploadDumpNow(WriteReport(L"varnu-crashlog-8-2.dmp", "MDMP"), std::move(metadata),
                            true));

  const base::Value::List requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  const base::Value::Dict& upload = requests[0].GetDict();
  EXPECT_EQ("gzip", Header(upload, "content-encoding"));
  EXPECT_EQ("installer", Field(upload, "ProcessType"));
  EXPECT_EQ("120.0.6099.71", Field(upload, "Version"));
  EXPECT_EQ("Varnu_Installer", Field(upload, "ProductName"));
  EXPECT_EQ("4242", Field(upload, "pid"));
  EXPECT_EQ(std::string(130, 'u'), Field(upload, "URL"));
  // Raw key names that are renamed or dropped for minidumps must not appear as fields.
  for (const char* absent : {"prod", "crash_guid", "ptime", "ptype", "ver"})
    EXPECT_FALSE(TestHttpServer::FormField(upload, absent)) << absent;
  // The start and crash times come from the live process, so only their presence is checked.
  EXPECT_NE("<missing>", Field(upload, "StartupTime"));
  EXPECT_NE("<missing>", Field(upload, "CrashTime"));
  EXPECT_EQ("MDMP", TestHttpServer::FormFile(upload, "upload_file_minidump"));
}

// The posted uploads and the keep-alive references they hold.
HANDLE g_all_released = nullptr;
LONG g_references = 0;
// The highest count seen, which shows that both uploads were in flight together.
LONG g_peak_references = 0;
void AddReference() {
  const LONG now = ::InterlockedIncrement(&g_references);
  if (now > g_peak_references) ::InterlockedExchange(&g_peak_references, now);
}
void ReleaseReference() {
  // The last release signals the event that the test waits on.
  if (::InterlockedDecrement(&g_references) == 0) ::SetEvent(g_all_released);
}

TEST_F(CrashUploadTest, PostedUploadsRunOnThePoolAndHoldTheReporter) {
  // Manual-reset and initially unsignaled, so the wait below returns once the count first reaches
  // zero.
  g_all_released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetUploadKeepAliveHooks(&AddReference, &ReleaseReference);
  base::Value::Dict script;
  // The crash log waits on the server until released, so both uploads are in flight together.
  base::Value::Dict slow = TestHttpServer::Reply(200);
  // Each reply waits 300 ms, so the first item still holds its reference when the second is
  // posted, giving a peak of two.
  slow.Set("delay_ms", 300);
  script.Set("/crash", slow.Clone());
  script.Set("/collector/submit", std::move(slow));
  ASSERT_TRUE(server_.Script(script));

  const OwnFile deleted = WriteReport(L"varnu-crashlog-5-1.txt", "log one");
  const OwnFile kept = WriteReport(L"varnu-crashlog-5-2.dmp", "MDMP kept");
  ASSERT_TRUE(PostCrashLogUpload(deleted.path, deleted.made, Metadata(), true));
  // The minidump is posted without deletion and must survive.
  ASSERT_TRUE(PostMinidumpUpload(kept.path, kept.made, Metadata(), false));
  // Zero references mean both work items ran and were destroyed, their file deletions included.
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(g_all_released, 20000));
  EXPECT_EQ(2, g_peak_references);
  EXPECT_EQ(0, g_references);

  EXPECT_FALSE(base::PathExists(base::FilePath(deleted.path)));
  EXPECT_TRUE(base::PathExists(base::FilePath(kept.path)));
  // The crash log's zip is removed by its Run.
  EXPECT_FALSE(base::PathExists(temp_.GetPath().Append(L"varnu-crashlog-5-1.zip")));
  EXPECT_EQ(2u, server_.Requests().size());

  // No task: the file is deleted as asked, and nothing is queued.
  const OwnFile orphan = WriteReport(L"varnu-crashlog-5-3.txt", "log");
  // No work item is made, so no reference is taken and the count stays at zero.
  EXPECT_FALSE(PostUploadTask(nullptr, orphan.path, true));
  EXPECT_FALSE(base::PathExists(base::FilePath(orphan.path)));
  EXPECT_EQ(0, g_references);

  // The hooks are process state; clearing them keeps later posts from calling into this test's
  // closed event.
  SetUploadKeepAliveHooks(nullptr, nullptr);
  ::CloseHandle(g_all_released);
}

}  // namespace
