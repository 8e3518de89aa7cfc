#include "desktop/windows/installer/package_fetcher/package_fetcher.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/win/scoped_handle.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"
#include "desktop/windows/installer/package_fetcher/fake_package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_core.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/package_fetcher/wininet.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/stats.h"
#include "gtest/gtest.h"
#include "tests/http_test_server.h"

namespace {

// Test data sits in a testdata folder beside the test executable. A failed lookup is recorded as a
// test failure, but a path built on an empty directory is still returned.
base::FilePath TestData() {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(L"testdata");
}

base::FilePath FullInstallerFixtures() {
  return TestData().Append(L"package").Append(L"full_installer");
}

// On a read failure this records a failure naming the path and returns an empty string, so a
// comparison against it fails instead of crashing.
std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.value();
  return contents;
}

// The stand-in program with |payload| as its trailer, or with none.
std::string MakeInstaller(const std::optional<std::string>& payload) {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  std::string image = ReadFile(exe_dir.Append(L"test_stand_in_program.exe"));
  if (payload) {
    // The trailer is "VNU", then the payload, then its byte count as a 32-bit value in memory
    // order (little-endian on Windows). For example, a 10-byte payload adds 3 + 10 + 4 = 17 bytes
    // to the image.
    const uint32_t length = static_cast<uint32_t>(payload->size());
    image += "VNU" + *payload;
    image.append(reinterpret_cast<const char*>(&length), sizeof(length));
  }
  return image;
}

// Sets an environment variable of this process, which the programs it starts inherit.
class ScopedVariable {
 public:
  // Only the pointer is kept in name_, so |name| must outlive the object; every use passes a
  // string literal. The UTF-8 value is widened for the wide API.
  ScopedVariable(const wchar_t* name, const std::string& value) : name_(name) {
    ::SetEnvironmentVariableW(name, base::UTF8ToWide(value).c_str());
  }
  // Passing null deletes the variable instead of restoring an earlier value. So when a nested
  // ScopedVariable of the same name ends (as in the fault table), the variable is left unset until
  // something sets it again.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

// The messages logged while it lives.
class ScopedLogCapture {
 public:
  // The captured text lives in function-local statics behind a lock, because the handler is a
  // plain function pointer with no object, and messages may be logged from any thread. Building a
  // capture clears the text of the previous one.
  ScopedLogCapture() : previous_(logging::GetLogMessageHandler()) {
    base::AutoLock lock(Lock());
    Text().clear();
    logging::SetLogMessageHandler(&Keep);
  }
  // Restores the handler that was installed before this capture. Captures share one text, so a
  // nested capture wipes what the outer one had gathered.
  ~ScopedLogCapture() { logging::SetLogMessageHandler(previous_); }

  std::string text() const {
    base::AutoLock lock(Lock());
    return Text();
  }

 private:
  const logging::LogMessageHandlerFunction previous_;

  static base::Lock& Lock() {
    static base::Lock lock;
    return lock;
  }
  static std::string& Text() {
    static std::string text;
    return text;
  }
  // Keeps only the message itself, from message_start on, without the severity and file prefix.
  // Returning false lets logging go on to its normal output.
  static bool Keep(int /*severity*/, const char*, int, size_t message_start,
                   const std::string& str) {
    base::AutoLock lock(Lock());
    Text() += str.substr(message_start);
    return false;
  }
};

// The owner's observer on the test's (UI) thread: records what it hears and where, and ends the
// run loop at the end of an attempt.
class RecordingObserver : public PackageFetcherObserver {
 public:
  // The progress values are ignored; only how often each call came and on which thread is kept.
  void SetTotalProgress(int /*total*/) override { Record(&totals); }
  void SetCurrentProgress(int /*current*/) override { Record(&currents); }
  void NotifyStalled() override { Record(&stalls); }
  // Every status is recorded. Statuses from PACKAGE_READY upward (5 to 8) end an attempt, and
  // stop_at lets a test stop early at an in-progress status such as DOWNLOADING.
  void NotifyStatusChanged(int status) override {
    statuses.push_back(status);
    Record(nullptr);
    // quit is null whenever no RunAttempt loop is waiting, so a status heard then is only
    // recorded.
    if ((status >= PACKAGE_READY || status == stop_at) && quit)
      quit.Run();
  }

  std::vector<int> statuses;
  int totals = 0;
  int currents = 0;
  int stalls = 0;
  std::vector<DWORD> threads;
  // -1 matches no status, so by default only the end of an attempt quits the loop.
  int stop_at = -1;
  base::RepeatingClosure quit;

 private:
  void Record(int* counter) {
    if (counter)
      ++*counter;
    // Tests compare these ids with their own thread to show that every notification reached the
    // observer on the test thread.
    threads.push_back(::GetCurrentThreadId());
  }
};

class PackageFetcherTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every test needs the loopback server; if it is missing, SetUp fails fatally and the test
    // body does not run.
    ASSERT_TRUE(server_.available()) << "runs beside the loopback server";
    ASSERT_TRUE(server_.Reset());
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    downloads_ = temp_.GetPath().Append(L"downloads");
    ASSERT_TRUE(base::CreateDirectory(downloads_));
    // The package-server switch is appended to the process command line, which must exist first;
    // Init with no arguments makes an empty one when the test runner made none.
    if (!base::CommandLine::InitializedForCurrentProcess())
      base::CommandLine::Init(0, nullptr);
    // Each test starts with the fetch pointed at the loopback server's /package_server path; tests
    // that point it elsewhere set it back afterwards.
    SetPackageServer(server_.Url("/package_server"));
  }

  void TearDown() override { server_.Release(); }

  // Appending the switch again replaces the value it reads as. This is how a test points the fetch
  // at an unreachable or disallowed server and back.
  static void SetPackageServer(const std::wstring& url) {
    base::CommandLine::ForCurrentProcess()->AppendSwitchNative(
        installer::switches::kInternalPackageServer, url);
  }

  // The host program, carrying |payload| (or nothing); the reader lives as long as the test.
  const PayloadReader* Host(const std::optional<std::string>& payload) {
    // The old reader is dropped before host.exe is rewritten under it, and only one host exists
    // per test at a time.
    host_.reset();
    const base::FilePath host = temp_.GetPath().Append(L"host.exe");
    EXPECT_TRUE(base::WriteFile(host, MakeInstaller(payload)));
    host_ = std::make_unique<PayloadReader>(host);
    return host_.get();
  }

  // Every fetcher made here uses the fixture's download folder, stats root, fake UI delegate and
  // recording observer, and is built as 32-bit; with_suite adds a suite folder and a suite file
  // path.
  std::unique_ptr<PackageFetcher> MakeFetcher(const PayloadReader* host, bool with_suite = false) {
    auto fetcher = std::make_unique<PackageFetcher>(downloads_, stats_->root(), &delegate_,
                                                    &observer_, host, /*is_64bit=*/false,
                                                    with_suite);
    PackageFetcherCore* core = fetcher->core_for_testing();
    // A 10 ms retry delay keeps fast the tests that go through retries, such as the 503 replies
    // and the four partner-file tries.
    core->downloader_for_testing()->set_retry_delay_for_testing(
        base::TimeDelta::FromMilliseconds(10));
    return fetcher;
  }

  // Runs the test thread's tasks until the attempt ends (or the observer's stop status).
  void RunAttempt() {
    base::RunLoop loop;
    observer_.quit = loop.QuitClosure();
    // The 120-second delayed quit caps a hung attempt: the loop ends anyway, and the status checks
    // that follow fail instead of the whole test run hanging.
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), base::TimeDelta::FromSeconds(120));
    loop.Run();
    // Clearing quit means a status that arrives after this loop has ended cannot run the quit
    // closure of a finished RunLoop.
    observer_.quit.Reset();
  }

  // Returns a copy of the index-th entry of the "fetches" list, one entry per attempt. When the
  // list or the entry is missing it returns an empty dict, so FindString on an attempt that never
  // ran gives null.
  base::Value::Dict Fetch(size_t index) const {
    const base::Value::Dict stats = stats_->ToDict();
    const base::Value::List* fetches = stats.FindList("fetches");
    if (!fetches || fetches->size() <= index)
      return base::Value::Dict();
    return (*fetches)[index].GetDict().Clone();
  }

  // The names in the download folder, except the package folder of |fetcher|.
  std::vector<std::wstring> DownloadFolderFiles() const {
    // Lists the top level only, files and folders alike, sorted so that two listings compare equal
    // as vectors.
    std::vector<std::wstring> names;
    base::FileEnumerator files(downloads_, false,
                               base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
      names.push_back(path.BaseName().value());
    std::sort(names.begin(), names.end());
    return names;
  }

  // What a fetch left in the download folder besides its claimed folders (the package folder and
  // its work folder), and in the work folder.
  std::vector<std::wstring> LeftOverFiles(const PackageFetcher& fetcher) const {
    // The fetcher's own package folder and work folder are left out by name; everything else in
    // the download folder counts as left over.
    const std::wstring package = fetcher.package_folder().BaseName().value();
    const base::FilePath work = WorkFolderOfDownloadFile(fetcher.package_file_path());
    std::vector<std::wstring> names;
    for (const std::wstring& name : DownloadFolderFiles()) {
      if (name != package && name != work.BaseName().value())
        names.push_back(name);
    }
    // Entries inside the work folder are reported as "<work folder>\<name>", so an entry there can
    // be told apart from one beside it. A missing work folder adds nothing.
    base::FileEnumerator files(work, false,
                               base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
      names.push_back(work.BaseName().Append(path.BaseName()).value());
    return names;
  }

  // Builds the JSON the fake package server returns: the installer's absolute loopback URL and its
  // checksum, with |extra| placed before the closing brace, so |extra| must begin with a comma.
  // For example, ("/full.exe", "ab") gives {"installer": "<server>/full.exe",
  // "installer_checksum": "ab"}.
  std::string PackageServerReply(const std::string& installer_path, const std::string& checksum,
                                 const std::string& extra = std::string()) const {
    return "{\"installer\": \"" + base::WideToUTF8(server_.Url(installer_path)) +
           "\", \"installer_checksum\": \"" + checksum + "\"" + extra + "}";
  }


  // Keeps the server's recorded requests whose path matches exactly, in recorded order. Each one
  // is a dict with keys such as "method", "body_b64" and "headers".
  std::vector<base::Value::Dict> RequestsTo(const std::string& path) {
    std::vector<base::Value::Dict> found;
    for (const base::Value& request : server_.Requests()) {
      const std::string* request_path = request.GetDict().FindString("path");
      if (request_path && *request_path == path)
        found.push_back(request.GetDict().Clone());
    }
    return found;
  }

  // Declared first, so it is built before and destroyed after every member below. It gives the
  // test thread a UI message loop and a default task runner, which RunLoop and GetCurrentDefault
  // need.
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::UI};
  TestHttpServer server_;
  base::ScopedTempDir temp_;
  base::FilePath downloads_;
  // Tests that loop over cases replace stats_ for each case, so Fetch(0) always reads the attempt
  // of the current case.
  std::unique_ptr<StatsTree> stats_ = std::make_unique<StatsTree>();
  FakeUIDelegate delegate_;
  RecordingObserver observer_;
  std::unique_ptr<PayloadReader> host_;
  ScopedVariable version_{L"VN_STAND_IN_INTERNAL_VERSION", ProductInfo::GetInternalVersion()};
  ScopedVariable stream_{L"VN_STAND_IN_STREAM", ProductInfo::GetStreamName()};
};

