/*
 * Tests GlobalStorageWin against an overridden HKEY_CURRENT_USER and a fresh temporary folder for
 * each test. Storages are built with an explicit installation, so each test chooses copy-only
 * (file mode) or not, and the fixture reads the registry and the file directly to check what was
 * stored. MutexHolder starts the helper executable as a second process that takes the storage
 * mutex and signals through named events, so tests can observe busy and abandoned mutexes.
 * ScopedKeyAccessList makes the company key read-only, either to force fallback mode or to make
 * writes be refused.
 */
#include "base/test/start_process.h"
#include "desktop/common/autoupdate/updatechecker/globalstorage_win.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/files/scoped_temp_dir.h"
#include "base/json/json_reader.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/test/registry_override.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/install_log.h"
#include "gtest/gtest.h"

namespace {

// The tests read and write this path expecting the storage to use the same key under the
// overridden hive.
constexpr wchar_t kCompanyKey[] = L"Software\\Varnu Software";
constexpr wchar_t kFileName[] = L"au_global_storage";
// The same name the storage and the helper use; with another name the two would never contend.
constexpr wchar_t kMutexName[] = L"vauc_registry_mutex";

// The other process of the tests: holds the storage's mutex until released, or takes it and ends
// without letting go.
class MutexHolder {
 public:
  enum class Mode { kHoldUntilReleased, kAbandon };

  explicit MutexHolder(Mode mode) {
    // Event names carry the process id and a per-process counter, so no two holders share events.
    const std::string prefix = "globalstorage_test_" + std::to_string(::GetCurrentProcessId()) +
                               "_" + std::to_string(++count_);
    const std::string ready_name = prefix + "_ready";
    const std::string release_name = prefix + "_release";
    // Manual-reset events stay signalled once set, so the helper sees a release even if it was set
    // before the helper waits.
    ready_.Set(::CreateEventA(nullptr, TRUE, FALSE, ready_name.c_str()));
    release_.Set(::CreateEventA(nullptr, TRUE, FALSE, release_name.c_str()));
    base::FilePath exe_dir;
    if (!ready_.is_valid() || !release_.is_valid() ||
        !base::PathService::Get(base::DIR_EXE, &exe_dir)) {
      // On any failure no process starts, and WaitUntilHeld then returns false.
      return;
    }
    base::CommandLine command(exe_dir.Append(L"globalstorage_mutex_holder.exe"));
    command.AppendArg(ready_name);
    // Without the release event's name, the helper exits right after taking the mutex, abandoning
    // it.
    if (mode == Mode::kHoldUntilReleased) command.AppendArg(release_name);
    process_ = base::test::StartProcess(command, base::LaunchOptions());
  }

  ~MutexHolder() {
    // Setting release first lets a helper that is still waiting end normally; one that does not
    // end within 30 seconds is terminated.
    if (process_.IsValid()) {
      ::SetEvent(release_.get());
      if (!process_.WaitForExitWithTimeout(std::chrono::seconds(30), nullptr))
        process_.Terminate(1, true);
    }
  }

  // True once the other process holds the mutex.
  bool WaitUntilHeld() {
    if (!process_.IsValid()) return false;
    // Waiting on the process too means a helper that exits early, e.g. with code 3 when the mutex
    // could not be taken, returns at once. Only the ready event, index 0, counts as held.
    const HANDLE handles[] = {ready_.get(), process_.Handle()};
    return ::WaitForMultipleObjects(2, handles, FALSE, 30 * 1000) == WAIT_OBJECT_0;
  }

  // Lets the other process release the mutex and end; its exit code.
  int ReleaseAndWait() {
    ::SetEvent(release_.get());
    int exit_code = -1;
    // -1 when the helper does not end within 30 seconds.
    if (!process_.WaitForExitWithTimeout(std::chrono::seconds(30), &exit_code)) return -1;
    // Closing the process makes the destructor skip its release and wait.
    process_.Close();
    return exit_code;
  }