TEST(PackageFetcherStatusNameTest, NamesTheEndsOfAnAttempt) {
  // Only the four statuses that end an attempt (5 to 8) have names. The in-progress ones, 9 just
  // past the range, and -1 are all "invalid".
  const struct {
    int status;
    const char* name;
  } cases[] = {
      {PACKAGE_READY, "package_ready"},       {INITIALIZATION_FAILED, "initialization_failed"},
      {DOWNLOAD_FAILED, "download_failed"},   {UNPACKING_FAILED, "unpacking_failed"},
      {STARTED, "invalid"},                   {FETCHING_DOWNLOAD_URL, "invalid"},
      {DOWNLOADING, "invalid"},               {EXTRACTING, "invalid"},
      {FETCHING_ADDITIONAL_FILES, "invalid"}, {9, "invalid"},
      {-1, "invalid"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.name, PackageFetcherStatusName(c.status)) << c.status;
}

// The host's own payload is the package: written out, unpacked, nothing asked of any server.
TEST_F(PackageFetcherTest, UnpacksTheFullPackageOfTheHostPayload) {
  // lzma2_solid.7z holds the files of archives\tree, which are compared byte for byte below.
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  const PayloadReader* host = Host(ReadFile(archives.Append(L"lzma2_solid.7z")));
  // A 7z payload makes the host a full package, so this fetch needs no server at all.
  ASSERT_EQ(PayloadType::FULL_PACKAGE, host->type());
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(host);
  const base::FilePath package = fetcher->package_folder();
  EXPECT_EQ(downloads_, package.DirName());

  fetcher->Start();
  RunAttempt();
  // With the package already in hand there is no FETCHING_DOWNLOAD_URL or DOWNLOADING step.
  EXPECT_EQ((std::vector<int>{STARTED, EXTRACTING, PACKAGE_READY}), observer_.statuses);
  // Every notification, progress included, was heard on the test's own thread.
  for (DWORD thread : observer_.threads)
    EXPECT_EQ(::GetCurrentThreadId(), thread);
  EXPECT_GT(observer_.totals, 0);

  // Every file of the source tree, byte for byte.
  const base::FilePath tree = archives.Append(L"tree");
  base::FileEnumerator files(tree, true, base::FileEnumerator::FILES);
  int compared = 0;
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    base::FilePath relative;
    ASSERT_TRUE(tree.AppendRelativePath(path, &relative));
    EXPECT_EQ(ReadFile(path), ReadFile(package.Append(relative))) << relative.value();
    ++compared;
  }
  // Requiring more than three files shows that the enumeration found the tree, rather than passing
  // on an empty one.
  EXPECT_GT(compared, 3);
  // A host whose payload is the package itself leaves no tracking data in the package.
  EXPECT_FALSE(base::PathExists(package.Append(L"server_tracking_data")));
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ("package_ready", *Fetch(0).FindString("result"));
  // Only the package folder is left while the fetcher lives; nothing once it is gone.
  EXPECT_EQ((std::vector<std::wstring>{
                package.BaseName().value(),
                WorkFolderOfDownloadFile(fetcher->package_file_path()).BaseName().value()}),
            DownloadFolderFiles());
  EXPECT_TRUE(LeftOverFiles(*fetcher).empty());
  // Destroying the fetcher removes both claimed folders, the package folder and its work folder.
  fetcher.reset();
  EXPECT_TRUE(DownloadFolderFiles().empty());
}

// Two runs started in the same second, with one download folder: each fetches into folders of its
// own, and neither's start or end takes away what the other unpacked.
TEST_F(PackageFetcherTest, TwoRunsStartedInOneSecondKeepTheirPackagesApart) {
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  const PayloadReader* host = Host(ReadFile(archives.Append(L"lzma2_solid.7z")));
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  std::unique_ptr<PackageFetcher> first;
  std::unique_ptr<PackageFetcher> second;
  RecordingObserver second_observer;
  {
    // Both fetchers are built while the download-name clock is pinned to one second, so their
    // time-based names would collide unless the fetcher picks distinct ones.
    const ScopedDownloadNameTimeForTesting same_second(now);
    first = MakeFetcher(host, /*with_suite=*/true);
    second = std::make_unique<PackageFetcher>(downloads_, stats_->root(), &delegate_,
                                              &second_observer, host, /*is_64bit=*/false,
                                              /*with_suite=*/true);
  }
  // Distinct package and suite folders, despite the same timestamp.
  EXPECT_NE(first->package_folder(), second->package_folder());
  EXPECT_NE(first->suite_folder(), second->suite_folder());

  first->Start();
  RunAttempt();
  ASSERT_EQ(PACKAGE_READY, observer_.statuses.back());
  const base::FilePath tree = archives.Append(L"tree");
  // The byte-for-byte tree comparison of the previous test. An ASSERT inside this void lambda only
  // returns from the lambda.
  const auto expect_unpacked = [&tree](const base::FilePath& package) {
    base::FileEnumerator files(tree, true, base::FileEnumerator::FILES);
    int compared = 0;
    for (base::FilePath path = files.Next(); !path.empty(); path = files.Next()) {
      base::FilePath relative;
      ASSERT_TRUE(tree.AppendRelativePath(path, &relative));
      EXPECT_EQ(ReadFile(path), ReadFile(package.Append(relative))) << relative.value();
      ++compared;
    }
    EXPECT_GT(compared, 3);
  };

  // second reports to its own observer, so only that observer quits this loop; unlike RunAttempt,
  // there is no timeout here.
  base::RunLoop loop;
  second_observer.quit = loop.QuitClosure();
  second->Start();
  loop.Run();
  ASSERT_EQ(PACKAGE_READY, second_observer.statuses.back());
  // Unpacking the second run left the first run's package whole, and the second's is complete too.
  expect_unpacked(first->package_folder());
  expect_unpacked(second->package_folder());

  // The end of one run leaves the other's folders.
  const base::FilePath first_package = first->package_folder();
  // Destroying first removes its package folder, while second's package and suite folders survive.
  first.reset();
  EXPECT_FALSE(base::PathExists(first_package));
  expect_unpacked(second->package_folder());
  EXPECT_TRUE(base::DirectoryExists(second->suite_folder()));
  second.reset();
  // With both fetchers gone, the download folder is empty.
  EXPECT_TRUE(DownloadFolderFiles().empty());
}

TEST_F(PackageFetcherTest, ACorruptPackageInTheHostPayloadFailsItsUnpacking) {
  // The capture starts before the fetcher so that the unpacking failure's log line is caught.
  ScopedLogCapture log;
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  std::unique_ptr<PackageFetcher> fetcher =
      MakeFetcher(Host(ReadFile(archives.Append(L"corrupt.7z"))));
  fetcher->Start();
  RunAttempt();
  // EXTRACTING is still reported before unpacking fails; the attempt then ends with
  // UNPACKING_FAILED.
  EXPECT_EQ((std::vector<int>{STARTED, EXTRACTING, UNPACKING_FAILED}), observer_.statuses);
  EXPECT_EQ("Archive unpacking failed", *Fetch(0).FindString("failure_reason"));
  EXPECT_EQ("unpacking_failed", *Fetch(0).FindString("result"));
  // The same reason text reaches the log as reaches the stats.
  EXPECT_NE(std::string::npos, log.text().find("Archive unpacking failed"));
  // The archive written out of the payload is gone; only the claimed folders may be left.
  EXPECT_TRUE(LeftOverFiles(*fetcher).empty());
}

// A package folder left by an earlier attempt that cannot be removed fails the start; once it can,
// Retry starts over.
TEST_F(PackageFetcherTest, ALockedOldPackageFolderFailsTheStartUntilItCanBeRemoved) {
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  std::unique_ptr<PackageFetcher> fetcher =
      MakeFetcher(Host(ReadFile(archives.Append(L"lzma2_solid.7z"))));
  const base::FilePath locked = fetcher->package_folder().Append(L"in_use.txt");
  ASSERT_TRUE(base::CreateDirectory(fetcher->package_folder()));
  ASSERT_TRUE(base::WriteFile(locked, "held"));
  // A share mode of 0 denies every other open of the file, delete included, so the package folder
  // cannot be removed while holder is open.
  base::win::ScopedHandle holder(::CreateFileW(locked.value().c_str(), GENERIC_READ, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.is_valid());

  fetcher->Start();
  RunAttempt();
  // The attempt ends before any extraction: only STARTED, then INITIALIZATION_FAILED.
  EXPECT_EQ((std::vector<int>{STARTED, INITIALIZATION_FAILED}), observer_.statuses);
  EXPECT_EQ("Unable to remove the package folder", *Fetch(0).FindString("failure_reason"));

  // Closing the handle frees the file. Retry returns true because it starts a new attempt, and
  // that attempt's statuses are collected fresh.
  holder.Close();
  observer_.statuses.clear();
  ASSERT_TRUE(fetcher->Retry());
  RunAttempt();
  EXPECT_EQ((std::vector<int>{STARTED, EXTRACTING, PACKAGE_READY}), observer_.statuses);
  // The second attempt removed the old folder, the held file with it, before unpacking.
  EXPECT_FALSE(base::PathExists(locked));
  // try_number counts from 0, so the retry's stats entry, the second one, reads 1.
  EXPECT_EQ(1, *Fetch(1).FindInt("try_number"));
}

// The whole way through the package server: the tracking data is posted, the full installer comes
// in two pieces (the first connection ends mid-body), passes its checksum, signer and version
// checks and is unpacked; then the additional files are placed.
TEST_F(PackageFetcherTest, FetchesThePackageThroughThePackageServer) {
  ScopedLogCapture log;
  const std::string installer = ReadFile(FullInstallerFixtures().Append(L"full_installer_signed.exe"));
  const std::string partner = "partner content\n";
  // The host carries this JSON instead of an archive, so it is posted to the package server and
  // later written into the package as server_tracking_data.
  const std::string tracking = "{\"partner\":\"loopback\",\"campaign\":7}";
  // Three records: a partner file with a matching checksum, one whose filename leads out of the
  // package folder with "..\", and a suite archive that this fetcher, built without a suite, does
  // not fetch.
  const std::string components =
      ", \"url_welcome\": \"https://welcome.varnu.example/first\", \"components\": ["
      "{\"type\": \"partner_content\", \"location\": \"" +
      base::WideToUTF8(server_.Url("/partner.txt")) +
      "\", \"archive\": false, \"checksum\": \"" + ComputeSha256Hex(partner.data(), partner.size()) +
      "\", \"filename\": \"partner.txt\"},"
      "{\"type\": \"partner_content\", \"location\": \"" +
      base::WideToUTF8(server_.Url("/evil.txt")) + "\", \"archive\": false, \"checksum\": \"" +
      ComputeSha256Hex("evil", 4) + "\", \"filename\": \"..\\\\evil.txt\"},"
      "{\"type\": \"suite\", \"location\": \"" + base::WideToUTF8(server_.Url("/suite.exe")) +
      "\", \"archive\": true, \"checksum\": \"00\"}]";

  // With a strong validator, without which a resume would start over.
  base::Value::Dict whole = TestHttpServer::BinaryReply(200, installer);
  whole.SetByDottedPath("headers.ETag", base::Value("\"v1\""));
  base::Value::Dict dropped = whole.Clone();
  // close_after makes the first reply end cleanly after half the body. For a 1001-byte installer
  // that is 500 bytes, so the resume must ask for "bytes=500-".
  dropped.Set("close_after", static_cast<int>(installer.size() / 2));
  // The two replies for /full.exe are listed in order: the cut reply first, then the whole one,
  // for the resumed request.
  base::Value::List installer_replies;
  installer_replies.Append(std::move(dropped));
  installer_replies.Append(std::move(whole));
  base::Value::Dict script;
  script.Set("/package_server", TestHttpServer::Reply(
      200, PackageServerReply("/full.exe", ComputeSha256Hex(installer.data(), installer.size()),
                              components)));
  script.Set("/full.exe", std::move(installer_replies));
  script.Set("/partner.txt", TestHttpServer::Reply(200, partner));
  script.Set("/evil.txt", TestHttpServer::Reply(200, "evil"));
  ASSERT_TRUE(server_.Script(script));

  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(tracking));
  // The signed fixture is fetched with the signer check on, so this path passes the signature
  // check as well.
  fetcher->core_for_testing()->set_signer_check_for_testing(true);
  const base::FilePath package = fetcher->package_folder();
  fetcher->Start();
  RunAttempt();

  // The full sequence, in order; the log is printed on a mismatch to show where the attempt
  // stopped.
  EXPECT_EQ((std::vector<int>{STARTED, FETCHING_DOWNLOAD_URL, DOWNLOADING, EXTRACTING,
                              FETCHING_ADDITIONAL_FILES, PACKAGE_READY}),
            observer_.statuses)
      << log.text();
  for (DWORD thread : observer_.threads)
    EXPECT_EQ(::GetCurrentThreadId(), thread);
  EXPECT_GT(observer_.totals, 0);
  EXPECT_GT(observer_.currents, 0);

  // The request: a POST of exactly the tracking data.
  const std::vector<base::Value::Dict> server_requests = RequestsTo("/package_server");
  ASSERT_EQ(1u, server_requests.size());
  EXPECT_EQ("POST", *server_requests[0].FindString("method"));
  std::string body;
  // The server stores bodies base64-encoded, and decoding must give back exactly the host's
  // tracking JSON.
  ASSERT_TRUE(base::Base64Decode(*server_requests[0].FindString("body_b64"), &body));
  EXPECT_EQ(tracking, body);

  // The download, resumed where the first connection ended early: a reset could lose what was
  // still on its way, so the connection ends cleanly before the whole body, at a known byte.
  const std::vector<base::Value::Dict> downloads = RequestsTo("/full.exe");
  ASSERT_EQ(2u, downloads.size());
  // The first request asked for the whole file, so it carries no Range header.
  EXPECT_EQ(nullptr, downloads[0].FindStringByDottedPath("headers.range"));
  const std::string* range = downloads[1].FindStringByDottedPath("headers.range");
  ASSERT_TRUE(range);
  ASSERT_EQ(0u, range->find("bytes=")) << *range;
  ASSERT_EQ('-', range->back()) << *range;
  // substr(6) skips "bytes=", and stoll stops at the trailing '-'.
  const int64_t resumed_at = std::stoll(range->substr(6));
  EXPECT_EQ(static_cast<int64_t>(installer.size() / 2), resumed_at);

  // The package and what the fetch added to it.
  EXPECT_EQ("<p>from the package</p>\n", ReadFile(package.Append(L"resources\\page.html")));
  // The tracking data that was posted is also written into the package.
  EXPECT_EQ(tracking, ReadFile(package.Append(L"server_tracking_data")));
  EXPECT_EQ(partner, ReadFile(package.Append(L"partner.txt")));
  // files_list names the package's own file and each placed partner file, with CRLF line ends; the
  // refused "..\evil.txt" is not listed.
  EXPECT_EQ("resources\\page.html\r\npartner.txt\r\n", ReadFile(package.Append(L"files_list")));
  // The server's url_welcome becomes "welcome-url" in the package's preference include file, with
  // "brought-by-package" set to true.
  const std::optional<base::Value::Dict> prefs =
      base::JSONReader::ReadDict(ReadFile(package.Append(L"installer_prefs_include.json")));
  ASSERT_TRUE(prefs);
  EXPECT_EQ("https://welcome.varnu.example/first", *prefs->FindString("welcome-url"));
  EXPECT_EQ(true, prefs->FindBool("brought-by-package"));

  // The record whose name leads out of the folder is skipped without a request; the suite record
  // is not this fetch's.
  EXPECT_TRUE(RequestsTo("/evil.txt").empty());
  // The suite record was not fetched at all, since this fetcher has no suite.
  EXPECT_TRUE(RequestsTo("/suite.exe").empty());
  // evil.txt exists neither in the download folder, one level above the package folder, nor in the
  // temporary folder above that.
  EXPECT_FALSE(base::PathExists(downloads_.Append(L"evil.txt")));
  EXPECT_FALSE(base::PathExists(temp_.GetPath().Append(L"evil.txt")));

  const base::Value::Dict fetch = Fetch(0);
  EXPECT_EQ("package_ready", *fetch.FindString("result"));
  EXPECT_EQ(base::WideToUTF8(server_.Url("/full.exe")), *fetch.FindString("download_url"));
  EXPECT_EQ(ProductInfo::GetInternalVersion(), *fetch.FindString("internal_version"));
  EXPECT_EQ(ProductInfo::GetStreamName(), *fetch.FindString("stream"));
  // value_or(0) makes a missing status fail the comparison instead of crashing.
  EXPECT_EQ(200, fetch.FindInt("fetch_download_url_http_status").value_or(0));
  ASSERT_TRUE(fetch.FindList("download_chunks"));
  EXPECT_FALSE(fetch.FindList("download_chunks")->empty());
  const base::Value::List* additional = fetch.FindList("addtional_files");
  ASSERT_TRUE(additional);
  // Of the three records, two get an entry, and the first of them records a successful download.
  ASSERT_EQ(2u, additional->size());
  EXPECT_EQ(1, (*additional)[0].GetDict().FindInt("download_succeeded").value_or(-1));
  EXPECT_EQ(nullptr, fetch.FindString("failure_reason"));
  // A first attempt that succeeds leaves no fetcher_restarts count at all.
  EXPECT_EQ(nullptr, stats_->ToDict().Find("fetcher_restarts"));

  fetcher.reset();
  // Destroying the fetcher removes everything it made in the download folder.
  EXPECT_TRUE(DownloadFolderFiles().empty());
}