 private:
  static inline int count_ = 0;
  base::win::ScopedHandle ready_;
  base::win::ScopedHandle release_;
  base::Process process_;
};

// Gives a registry key an access list for as long as it lives, then puts the old one back.
class ScopedKeyAccessList {
 public:
  ScopedKeyAccessList(HKEY root, const wchar_t* path, const wchar_t* sddl) {
    // Without READ_CONTROL and WRITE_DAC no list is applied, and applied() stays false.
    if (key_.Open(root, path, READ_CONTROL | WRITE_DAC) != ERROR_SUCCESS) return;
    DWORD size = 0;
    ::RegGetKeySecurity(key_.Handle(), DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    if (size == 0 || ::RegGetKeySecurity(key_.Handle(), DACL_SECURITY_INFORMATION, saved_.data(),
                                         &size) != ERROR_SUCCESS) {
      // Without a saved list to restore, nothing is applied either.
      saved_.clear();
      return;
    }
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw,
                                                                nullptr)) {
      return;
    }
    // The converted descriptor is LocalAlloc memory, freed when this scope ends.
    std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw);
    // Only a successful replacement is undone by the destructor.
    applied_ = ::RegSetKeySecurity(key_.Handle(), DACL_SECURITY_INFORMATION, descriptor.get()) ==
               ERROR_SUCCESS;
  }
  ~ScopedKeyAccessList() {
    if (applied_) {
      // Restoring is checked as part of the test.
      EXPECT_EQ(ERROR_SUCCESS,
                ::RegSetKeySecurity(key_.Handle(), DACL_SECURITY_INFORMATION, saved_.data()));
    }
  }
  bool applied() const { return applied_; }

 private:
  base::win::RegKey key_;
  std::vector<uint8_t> saved_;
  bool applied_ = false;
};

class GlobalStorageTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Registry reads and writes of the tests and of the storage go to this override.
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    folder_ = temp_.GetPath();
    file_ = folder_.Append(kFileName);
    // A write that cannot be done gives up at once.
    base::ImportantFileWriter::SetRetryDelaysForTesting({base::TimeDelta::FromMilliseconds(1)});
  }
  void TearDown() override {
    base::ImportantFileWriter::SetRetryDelaysForTesting({});
    ::CoUninitialize();
  }

  // A storage for an installation that is copy-only or not.
  std::unique_ptr<GlobalStorageWin> MakeStorage(bool copy_only) {
    InstallLog log;
    log.copy_only = copy_only;
    // The fixture keeps the installations because the storage holds only a pointer, and each
    // installation must outlive its storage.
    installations_.push_back(std::make_unique<FolderInstallInfo>(folder_, log));
    return std::make_unique<GlobalStorageWin>(installations_.back().get());
  }

  // The registry value's type and bytes as stored (UTF-16 for texts); nullopt when missing.
  std::optional<std::vector<uint8_t>> RawValue(const std::wstring& name, DWORD* type = nullptr) {
    base::win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kCompanyKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
      return std::nullopt;
    DWORD value_type = REG_NONE;
    std::vector<uint8_t> data;
    // ReadRawValue gives the stored bytes as they are, so a terminator would show in the size.
    if (key.ReadRawValue(name.c_str(), &value_type, &data) != ERROR_SUCCESS) return std::nullopt;
    if (type) *type = value_type;
    return data;
  }

  std::optional<std::wstring> RegistryText(const std::wstring& name) {
    base::win::RegKey key;
    std::wstring text;
    if (key.Open(HKEY_CURRENT_USER, kCompanyKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        key.ReadValue(name.c_str(), &text) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return text;
  }

  bool CompanyKeyExists() {
    base::win::RegKey key;
    return key.Open(HKEY_CURRENT_USER, kCompanyKey, KEY_QUERY_VALUE) == ERROR_SUCCESS;
  }

  void WriteFile(std::string_view contents) { ASSERT_TRUE(base::WriteFile(file_, contents)); }

  std::string FileContents() {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(file_, &contents));
    return contents;
  }

  // The file's "GS" dictionary.
  base::Value::Dict FileStorage() {
    // Fails the test, and gives an empty dictionary, when the file is not a JSON object or lacks
    // "GS".
    std::optional<base::Value::Dict> file = base::JSONReader::ReadDict(FileContents());
    EXPECT_TRUE(file);
    const base::Value::Dict* storage = file ? file->FindDict("GS") : nullptr;
    EXPECT_TRUE(storage);
    return storage ? storage->Clone() : base::Value::Dict();
  }

  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_;
  base::FilePath folder_;
  base::FilePath file_;
  std::vector<std::unique_ptr<InstallInfo>> installations_;
};

TEST_F(GlobalStorageTest, RegistryValuesAreTheValuesBytesWithoutTerminator) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  storage->Init(folder_);
  ASSERT_FALSE(storage->fallback_mode());
  // 100,000 characters go through the size query that GetFromRegistry makes before reading.
  const std::string long_value(100 * 1000, 'x');
  for (const std::string& value :
       {std::string("4f9c2a7e-0b1d-4c55-9e3a-5d8e2f1a6b70"), std::string("1"),
        std::string("with spaces, \"quotes\" and \\backslashes\\"), long_value}) {
    SCOPED_TRACE(value.substr(0, 40));
    ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", value));

    DWORD type = REG_NONE;
    std::optional<std::vector<uint8_t>> raw = RawValue(L"UUID", &type);
    ASSERT_TRUE(raw);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // Stored as UTF-16 with no terminator, e.g. "1" gives 2 bytes, not 4.
    EXPECT_EQ(value.size() * sizeof(wchar_t), raw->size());

    // Starts non-empty so that a read which wrote nothing would show.
    std::string read = "stale";
    EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &read));
    EXPECT_EQ(value, read);
  }
  // Init named the folder, yet in registry mode with no existing file, no file is ever made.
  EXPECT_FALSE(base::PathExists(file_));
}

TEST_F(GlobalStorageTest, ValuesWrittenWithATerminatorReadWithoutIt) {
  // As a peer that writes through the wide functions, terminator included.
  base::win::RegKey key(HKEY_CURRENT_USER, kCompanyKey, KEY_SET_VALUE);
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"UUID", L"peer-value"));
  // An empty text written this way is just a terminator, which reads back as empty.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"Empty", L""));

  // No Init: registry reads need no folder.
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  std::string value;
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("peer-value", value);
  EXPECT_EQ(kGlobalStorageOk, storage->Get("Empty", &value));
  EXPECT_EQ("", value);
}

TEST_F(GlobalStorageTest, NamesNeverStoredReadEmptyInBothModes) {
  for (const bool copy_only : {false, true}) {
    SCOPED_TRACE(copy_only ? "file" : "registry");
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage(copy_only);
    storage->Init(folder_);
    std::string value = "stale";
    // Neither the company key nor the file exists.
    EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
    EXPECT_EQ("", value);

    // Both exist, without the name.
    ASSERT_EQ(kGlobalStorageOk, storage->Set("Other", "1"));
    value = "stale";
    EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
    EXPECT_EQ("", value);
    // A file without "GS".
    if (copy_only) {
      // Overwrites the file the Set above made; entries outside "GS" are not looked at.
      WriteFile(R"({"unrelated": 1})");
      value = "stale";
      EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
      EXPECT_EQ("", value);
    }
  }
}

TEST_F(GlobalStorageTest, AnEmptyValueDeletesTheName) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  // No company key yet: nothing to delete, and no key is made for it.
  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", ""));
  EXPECT_FALSE(CompanyKeyExists());

  ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
  ASSERT_EQ(kGlobalStorageOk, storage->Set("Other", "def"));
  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", ""));
  // Only the named value goes; the key and its other values stay.
  EXPECT_FALSE(RawValue(L"UUID"));
  EXPECT_EQ(L"def", RegistryText(L"Other"));

  std::unique_ptr<GlobalStorageWin> file_storage = MakeStorage(true);
  file_storage->Init(folder_);
  ASSERT_EQ(kGlobalStorageOk, file_storage->Set("UUID", "abc"));
  ASSERT_EQ(kGlobalStorageOk, file_storage->Set("Other", "def"));
  // In file mode an empty value removes the entry from "GS" rather than storing an empty string.
  EXPECT_EQ(kGlobalStorageOk, file_storage->Set("UUID", ""));
  base::Value::Dict expected;
  expected.Set("Other", "def");
  EXPECT_EQ(expected, FileStorage());
}