// The backend copies the package's preference file as soon as the package is reported ready: the
// welcome page must be in the file by then, however busy the preference stores' writes are.
TEST_F(PackageFetcherTest, TheWelcomePageIsInThePackageWhenItIsReported) {
  const std::string installer = ReadFile(FullInstallerFixtures().Append(L"full_installer_signed.exe"));
  base::Value::Dict script;
  script.Set("/package_server",
             TestHttpServer::Reply(
                 200, PackageServerReply("/full.exe",
                                         ComputeSha256Hex(installer.data(), installer.size()),
                                         ", \"url_welcome\": \"https://welcome.varnu.example/\"")));
  script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
  ASSERT_TRUE(server_.Script(script));
  // A host without a payload sends the fetch through the package server, so the welcome URL comes
  // from its reply.
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  fetcher->core_for_testing()->set_signer_check_for_testing(true);
  const base::FilePath prefs_file = fetcher->package_folder().Append(L"installer_prefs_include.json");

  // Every write of the file that goes through the stores' pool waits behind this task.
  base::WaitableEvent held;
  base::WaitableEvent release;
  // The posted task takes the sequence that JsonPrefStore uses for this file in the service's
  // pool, and blocks it until release. held.Wait ensures the task is running before the fetch
  // starts, so no write queued on that sequence can land before the package is reported.
  ASSERT_TRUE(JsonPrefStore::GetTaskRunnerForFile(
                  prefs_file, PrefStoreService::GetInstance()->pool_for_testing())
                  ->PostTask(FROM_HERE, base::BindOnce(
                                            [](base::WaitableEvent* held, base::WaitableEvent* release) {
                                              held->Signal();
                                              release->Wait();
                                            },
                                            &held, &release)));
  held.Wait();
  fetcher->Start();
  RunAttempt();
  // The file is read while the pool sequence is still blocked, so its content cannot come from a
  // write queued behind the blocking task.
  const std::string prefs_text = ReadFile(prefs_file);
  // Releasing the task lets the queued writes run before the fetcher and the fixture are torn
  // down.
  release.Signal();

  ASSERT_FALSE(observer_.statuses.empty());
  // The package was reported ready while pool writes were held back.
  EXPECT_EQ(PACKAGE_READY, observer_.statuses.back());
  const std::optional<base::Value::Dict> prefs = base::JSONReader::ReadDict(prefs_text);
  ASSERT_TRUE(prefs) << prefs_text;
  ASSERT_TRUE(prefs->FindString("welcome-url")) << prefs_text;
  EXPECT_EQ("https://welcome.varnu.example/", *prefs->FindString("welcome-url"));
  EXPECT_EQ(true, prefs->FindBool("brought-by-package"));
}

// What the package server or the download may do wrong, and how each attempt ends: its status, its
// "failure_reason", the log line, and no temporary file left in the download folder.
TEST_F(PackageFetcherTest, EachFaultOfTheReplyOrTheDownloadEndsTheAttempt) {
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  const std::string package = ReadFile(FullInstallerFixtures().Append(L"package.7z"));
  const std::string own_version = ProductInfo::GetInternalVersion();
  // Putting "0." in front of the product's version makes an older one; for example, 5.2 becomes
  // 0.5.2, whose first part 0 is below 5.
  const std::string older_version = "0." + own_version;

  enum Installer { kSigned, kUnsigned, kNoPayload, kCorruptPackage, kTrackingDataOnly };
  const struct {
    const char* name;
    Installer installer;
    // Nothing: a correct reply naming "/full.exe".
    const char* reply;
    bool upper_case_checksum;
    std::string version;
    std::string stream;
    bool signer_check;
    int server_status;
    int installer_status;
    int status;
    const char* reason;
  } cases[] = {
      {"not json", kUnsigned, "<html>busy</html>", false, own_version, "", false, 200, 200,
       DOWNLOAD_FAILED, "Failed parsing json reply"},
      {"not a dictionary", kUnsigned, "[\"installer\"]", false, own_version, "", false, 200, 200,
       DOWNLOAD_FAILED, "Failed parsing json reply"},
      {"no checksum", kUnsigned, "{\"installer\": \"http://127.0.0.1:1/x.exe\"}", false,
       own_version, "", false, 200, 200, DOWNLOAD_FAILED, "Failed parsing json reply"},
      {"upper-case checksum", kUnsigned, nullptr, true, own_version, "", false, 200, 200,
       DOWNLOAD_FAILED, "Checksum incorrect for the downloaded package"},
      {"older version", kUnsigned, nullptr, false, older_version, "", false, 200, 200,
       DOWNLOAD_FAILED, "Downloaded package failed version check"},
      {"no version", kUnsigned, nullptr, false, "", "", false, 200, 200, DOWNLOAD_FAILED,
       "Downloaded package failed version check"},
      {"wrong stream", kUnsigned, nullptr, false, own_version, "OtherStream", false, 200, 200,
       DOWNLOAD_FAILED, "Downloaded package failed version check"},
      {"unsigned", kUnsigned, nullptr, false, own_version, "", true, 200, 200, DOWNLOAD_FAILED,
       "Signature incorrect for the downloaded package"},
      {"signed passes the signer check", kSigned, nullptr, false, older_version, "", true, 200,
       200, DOWNLOAD_FAILED, "Downloaded package failed version check"},
      {"no package inside", kTrackingDataOnly, nullptr, false, own_version, "", false, 200, 200,
       DOWNLOAD_FAILED, "Could not find 7z payload in full package"},
      {"no payload at all", kNoPayload, nullptr, false, own_version, "", false, 200, 200,
       DOWNLOAD_FAILED, "Could not find 7z payload in full package"},
      {"corrupt package", kCorruptPackage, nullptr, false, own_version, "", false, 200, 200,
       UNPACKING_FAILED, "Archive unpacking failed"},
      {"package server 404", kUnsigned, nullptr, false, own_version, "", false, 404, 200,
       DOWNLOAD_FAILED, "Failed fetching the download URL\n"},
      {"package server 503 for ever", kUnsigned, nullptr, false, own_version, "", false, 503, 200,
       DOWNLOAD_FAILED, "Failed fetching the download URL\n"},
      {"installer 404", kUnsigned, nullptr, false, own_version, "", false, 200, 404,
       DOWNLOAD_FAILED, "Failed downloading the Varnu package\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server script, so requests recorded by earlier cases do not count.
    ASSERT_TRUE(server_.Reset());
    ScopedLogCapture log;
    // Shadows the fixture's version variable for this case only. When it ends the variable is
    // deleted, and the next case sets it again.
    ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION", c.version);
    // An empty stream in the table stands for the product's own stream.
    ScopedVariable stream(L"VN_STAND_IN_STREAM",
                          c.stream.empty() ? ProductInfo::GetStreamName() : c.stream);
    std::string installer;
    switch (c.installer) {
      case kSigned:
        installer = ReadFile(FullInstallerFixtures().Append(L"full_installer_signed.exe"));
        break;
      case kUnsigned:
        installer = MakeInstaller(package);
        break;
      case kNoPayload:
        installer = MakeInstaller(std::nullopt);
        break;
      case kCorruptPackage:
        installer = MakeInstaller(ReadFile(archives.Append(L"corrupt.7z")));
        break;
      case kTrackingDataOnly:
        installer = MakeInstaller(std::string("{\"not\":\"a package\"}"));
        break;
    }
    // The checksum covers exactly the bytes served, so only the cases that aim at it fail on it.
    // Upper-casing it shows that the announced checksum must match as lower-case hex.
    std::string checksum = ComputeSha256Hex(installer.data(), installer.size());
    if (c.upper_case_checksum)
      std::transform(checksum.begin(), checksum.end(), checksum.begin(), ::toupper);
    // A reply given in the table replaces the whole JSON; otherwise the reply is a correct one
    // naming /full.exe with the computed checksum.
    const std::string reply = c.reply ? c.reply : PackageServerReply("/full.exe", checksum);
    base::Value::Dict script;
    script.Set("/package_server", TestHttpServer::Reply(c.server_status, reply));
    script.Set("/full.exe", TestHttpServer::BinaryReply(c.installer_status, installer));
    ASSERT_TRUE(server_.Script(script));

    observer_.statuses.clear();
    stats_ = std::make_unique<StatsTree>();
    // A host without a payload makes every case go through the package server, with no tracking
    // data.
    std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
    fetcher->core_for_testing()->set_signer_check_for_testing(c.signer_check);
    // The fetch is limited to one retry, so the 503 and 404 cases end quickly instead of retrying
    // many times.
    fetcher->core_for_testing()->downloader_for_testing()->set_max_retries(1);
    fetcher->Start();
    RunAttempt();

    ASSERT_FALSE(observer_.statuses.empty());
    EXPECT_EQ(c.status, observer_.statuses.back());
    const base::Value::Dict fetch = Fetch(0);
    const std::string* reason = fetch.FindString("failure_reason");
    ASSERT_TRUE(reason);
    // A find result of 0 means the reason starts with the expected text. Reasons that end in "\n"
    // in the table may carry more detail after that line end.
    EXPECT_EQ(0u, reason->find(c.reason)) << *reason;
    EXPECT_EQ(PackageFetcherStatusName(c.status), *fetch.FindString("result"));
    // fetcher_restarts counts failed attempts, so it is 1 after this case's single failure.
    EXPECT_EQ(1, stats_->ToDict().FindInt("fetcher_restarts").value_or(0));
    // The log writes a line end inside a message as "\n".
    const std::string first_line = std::string(c.reason).substr(0, std::string(c.reason).find('\n'));
    // Only the text before the first line end is looked for in the log.
    EXPECT_NE(std::string::npos, log.text().find(first_line)) << log.text();
    // Only an unsigned download checked for its signer records the checker's error text. The
    // signed fixture in its own case gets past that check and fails on its older version instead.
    if (c.signer_check && c.installer == kUnsigned) {
      ASSERT_TRUE(fetch.FindString("signature_check_error"));
      EXPECT_FALSE(fetch.FindString("signature_check_error")->empty());
    }
    // No attempt file, no archive written from one: at most the claimed folders.
    EXPECT_TRUE(LeftOverFiles(*fetcher).empty());
    fetcher.reset();
    // Even a failed attempt's fetcher leaves an empty download folder once destroyed.
    EXPECT_TRUE(DownloadFolderFiles().empty());
  }
}

TEST_F(PackageFetcherTest, AnUnreachableServerFailsTheAttempt) {
  // Nothing listens on the discard port of the loopback address.
  SetPackageServer(L"http://127.0.0.1:9/package_server");
  // A host without a payload sends the fetch straight to the unreachable server.
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  // One retry only, so the refused connection ends the attempt quickly.
  fetcher->core_for_testing()->downloader_for_testing()->set_max_retries(1);
  fetcher->Start();
  RunAttempt();
  SetPackageServer(server_.Url("/package_server"));
  ASSERT_FALSE(observer_.statuses.empty());
  EXPECT_EQ(DOWNLOAD_FAILED, observer_.statuses.back());
  // The reason starts with its first line and a line end; what follows, the network error, is not
  // checked.
  EXPECT_EQ(0u, Fetch(0).FindString("failure_reason")->find("Failed fetching the download URL\n"));
  fetcher.reset();
  // Nothing was written for an attempt that never reached the download.
  EXPECT_TRUE(DownloadFolderFiles().empty());
}

// The steps that fail on the downloader's refusal or on the download folder itself: each ends the
// attempt with its status, its "failure_reason" and its log line, and takes its download with it.
TEST_F(PackageFetcherTest, EachRefusedStartOrBlockedFileEndsTheAttempt) {
  const std::string installer =
      MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  // One checksum serves every case, since every case serves the same installer.
  const std::string checksum = ComputeSha256Hex(installer.data(), installer.size());
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  // Which name gets a non-empty folder placed in its way: none, the attempt's download file, or
  // the archive written from it.
  enum Block { kNothing, kAttemptFile, kArchive };
  const struct {
    const char* name;
    // Empty: the loopback package server.
    const wchar_t* package_server;
    // Null: a reply naming "/full.exe".
    const char* installer_address;
    bool full_package_in_host;
    Block blocked;
    int status;
    const char* reason;
  } cases[] = {
      {"package server off the allow-list", L"http://package.elsewhere.example/server", nullptr,
       false, kNothing, DOWNLOAD_FAILED, "Failed fetching the download URL\nDomain disallowed"},
      {"installer address that does not parse", L"", "no address at all", false, kNothing,
       DOWNLOAD_FAILED, "Failed downloading the Varnu package\nCould not parse URL"},
      {"attempt file not writable", L"", nullptr, false, kAttemptFile, DOWNLOAD_FAILED,
       "Failed initializing the file to use as download destination"},
      {"archive of the download not writable", L"", nullptr, false, kArchive, UNPACKING_FAILED,
       "Could not write out 7z archive from full package"},
      {"archive of the host's package not writable", L"", nullptr, true, kArchive,
       UNPACKING_FAILED, "Archive unpacking failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    ScopedLogCapture log;
    base::Value::Dict script;
    script.Set("/package_server",
               TestHttpServer::Reply(
                   200, c.installer_address
                            ? "{\"installer\": \"" + std::string(c.installer_address) +
                                  "\", \"installer_checksum\": \"" + checksum + "\"}"
                            : PackageServerReply("/full.exe", checksum)));
    script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
    ASSERT_TRUE(server_.Script(script));
    // Tests the first character: an empty literal keeps the loopback server.
    if (*c.package_server)
      SetPackageServer(c.package_server);

    observer_.statuses.clear();
    stats_ = std::make_unique<StatsTree>();
    // Only the last case gives the host its own package. Blocking the archive name then fails the
    // unpacking of the host's package, with a different reason than the same block does for a
    // download.
    std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(
        Host(c.full_package_in_host ? std::optional<std::string>(
                                          ReadFile(archives.Append(L"lzma2_solid.7z")))
                                    : std::nullopt));
    fetcher->core_for_testing()->set_signer_check_for_testing(false);
    // AttemptFilePath with 0 is the first attempt's download name, and ArchivePathFor gives the
    // name of the archive written from it.
    const base::FilePath attempt_file = AttemptFilePath(fetcher->package_file_path(), 0);
    // A folder that is not empty stands where the file would go.
    base::FilePath blocker;
    if (c.blocked == kAttemptFile)
      blocker = attempt_file;
    else if (c.blocked == kArchive)
      blocker = ArchivePathFor(attempt_file);
    if (!blocker.empty()) {
      // A folder holding a file stands at the name, so no file can be created there and the folder
      // cannot be deleted as a file.
      ASSERT_TRUE(base::CreateDirectory(blocker));
      ASSERT_TRUE(base::WriteFile(blocker.Append(L"held"), "held"));
    }
    fetcher->Start();
    RunAttempt();
    // Set back before any assertion can end the case, so later cases use the loopback server
    // again.
    SetPackageServer(server_.Url("/package_server"));

    ASSERT_FALSE(observer_.statuses.empty());
    EXPECT_EQ(c.status, observer_.statuses.back());
    const base::Value::Dict fetch = Fetch(0);
    const std::string* reason = fetch.FindString("failure_reason");
    ASSERT_TRUE(reason);
    EXPECT_EQ(0u, reason->find(c.reason)) << *reason;
    EXPECT_EQ(PackageFetcherStatusName(c.status), *fetch.FindString("result"));
    const std::string first_line = std::string(c.reason).substr(0, std::string(c.reason).find('\n'));
    EXPECT_NE(std::string::npos, log.text().find(first_line)) << log.text();
    // The download is gone; only the blocker and the claimed folders may be left.
    for (const std::wstring& name : LeftOverFiles(*fetcher)) {
      // The blocker is given in LeftOverFiles' "<folder>\<name>" form, the form of an entry of the
      // work folder; it is the one name allowed to remain.
      if (!blocker.empty() && name == blocker.DirName().BaseName().Append(blocker.BaseName()).value())
        continue;
      ADD_FAILURE() << "left over: " << name;
    }
    fetcher.reset();
    if (!blocker.empty()) {
      // The test removes its own blocker; only then is the download folder expected to be empty.
      ASSERT_TRUE(base::DeletePathRecursively(blocker));
    }
    EXPECT_TRUE(DownloadFolderFiles().empty());
  }
}

// Three failed attempts (the download carries no package): Retry agrees twice and refuses the third
// time; no attempt leaves its download behind.
TEST_F(PackageFetcherTest, RetryIsRefusedAfterThreeFailures) {
  // A host program without a payload: the download passes its checksum but holds no package, so
  // each attempt ends with DOWNLOAD_FAILED after EXTRACTING.
  const std::string installer = MakeInstaller(std::nullopt);
  base::Value::Dict script;
  script.Set("/package_server", TestHttpServer::Reply(
      200, PackageServerReply("/full.exe", ComputeSha256Hex(installer.data(), installer.size()))));
  script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  // Started once; each later attempt is started by the Retry call at the end of the loop body.
  fetcher->Start();
  for (int attempt = 0; attempt < 3; ++attempt) {
    observer_.statuses.clear();
    RunAttempt();
    EXPECT_EQ((std::vector<int>{STARTED, FETCHING_DOWNLOAD_URL, DOWNLOADING, EXTRACTING,
                                DOWNLOAD_FAILED}),
              observer_.statuses)
        << attempt;
    // The count of failed attempts grows by one each time: 1, 2, 3.
    EXPECT_EQ(attempt + 1, stats_->ToDict().FindInt("fetcher_restarts").value_or(0));
    EXPECT_EQ(attempt, Fetch(attempt).FindInt("try_number").value_or(-1));
    // Retry returns true after the first and second failures, and false after the third.
    EXPECT_EQ(attempt < 2, fetcher->Retry()) << attempt;
  }
  // Three attempts made three downloads: each attempt fetched the installer again.
  EXPECT_EQ(3u, RequestsTo("/full.exe").size());
  // A refused Retry stays refused.
  EXPECT_FALSE(fetcher->Retry());
  EXPECT_TRUE(LeftOverFiles(*fetcher).empty());
}

// An additional file that never matches its checksum is tried four times, then skipped; the package
// is ready all the same, and "files_list" only gets its line end.
TEST_F(PackageFetcherTest, AnAdditionalFileThatNeverMatchesIsTriedFourTimesThenSkipped) {
  const std::string installer = MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  // The announced checksum is that of "other", so the text served for partner.txt never matches
  // it.
  const std::string components =
      ", \"components\": [{\"type\": \"partner_content\", \"location\": \"" +
      base::WideToUTF8(server_.Url("/partner.txt")) +
      "\", \"archive\": false, \"checksum\": \"" + ComputeSha256Hex("other", 5) +
      "\", \"filename\": \"partner.txt\"}]";
  base::Value::Dict script;
  script.Set("/package_server", TestHttpServer::Reply(
      200, PackageServerReply("/full.exe", ComputeSha256Hex(installer.data(), installer.size()),
                              components)));
  script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
  script.Set("/partner.txt", TestHttpServer::Reply(200, "not what was announced"));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  fetcher->Start();
  RunAttempt();
  EXPECT_EQ(PACKAGE_READY, observer_.statuses.back());
  // Four requests, the first try and three more, then the file is skipped without failing the
  // package.
  EXPECT_EQ(4u, RequestsTo("/partner.txt").size());
  EXPECT_FALSE(base::PathExists(fetcher->package_folder().Append(L"partner.txt")));
  // The temporary download of the additional file is removed too.
  EXPECT_FALSE(base::PathExists(AdditionalTemporaryFilePath(fetcher->package_file_path())));
  // The package's own file line, then an empty line where a placed partner file would have been
  // listed.
  EXPECT_EQ("resources\\page.html\r\n\r\n",
            ReadFile(fetcher->package_folder().Append(L"files_list")));
  const base::Value::Dict fetch = Fetch(0);
  const base::Value::List* additional = fetch.FindList("addtional_files");
  ASSERT_TRUE(additional);
  const base::Value::Dict& entry = (*additional)[0].GetDict();
  EXPECT_EQ(0, entry.FindInt("download_succeeded").value_or(-1));
  ASSERT_TRUE(entry.FindList("download_tries"));
  // Every try is recorded in the stats entry, four in all.
  EXPECT_EQ(4u, entry.FindList("download_tries")->size());
}

// The suite's files go to the suite folder: a plain file, and a component that comes as a
// self-extracting program, which runs there, whose installer passes the version check, and which
// is deleted after.
TEST_F(PackageFetcherTest, TheSuiteComponentIsExtractedIntoTheSuiteFolder) {
  const std::string installer = MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  const std::string sfx = MakeInstaller(std::nullopt);
  const std::string readme = "read me";
  const std::string components =
      ", \"components\": [{\"type\": \"suite\", \"location\": \"" +
      base::WideToUTF8(server_.Url("/readme.txt")) + "\", \"archive\": false, \"checksum\": \"" +
      ComputeSha256Hex(readme.data(), readme.size()) + "\", \"filename\": \"readme.txt\"}, "
      "{\"type\": \"suite\", \"location\": \"" +
      base::WideToUTF8(server_.Url("/suite.exe")) + "\", \"archive\": true, \"checksum\": \"" +
      ComputeSha256Hex(sfx.data(), sfx.size()) + "\"}]";
  base::Value::Dict script;
  script.Set("/package_server", TestHttpServer::Reply(
      200, PackageServerReply("/full.exe", ComputeSha256Hex(installer.data(), installer.size()),
                              components)));
  script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
  script.Set("/suite.exe", TestHttpServer::BinaryReply(200, sfx));
  script.Set("/readme.txt", TestHttpServer::Reply(200, readme));
  ASSERT_TRUE(server_.Script(script));
  ScopedVariable copy_as(L"VN_STAND_IN_COPY_AS_SUITE_SFX", "suite_installer.exe");
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt), /*with_suite=*/true);
  // A fetcher built with a suite has a suite file path; one built without has an empty one.
  ASSERT_FALSE(fetcher->suite_file_path().empty());
  const base::FilePath suite = fetcher->suite_folder();
  fetcher->Start();
  RunAttempt();
  EXPECT_EQ(PACKAGE_READY, observer_.statuses.back());
  // The plain file comes first: the suite folder is made for it.
  EXPECT_EQ(readme, ReadFile(suite.Append(L"readme.txt")));
  // suite_installer.exe is what the program left behind, and suite_sfx.exe, the downloaded
  // program, was deleted after it ran.
  EXPECT_TRUE(base::PathExists(suite.Append(L"suite_installer.exe")));
  EXPECT_FALSE(base::PathExists(suite.Append(L"suite_sfx.exe")));
  const base::Value::Dict fetch = Fetch(0);
  const base::Value::List* additional = fetch.FindList("addtional_files");
  ASSERT_TRUE(additional);
  // Both suite records were downloaded and succeeded.
  ASSERT_EQ(2u, additional->size());
  for (const base::Value& entry : *additional)
    EXPECT_EQ(1, entry.GetDict().FindInt("download_succeeded").value_or(-1));
  // Suite files add nothing to the package's list.
  EXPECT_EQ("resources\\page.html\r\n\r\n",
            ReadFile(fetcher->package_folder().Append(L"files_list")));
  fetcher.reset();
  // Destroying the fetcher removes the suite folder as well as the package folder.
  EXPECT_FALSE(base::PathExists(suite));
}