TEST_F(GlobalStorageTest, AnEmptyNameOrNoOutputIsRefused) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  std::string value = "stale";
  EXPECT_EQ(kGlobalStorageInvalidArgument, storage->Get("", &value));
  // Even a refused Get clears its output first.
  EXPECT_EQ("", value);
  // A null output is refused before any mutex or registry work.
  EXPECT_EQ(kGlobalStorageInvalidArgument, storage->Get("UUID", nullptr));
  EXPECT_EQ(kGlobalStorageInvalidArgument, storage->Set("", "value"));
  // No refused call made the company key.
  EXPECT_FALSE(CompanyKeyExists());
}

TEST_F(GlobalStorageTest, ACopyOnlyInstallationStoresOnlyInTheFile) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(true);
  storage->Init(folder_);
  EXPECT_TRUE(storage->fallback_mode());
  ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
  ASSERT_EQ(kGlobalStorageOk, storage->Set("Channel", "beta"));

  base::Value::Dict expected;
  expected.Set("UUID", "abc");
  expected.Set("Channel", "beta");
  EXPECT_EQ(expected, FileStorage());
  // A copy-only installation never opens the registry for writing, so the key is not made.
  EXPECT_FALSE(CompanyKeyExists());
  std::string value;
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("abc", value);
}

TEST_F(GlobalStorageTest, ACompanyKeyTheUserMayNotChangeSendsValuesToTheFile) {
  // The key exists with a value before its access list becomes read-only for everyone.
  base::win::RegKey(HKEY_CURRENT_USER, kCompanyKey, KEY_SET_VALUE).WriteValue(L"UUID", L"old");
  ScopedKeyAccessList read_only(HKEY_CURRENT_USER, kCompanyKey, L"D:P(A;;KR;;;WD)");
  ASSERT_TRUE(read_only.applied());

  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  storage->Init(folder_);
  // Opening with write rights is refused, which selects file mode.
  EXPECT_TRUE(storage->fallback_mode());
  ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", "new"));
  EXPECT_EQ("new", *FileStorage().FindString("UUID"));
  // The registry keeps its old value; the file value is not copied back.
  EXPECT_EQ(L"old", RegistryText(L"UUID"));
}

TEST_F(GlobalStorageTest, ARegistryThatRefusesTheWriteFails) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", "old"));
  // The mode was decided while the key could still be written.
  ScopedKeyAccessList read_only(HKEY_CURRENT_USER, kCompanyKey, L"D:P(A;;KR;;;WD)");
  ASSERT_TRUE(read_only.applied());
  // The mode stays registry, so writes and deletions fail instead of going to the file. A deletion
  // on a key it cannot open with KEY_WRITE is an error, not Ok.
  EXPECT_EQ(kGlobalStorageError, storage->Set("UUID", "new"));
  EXPECT_EQ(kGlobalStorageError, storage->Set("UUID", ""));
  EXPECT_EQ(L"old", RegistryText(L"UUID"));
}

TEST_F(GlobalStorageTest, InitCopiesTheFilesTextsIntoTheRegistryAndLaterWritesGoToBoth) {
  // Only the string entries UUID and Channel are copied; the number and the nested dictionary are
  // skipped. "other", outside "GS", must survive later writes.
  const std::string file =
      R"({"GS": {"UUID": "abc", "Count": 2, "Channel": "beta", "Nested": {"a": "b"}},)"
      R"( "other": {"kept": true}})";
  WriteFile(file);

  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  storage->Init(folder_);
  EXPECT_EQ(L"abc", RegistryText(L"UUID"));
  EXPECT_EQ(L"beta", RegistryText(L"Channel"));
  EXPECT_FALSE(RawValue(L"Count"));
  EXPECT_FALSE(RawValue(L"Nested"));
  // Migration only reads: the file stays byte for byte.
  EXPECT_EQ(file, FileContents());

  // With the file present in registry mode, this Set writes both.
  ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", "def"));
  EXPECT_EQ(L"def", RegistryText(L"UUID"));
  std::optional<base::Value::Dict> written = base::JSONReader::ReadDict(FileContents());
  ASSERT_TRUE(written);
  EXPECT_EQ("def", *written->FindStringByDottedPath("GS.UUID"));
  EXPECT_EQ(2, written->FindByDottedPath("GS.Count")->GetInt());
  EXPECT_TRUE(written->FindByDottedPath("other.kept")->GetBool());
}