// Destroyed in the middle of the download, the fetcher stops it and leaves nothing behind.
TEST_F(PackageFetcherTest, DestroyingTheFetcherDuringTheDownloadLeavesNothing) {
  const std::string installer = MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  base::Value::Dict stalled = TestHttpServer::BinaryReply(200, installer);
  // stall_after makes the server hold the connection after half the body, so the download is still
  // running when the fetcher is destroyed.
  stalled.Set("stall_after", static_cast<int>(installer.size() / 2));
  base::Value::Dict script;
  script.Set("/package_server", TestHttpServer::Reply(
      200, PackageServerReply("/full.exe", ComputeSha256Hex(installer.data(), installer.size()))));
  script.Set("/full.exe", std::move(stalled));
  ASSERT_TRUE(server_.Script(script));
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  // The first loop quits as soon as DOWNLOADING is reported, instead of waiting for an end the
  // stalled download never reaches.
  observer_.stop_at = DOWNLOADING;
  fetcher->Start();
  RunAttempt();
  ASSERT_EQ(DOWNLOADING, observer_.statuses.back());
  // Wait until part of the body has arrived.
  for (int i = 0; i < 200 && observer_.currents == 0; ++i) {
    // Up to 200 short loops of 25 ms each, about 5 seconds, until some progress has reached the
    // observer.
    base::RunLoop loop;
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), base::TimeDelta::FromMilliseconds(25));
    loop.Run();
  }
  EXPECT_GT(observer_.currents, 0);
  // The fetcher is destroyed while the connection is still stalled; it must stop the download and
  // remove its files on its own.
  fetcher.reset();
  server_.Release();
  EXPECT_TRUE(DownloadFolderFiles().empty());
}