TEST_F(GlobalStorageTest, InitCopiesNothingAfterARegistryWriteInFallbackModeOrWithoutAFile) {
  WriteFile(R"({"GS": {"UUID": "from-file"}})");
  {
    // A registry write of this process came first: the registry is the newer.
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
    // A successful registry write before Init makes Init copy nothing.
    ASSERT_EQ(kGlobalStorageOk, storage->Set("Other", "1"));
    storage->Init(folder_);
    EXPECT_FALSE(RawValue(L"UUID"));
  }
  {
    // File mode never copies into the registry.
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage(true);
    storage->Init(folder_);
    EXPECT_FALSE(RawValue(L"UUID"));
  }
  {
    ASSERT_TRUE(base::DeleteFile(file_));
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
    storage->Init(folder_);
    EXPECT_FALSE(RawValue(L"UUID"));
    // And a missing file is not made by later writes.
    ASSERT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
    EXPECT_FALSE(base::PathExists(file_));
  }
}

TEST_F(GlobalStorageTest, FilesThatCannotBeReadAreNeitherReadNorReplaced) {
  struct Case {
    const char* what;
    std::string contents;
    int get_result;
    std::string get_value;
    int set_result;
  };
  // 10,000 nested lists go past the reader's nesting limit, so the file fails to parse.
  const std::string too_deep = R"({"GS": )" + std::string(10000, '[') + std::string(10000, ']') + "}";
  // Files the store cannot read give Error for both calls and stay unchanged; a "GS" that is not a
  // dictionary gives Error as well.
  const Case cases[] = {
      {"not JSON", "{\"GS\": {\"UUID\": \"abc\"", kGlobalStorageError, "", kGlobalStorageError},
      {"not an object", R"([{"GS": {"UUID": "abc"}}])", kGlobalStorageError, "",
       kGlobalStorageError},
      {"nested too deep", too_deep, kGlobalStorageError, "", kGlobalStorageError},
      {"not UTF-8", "{\"GS\": {\"UUID\": \"ab\xff\"}}", kGlobalStorageError, "",
       kGlobalStorageError},
      {"GS a text", R"({"GS": "UUID"})", kGlobalStorageError, "", kGlobalStorageError},
      {"GS a list", R"({"GS": ["UUID", "abc"]})", kGlobalStorageError, "", kGlobalStorageError},
      {"GS null", R"({"GS": null})", kGlobalStorageError, "", kGlobalStorageError},
      // Readable files with odd entries: the entry reads empty, and is replaced.
      {"a number", R"({"GS": {"UUID": 5}})", kGlobalStorageOk, "", kGlobalStorageOk},
      {"a dictionary", R"({"GS": {"UUID": {"a": "b"}}})", kGlobalStorageOk, "", kGlobalStorageOk},
      {"not ASCII", "{\"GS\": {\"UUID\": \"caf\xc3\xa9\"}}", kGlobalStorageOk, "",
       kGlobalStorageOk},
      {"an empty file", "", kGlobalStorageOk, "", kGlobalStorageOk},
      {"plain", R"({"GS": {"UUID": "abc"}})", kGlobalStorageOk, "abc", kGlobalStorageOk},
  };
  // Each case rewrites the same file and uses a new storage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.contents);
    // Copy-only, so Get and Set go to the file alone.
    std::unique_ptr<GlobalStorageWin> storage = MakeStorage(true);
    storage->Init(folder_);

    std::string value = "stale";
    EXPECT_EQ(c.get_result, storage->Get("UUID", &value));
    EXPECT_EQ(c.get_value, value);
    EXPECT_EQ(c.set_result, storage->Set("UUID", "new"));
    if (c.set_result == kGlobalStorageOk) {
      EXPECT_EQ("new", *FileStorage().FindString("UUID"));
    } else {
      // A refused write leaves the file's bytes untouched.
      EXPECT_EQ(c.contents, FileContents());
    }
  }
}