// A partner file may not take the name of one of the package's own programs or lists, whatever its
// case: the package's installer, engine, launcher and lists, and the helpers that the installation
// starts later (the taskbar-pin helpers), also when the package has none of them. Such a file is
// refused; a partner file of another name is placed.
TEST_F(PackageFetcherTest, APartnerFileMayNotTakeTheNameOfAProgramOfThePackage) {
  const std::string installer =
      MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  const std::string partner = "partner content\n";
  // Each name gets its own record pointing at the same partner text with a matching checksum, so
  // only the name decides whether the file is placed; the mixed case of INSTALLER_HELPER_64.EXE
  // checks that the comparison ignores case.
  const char* const refused[] = {"installer_helper.exe", "INSTALLER_HELPER_64.EXE",
                                 "installer.exe",        "Palvert.dll",
                                 "launcher.exe",         "root_files_list"};
  std::string components = ", \"components\": [";
  for (const char* name : refused) {
    components += "{\"type\": \"partner_content\", \"location\": \"" +
                  base::WideToUTF8(server_.Url("/partner.txt")) +
                  "\", \"archive\": false, \"checksum\": \"" +
                  ComputeSha256Hex(partner.data(), partner.size()) + "\", \"filename\": \"" +
                  name + "\"},";
  }
  // The last record, partner.txt, is the one that must still be placed.
  components += "{\"type\": \"partner_content\", \"location\": \"" +
                base::WideToUTF8(server_.Url("/partner.txt")) +
                "\", \"archive\": false, \"checksum\": \"" +
                ComputeSha256Hex(partner.data(), partner.size()) +
                "\", \"filename\": \"partner.txt\"}]";
  base::Value::Dict script;
  script.Set("/package_server",
             TestHttpServer::Reply(
                 200, PackageServerReply("/full.exe",
                                         ComputeSha256Hex(installer.data(), installer.size()),
                                         components)));
  script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
  script.Set("/partner.txt", TestHttpServer::Reply(200, partner));
  ASSERT_TRUE(server_.Script(script));
  ScopedLogCapture log;
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  fetcher->Start();
  RunAttempt();
  ASSERT_FALSE(observer_.statuses.empty());
  // Refusing partner files does not fail the package.
  EXPECT_EQ(PACKAGE_READY, observer_.statuses.back());
  const base::FilePath package = fetcher->package_folder();
  for (const char* name : refused) {
    EXPECT_FALSE(base::PathExists(package.Append(base::UTF8ToWide(name)))) << name;
    // Each refusal is logged with the refused name as the record gave it.
    EXPECT_NE(std::string::npos, log.text().find(std::string("Refusing the additional file ") + name))
        << name;
  }
  EXPECT_EQ(partner, ReadFile(package.Append(L"partner.txt")));
  // files_list gains only the placed partner file.
  EXPECT_EQ("resources\\page.html\r\npartner.txt\r\n", ReadFile(package.Append(L"files_list")));
}

// Another user of a shared download folder can take every name a run may claim (the plain name and
// "-2" to "-1000", with folders or links). The run then fails at once with its own reason, and
// neither an attempt nor its end empties or deletes anything at those names.
TEST_F(PackageFetcherTest, ARunThatCannotClaimItsNamesFailsAndTouchesNothingThere) {
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  const PayloadReader* host = Host(ReadFile(archives.Append(L"lzma2_solid.7z")));
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  // The pinned clock makes the plain name computed here the same one the fetcher tries first.
  const ScopedDownloadNameTimeForTesting same_second(now);
  const struct {
    const char* name;
    const wchar_t* taken_prefix;
    bool with_suite;
  } cases[] = {
      {"package names taken", L"varnu_installer", false},
      {"suite names taken", L"suite", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer_.statuses.clear();
    stats_ = std::make_unique<StatsTree>();
    // plain is the folder a run would claim first, the folder form of this second's download file
    // name for the given prefix.
    const base::FilePath plain = FolderOfDownloadFile(MakeDownloadFileName(downloads_, c.taken_prefix));
    ASSERT_TRUE(base::CreateDirectory(plain));
    const base::FilePath victim = plain.Append(L"victim.txt");
    ASSERT_TRUE(base::WriteFile(victim, "another user's file"));
    // Taking plain-2 through plain-1000 as well, 1000 names in all with plain, leaves the run no
    // name to claim.
    for (int variant = 2; variant <= 1000; ++variant) {
      ASSERT_TRUE(
          base::CreateDirectory(base::FilePath(plain.value() + L"-" + std::to_wstring(variant))));
    }
    // A snapshot of the download folder, compared after both attempts and the fetcher's end.
    const std::vector<std::wstring> before = DownloadFolderFiles();

    ScopedLogCapture log;
    std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(host, c.with_suite);
    fetcher->Start();
    RunAttempt();
    // The first attempt fails at initialization, before any extraction.
    EXPECT_EQ((std::vector<int>{STARTED, INITIALIZATION_FAILED}), observer_.statuses);
    EXPECT_EQ("Could not claim a package folder", *Fetch(0).FindString("failure_reason"));
    EXPECT_NE(std::string::npos, log.text().find("Could not claim a package folder"));
    // Retry is accepted, but the new attempt fails the same way.
    ASSERT_TRUE(fetcher->Retry());
    RunAttempt();
    EXPECT_EQ(INITIALIZATION_FAILED, observer_.statuses.back());
    fetcher.reset();

    // The file in the taken folder keeps its bytes, and the folder holds exactly the same names as
    // before.
    EXPECT_EQ("another user's file", ReadFile(victim));
    EXPECT_EQ(before, DownloadFolderFiles()) << "nothing made, nothing taken away";
    ASSERT_TRUE(base::DeletePathRecursively(plain));
    for (int variant = 2; variant <= 1000; ++variant)
      ::RemoveDirectoryW((plain.value() + L"-" + std::to_wstring(variant)).c_str());
    ASSERT_TRUE(DownloadFolderFiles().empty());
  }
}

// Another user who may rename entries of the download folder (it made the folder first) swaps
// the claimed folders for folders of its own in the moment between their making and their hold,
// which names taken in the suite's claim make long. The run must never hold or use such a folder.
TEST_F(PackageFetcherTest, FoldersSwappedBetweenTheirClaimAndTheirHoldAreNeverUsed) {
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  const PayloadReader* host = Host(ReadFile(archives.Append(L"lzma2_solid.7z")));
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  const ScopedDownloadNameTimeForTesting same_second(now);
  // The package folder, its "_download" work folder and the suite folder the run will try first at
  // this pinned second.
  const base::FilePath package = FolderOfDownloadFile(MakeDownloadFileName(downloads_, L"varnu_installer"));
  const base::FilePath work(package.value() + L"_download");
  const base::FilePath suite = FolderOfDownloadFile(MakeDownloadFileName(downloads_, L"suite"));
  ASSERT_TRUE(base::CreateDirectory(suite));
  // With suite and suite-2 to suite-999 taken, the claim must walk through every taken name before
  // reaching suite-1000. That keeps the package folders open to renaming for longer between their
  // making and their hold.
  for (int variant = 2; variant < 1000; ++variant)
    ASSERT_TRUE(base::CreateDirectory(base::FilePath(suite.value() + L"-" + std::to_wstring(variant))));
  bool swapped = false;
  // A second thread polls until the work folder exists, then renames both claimed folders aside
  // and makes new ones at their names, with a planted file in the work folder. swapped is true
  // only if every step succeeded.
  std::thread attacker([&] {
    for (int i = 0; i < 2000000 && !swapped; ++i) {
      if (::GetFileAttributesW(work.value().c_str()) == INVALID_FILE_ATTRIBUTES)
        continue;
      // The && chain stops at the first step that fails, so a partial swap leaves swapped false.
      swapped = ::MoveFileW(work.value().c_str(), (work.value() + L".run").c_str()) &&
                ::MoveFileW(package.value().c_str(), (package.value() + L".run").c_str()) &&
                ::CreateDirectoryW(package.value().c_str(), nullptr) &&
                ::CreateDirectoryW(work.value().c_str(), nullptr) &&
                base::WriteFile(work.Append(L"palvert.dll"), "planted");
      // Only one try is made, whether or not the renames succeed, and the thread ends.
      break;
    }
  });
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(host, /*with_suite=*/true);
  attacker.join();
  // The fetcher still reports the expected package name, whichever folder now stands there.
  ASSERT_EQ(package, fetcher->package_folder());
  // Once held, neither folder can be renamed away.
  for (const base::FilePath& held : {package, work}) {
    // Renaming either held folder must fail; if a rename did succeed, the next line undoes it so
    // the run goes on at the expected names.
    EXPECT_FALSE(::MoveFileW(held.value().c_str(), (held.value() + L".late").c_str())) << held;
    ::MoveFileW((held.value() + L".late").c_str(), held.value().c_str());
  }
  fetcher->Start();
  RunAttempt();
  // A run that did swap must not end in PACKAGE_READY. When no swap happened, the check passes
  // either way.
  const bool used_the_swapped_folders = observer_.statuses.back() == PACKAGE_READY;
  EXPECT_FALSE(swapped && used_the_swapped_folders)
      << "the run unpacked into the other user's folder, beside its planted "
      << (base::PathExists(work.Append(L"palvert.dll")) ? "palvert.dll (still there)" : "file");
  fetcher.reset();
}

// Hard links that someone put at every name a run writes (the download, the archive written out of
// it and the additional file, in the work folder, and the names beside the package folder where
// earlier builds wrote them) lead to a file of theirs. Whether the fetch succeeds or fails, that
// file keeps its bytes: each name is made new, never opened through the link.
TEST_F(PackageFetcherTest, LinksAtTheNamesAFetchWritesAreNeverWrittenThrough) {
  const std::string installer =
      MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  const std::string partner = "partner content\n";
  // Success, a failed partner checksum, and a failed package checksum: the links must survive each
  // end of a fetch.
  const struct {
    const char* name;
    bool package_checksum_matches;
    bool partner_checksum_matches;
    int status;
  } cases[] = {
      {"the fetch succeeds", true, true, PACKAGE_READY},
      {"the partner file fails its checksum", true, false, PACKAGE_READY},
      {"the package fails its checksum", false, true, DOWNLOAD_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Reset());
    const std::string components =
        ", \"components\": [{\"type\": \"partner_content\", \"location\": \"" +
        base::WideToUTF8(server_.Url("/partner.txt")) + "\", \"archive\": false, \"checksum\": \"" +
        (c.partner_checksum_matches ? ComputeSha256Hex(partner.data(), partner.size())
                                    : ComputeSha256Hex("other", 5)) +
        "\", \"filename\": \"partner.txt\"}]";
    base::Value::Dict script;
    script.Set("/package_server",
               TestHttpServer::Reply(
                   200, PackageServerReply("/full.exe",
                                           c.package_checksum_matches
                                               ? ComputeSha256Hex(installer.data(), installer.size())
                                               : ComputeSha256Hex("other", 5),
                                           components)));
    script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
    script.Set("/partner.txt", TestHttpServer::Reply(200, partner));
    ASSERT_TRUE(server_.Script(script));
    observer_.statuses.clear();
    stats_ = std::make_unique<StatsTree>();
    std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
    // One retry, so the case with the bad package checksum ends quickly.
    fetcher->core_for_testing()->downloader_for_testing()->set_max_retries(1);
    const base::FilePath package_file = fetcher->package_file_path();
    const base::FilePath attempt = AttemptFilePath(package_file, 0);
    // stem is the package folder's path. The three names built from it below lie beside the
    // package folder, not in the work folder.
    const std::wstring stem = FolderOfDownloadFile(package_file).value();
    const base::FilePath victim = temp_.GetPath().Append(L"victim.txt");
    ASSERT_TRUE(base::WriteFile(victim, "the victim's bytes"));
    const base::FilePath names[] = {
        attempt,
        ArchivePathFor(attempt),
        AdditionalTemporaryFilePath(package_file),
        base::FilePath(stem + L"_0.exe"),
        base::FilePath(stem + L"_0.7z"),
        base::FilePath(stem + L"_additional_file.tmp"),
    };
    for (const base::FilePath& name : names) {
      // Every name is a hard link to one victim file before the fetch starts, so a write through
      // any of them would change the victim's bytes.
      ASSERT_TRUE(::CreateHardLinkW(name.value().c_str(), victim.value().c_str(), nullptr))
          << name.value();
    }

    fetcher->Start();
    RunAttempt();
    ASSERT_FALSE(observer_.statuses.empty());
    EXPECT_EQ(c.status, observer_.statuses.back());
    // The victim is checked while the fetcher lives, and again after the fetcher and the links are
    // gone.
    EXPECT_EQ("the victim's bytes", ReadFile(victim));
    if (c.status == PACKAGE_READY) {
      EXPECT_EQ("<p>from the package</p>\n",
                ReadFile(fetcher->package_folder().Append(L"resources\\page.html")));
    }
    fetcher.reset();
    // Deleting a link removes only that name; the victim's data stays under its own name.
    for (const base::FilePath& name : names)
      base::DeleteFile(name);
    EXPECT_EQ("the victim's bytes", ReadFile(victim));
    ASSERT_TRUE(base::DeleteFile(victim));
    // Nothing of the case remains once the links and the victim are gone.
    EXPECT_TRUE(DownloadFolderFiles().empty());
  }
}

// Between each file's check and its use, a second writer tries to change it: to rewrite it in place,
// and to rename it away (so that other bytes could take its name). Both are refused while the fetch
// holds the file, and what is installed is what was checked: the package of the checked download,
// unpacked from the archive as written, and the partner file that passed its checksum.
TEST_F(PackageFetcherTest, NoFileCanBeChangedBetweenItsCheckAndItsUse) {
  const std::string installer =
      MakeInstaller(ReadFile(FullInstallerFixtures().Append(L"package.7z")));
  const std::string partner = "partner content\n";
  const std::string components =
      ", \"components\": [{\"type\": \"partner_content\", \"location\": \"" +
      base::WideToUTF8(server_.Url("/partner.txt")) + "\", \"archive\": false, \"checksum\": \"" +
      ComputeSha256Hex(partner.data(), partner.size()) + "\", \"filename\": \"partner.txt\"}]";
  base::Value::Dict script;
  script.Set("/package_server",
             TestHttpServer::Reply(
                 200, PackageServerReply("/full.exe",
                                         ComputeSha256Hex(installer.data(), installer.size()),
                                         components)));
  script.Set("/full.exe", TestHttpServer::BinaryReply(200, installer));
  script.Set("/partner.txt", TestHttpServer::Reply(200, partner));
  ASSERT_TRUE(server_.Script(script));

  // The tampered bytes: another stand-in program whose package has no files at all, a corrupt
  // archive, other partner text.
  const std::string tampered_program = MakeInstaller(std::nullopt);
  // The lock guards the two vectors, which the hook fills and the test thread reads after the
  // attempt.
  base::Lock lock;
  std::vector<std::wstring> checked;
  std::vector<std::wstring> changed;
  std::unique_ptr<PackageFetcher> fetcher = MakeFetcher(Host(std::nullopt));
  // The hook gets each file right after its check, and tries to change it before the fetch goes on
  // to use it.
  fetcher->core_for_testing()->set_checked_file_hook_for_testing(base::BindRepeating(
      [](base::Lock* lock, std::vector<std::wstring>* checked, std::vector<std::wstring>* changed,
         const std::string& tampered_program, const base::FilePath& file) {
        const std::string tampered =
            file.Extension() == L".exe" ? tampered_program : std::string("tampered bytes");
        bool done = false;
        // A rewrite in place, opened with every share flag. It counts only if the open, the
        // truncation and the write all succeed; SetEndOfFile at offset 0 empties the file before
        // the write.
        base::win::ScopedHandle writer(::CreateFileW(
            file.value().c_str(), GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
            nullptr));
        DWORD written = 0;
        if (writer.is_valid() && ::SetEndOfFile(writer.get()) &&
            ::WriteFile(writer.get(), tampered.data(), static_cast<DWORD>(tampered.size()),
                        &written, nullptr)) {
          done = true;
        }
        writer.Close();
        const base::FilePath aside(file.value() + L".aside");
        // Next, the file is renamed aside and new bytes are written at its name. The aside file is
        // deleted only when the rename succeeded, and either change counts.
        if (::MoveFileExW(file.value().c_str(), aside.value().c_str(), 0)) {
          done = base::WriteFile(file, tampered) || done;
          base::DeleteFile(aside);
        }
        base::AutoLock hold(*lock);
        checked->push_back(file.BaseName().value());
        if (done)
          changed->push_back(file.BaseName().value());
      },
      &lock, &checked, &changed, tampered_program));
  fetcher->Start();
  RunAttempt();

  {
    base::AutoLock hold(lock);
    const base::FilePath attempt = AttemptFilePath(fetcher->package_file_path(), 0);
    // Exactly three files were checked, in this order: the attempt's download, the archive written
    // from it, and the additional file's temporary.
    EXPECT_EQ((std::vector<std::wstring>{attempt.BaseName().value(),
                                         ArchivePathFor(attempt).BaseName().value(),
                                         L"additional_file.tmp"}),
              checked);
    // No change succeeded on any checked file.
    EXPECT_EQ(std::vector<std::wstring>(), changed) << "changed between their check and their use";
  }
  ASSERT_FALSE(observer_.statuses.empty());
  EXPECT_EQ(PACKAGE_READY, observer_.statuses.back());
  // What was installed is what was checked: the package's page and the partner text that passed
  // its checksum.
  EXPECT_EQ("<p>from the package</p>\n",
            ReadFile(fetcher->package_folder().Append(L"resources\\page.html")));
  EXPECT_EQ(partner, ReadFile(fetcher->package_folder().Append(L"partner.txt")));
  fetcher.reset();
  EXPECT_TRUE(DownloadFolderFiles().empty());
}

// Without an observer the fetch runs to its end and tells nobody.
TEST_F(PackageFetcherTest, AFetcherWithoutObserverRunsToTheEnd) {
  const base::FilePath archives = TestData().Append(L"package").Append(L"archives");
  const PayloadReader* host = Host(ReadFile(archives.Append(L"lzma2_solid.7z")));
  // A null observer, a 32-bit build and no suite; only the stats show how the fetch ends.
  auto fetcher = std::make_unique<PackageFetcher>(downloads_, stats_->root(), &delegate_, nullptr,
                                                  host, false, false);
  // Without a suite, the suite file path is empty.
  EXPECT_TRUE(fetcher->suite_file_path().empty());
  fetcher->Start();
  // With no observer to quit a loop, the test polls in 25 ms loops, up to 400 of them (about 10
  // seconds), until the attempt's stats entry has a result.
  for (int i = 0; i < 400 && !Fetch(0).FindString("result"); ++i) {
    base::RunLoop loop;
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), base::TimeDelta::FromMilliseconds(25));
    loop.Run();
  }
  EXPECT_EQ("package_ready", *Fetch(0).FindString("result"));
  // The fixture's observer was never given to this fetcher, so it heard nothing.
  EXPECT_TRUE(observer_.statuses.empty());
}

}  // namespace