TEST_F(GlobalStorageTest, AFileHeldByAnotherWriterIsNotRead) {
  WriteFile(R"({"GS": {"UUID": "abc"}})");
  // Share mode 0 makes every other open of the file fail while this handle lives.
  base::win::ScopedHandle held(::CreateFileW(file_.value().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  ASSERT_TRUE(held.is_valid());
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(true);
  storage->Init(folder_);
  std::string value;
  // An unreadable file is an error, not an empty value.
  EXPECT_EQ(kGlobalStorageError, storage->Get("UUID", &value));
  EXPECT_EQ(kGlobalStorageError, storage->Set("UUID", "new"));
  held.Close();
  EXPECT_EQ(R"({"GS": {"UUID": "abc"}})", FileContents());
  // Each operation opens the file anew, so the same storage reads it once the handle is closed.
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("abc", value);
}

TEST_F(GlobalStorageTest, ALargeFileIsReadAndWrittenWhole) {
  // Several megabytes: far beyond any read buffer, every entry must survive a write.
  base::Value::Dict entries;
  // 20,000 entries of 200 characters, about 4 MB, with UUID added last.
  for (int i = 0; i < 20000; ++i)
    entries.Set("name" + std::to_string(i), std::string(200, static_cast<char>('a' + i % 26)));
  entries.Set("UUID", "at-the-end");
  // The same entries written as JSON text, in the order added.
  std::string json = R"({"GS": {)";
  for (int i = 0; i < 20000; ++i) {
    json += "\"name" + std::to_string(i) + "\": \"" +
            std::string(200, static_cast<char>('a' + i % 26)) + "\", ";
  }
  json += R"("UUID": "at-the-end"}})";
  WriteFile(json);

  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(true);
  storage->Init(folder_);
  std::string value;
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("at-the-end", value);
  ASSERT_EQ(kGlobalStorageOk, storage->Set("Added", "yes"));
  entries.Set("Added", "yes");
  // Every existing entry survives the rewrite beside the new one.
  EXPECT_EQ(entries, FileStorage());
}

TEST_F(GlobalStorageTest, WithoutAWritableFolderTheFileFailsAndNothingLandsElsewhere) {
  // The file lives only in the folder Init names; without one nothing may be written into the
  // current folder instead.
  base::ScopedTempDir current;
  ASSERT_TRUE(current.CreateUniqueTempDir());
  base::FilePath previous;
  ASSERT_TRUE(base::GetCurrentDirectory(&previous));
  // An empty current folder makes any file created from an empty path visible.
  ASSERT_TRUE(base::SetCurrentDirectory(current.GetPath()));
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(true);
  std::string value;
  // Without Init, fallback_file_ is empty and both operations fail in the file.
  EXPECT_EQ(kGlobalStorageError, storage->Set("UUID", "abc"));
  EXPECT_EQ(kGlobalStorageError, storage->Get("UUID", &value));
  EXPECT_FALSE(base::PathExists(current.GetPath().Append(kFileName)));
  ASSERT_TRUE(base::SetCurrentDirectory(previous));

  // A folder that does not exist: the write cannot land, and says so.
  storage->Init(folder_.Append(L"missing"));
  // The store does not make the missing folder, so reading back finds no file and the write fails.
  EXPECT_EQ(kGlobalStorageError, storage->Set("UUID", "abc"));
  EXPECT_FALSE(base::PathExists(folder_.Append(L"missing")));
}

TEST_F(GlobalStorageTest, AStorageHeldByAnotherProcessIsBusyAndUntouched) {
  WriteFile(R"({"GS": {"UUID": "abc"}})");
  base::win::RegKey(HKEY_CURRENT_USER, kCompanyKey, KEY_SET_VALUE).WriteValue(L"UUID", L"abc");
  std::unique_ptr<GlobalStorageWin> registry_storage = MakeStorage(false);
  registry_storage->Init(folder_);
  std::unique_ptr<GlobalStorageWin> file_storage = MakeStorage(true);
  // Both storages contend with the helper for the one named mutex.
  file_storage->Init(folder_);
  // Taken and let go here first: the other process can take it only if it was let go.
  std::string value;
  ASSERT_EQ(kGlobalStorageOk, registry_storage->Get("UUID", &value));

  MutexHolder holder(MutexHolder::Mode::kHoldUntilReleased);
  // From here the helper owns the mutex until released.
  ASSERT_TRUE(holder.WaitUntilHeld());
  for (GlobalStorageWin* storage : {registry_storage.get(), file_storage.get()}) {
    value = "stale";
    EXPECT_EQ(kGlobalStorageBusy, storage->Get("UUID", &value));
    // A busy Get still clears its output.
    EXPECT_EQ("", value);
    EXPECT_EQ(kGlobalStorageBusy, storage->Set("UUID", "new"));
    // Deletions are refused the same way.
    EXPECT_EQ(kGlobalStorageBusy, storage->Set("UUID", ""));
  }
  EXPECT_EQ(L"abc", RegistryText(L"UUID"));
  EXPECT_EQ(R"({"GS": {"UUID": "abc"}})", FileContents());
  // Exit code 0 means the helper saw the release and let the mutex go.
  ASSERT_EQ(0, holder.ReleaseAndWait());

  // Registry mode with the file present: the Set updates both again.
  EXPECT_EQ(kGlobalStorageOk, registry_storage->Set("UUID", "new"));
  EXPECT_EQ(L"new", RegistryText(L"UUID"));
  EXPECT_EQ("new", *FileStorage().FindString("UUID"));
}

TEST_F(GlobalStorageTest, AMutexAbandonedByAProcessThatEndedIsTakenOver) {
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  // This process keeps the mutex in existence across the other's end.
  std::string value;
  ASSERT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  MutexHolder holder(MutexHolder::Mode::kAbandon);
  ASSERT_TRUE(holder.WaitUntilHeld());
  // In kAbandon mode the helper ends without releasing, so ReleaseAndWait only waits for its exit;
  // its 0 says the mutex was taken.
  ASSERT_EQ(0, holder.ReleaseAndWait());

  // The next wait gets WAIT_ABANDONED, which TakeMutex treats as taken.
  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("abc", value);
}

TEST_F(GlobalStorageTest, AMutexOpenOnlyForWaitingStillServes) {
  // Made by another user, who grants waiting only.
  PSECURITY_DESCRIPTOR raw = nullptr;
  // Everyone gets waiting rights only, so the storage's CreateMutexW is refused and TakeMutex
  // opens the mutex with SYNCHRONIZE alone.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1, &raw, nullptr));
  std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
  base::win::ScopedHandle mutex(::CreateMutexW(&attributes, FALSE, kMutexName));
  ASSERT_TRUE(mutex.is_valid());
  // The name was free, so this descriptor is the one in force.
  ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError());

  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  // Set and Get succeed on the handle opened with SYNCHRONIZE only.
  EXPECT_EQ(kGlobalStorageOk, storage->Set("UUID", "abc"));
  std::string value;
  EXPECT_EQ(kGlobalStorageOk, storage->Get("UUID", &value));
  EXPECT_EQ("abc", value);
  MutexHolder holder(MutexHolder::Mode::kHoldUntilReleased);
  // The helper can still take the mutex, so the storage released it after each operation.
  EXPECT_TRUE(holder.WaitUntilHeld());
}

TEST_F(GlobalStorageTest, AMutexNameTakenByAnotherKindOfObjectFails) {
  // An event holding the mutex's name makes CreateMutexW fail without access denied, so no
  // OpenMutexW retry happens and TakeMutex reports Error.
  base::win::ScopedHandle squatter(::CreateEventW(nullptr, TRUE, FALSE, kMutexName));
  ASSERT_TRUE(squatter.is_valid());
  std::unique_ptr<GlobalStorageWin> storage = MakeStorage(false);
  std::string value = "stale";
  EXPECT_EQ(kGlobalStorageError, storage->Get("UUID", &value));
  EXPECT_EQ("", value);
  EXPECT_EQ(kGlobalStorageError, storage->Set("UUID", "abc"));
  // Without the mutex, no registry work happens.
  EXPECT_FALSE(CompanyKeyExists());
}

TEST_F(GlobalStorageTest, TheProcessHasOneStorageForTheRunningProgram) {
  GlobalStorageWin* storage = GetGlobalStorage();
  // Both calls return the address of the same function-local static.
  EXPECT_EQ(storage, GetGlobalStorage());
  // The test program is no copy-only installation, and the registry can be written.
  EXPECT_FALSE(storage->fallback_mode());
}

}  // namespace
