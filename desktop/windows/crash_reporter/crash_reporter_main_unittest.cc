#include "desktop/windows/crash_reporter/crash_reporter_main.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_environment.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// The folder that the reader below presents as a link (a junction on Windows). A link that the
// system under test can make does not show as one through a handle there, so the link is injected.
BY_HANDLE_FILE_INFORMATION g_linked_folder = {};

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool ReadAttributesWithLink(HANDLE handle, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  *attributes = info.dwFileAttributes;
  if (SameFile(info, g_linked_folder)) *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

bool Identify(const base::FilePath& folder, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE handle =
      ::CreateFileW(folder.value().c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool read = ::GetFileInformationByHandle(handle, info) != 0;
  ::CloseHandle(handle);
  return read;
}

class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH * 2];
    const DWORD length = ::GetEnvironmentVariableW(name, old, MAX_PATH * 2);
    had_ = length > 0 && length < MAX_PATH * 2;
    if (had_) old_.assign(old, length);
    ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

std::string Read(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

// The names in |folder|.
std::vector<std::wstring> Names(const base::FilePath& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW(folder.Append(L"*").value().c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return names;
}

// The reporter writes its log and its crash files below the user's profile folder, where the user
// can change every folder: a link on any of them, not only on the last one, makes it refuse that
// place, so that nothing is deleted or created through the link.
TEST(CrashReporterFoldersTest, LinkOnAnyFolderBelowTheProfileIsRefused) {
  base::ScopedTempDir root;
  ASSERT_TRUE(root.CreateUniqueTempDir());
  const base::FilePath profile = root.GetPath().Append(L"profile");
  const base::FilePath app_data = profile.Append(L"AppData");
  const base::FilePath temp = app_data.Append(L"Temp");
  const base::FilePath logs = profile.Append(L"logs");
  const base::FilePath crash_logs = logs.Append(L"crash");
  ASSERT_TRUE(base::CreateDirectory(temp));
  ASSERT_TRUE(base::CreateDirectory(crash_logs));
  const base::FilePath log_file =
      temp.Append(base::ToLowerASCII(base::UTF8ToWide(BrandingConfig::GetProductName())) +
                  L"_crashreporter.log");

  const struct {
    const char* name;
    base::FilePath linked;         // empty: no link
    base::FilePath crash_log_dir;  // the crash-log-dir variable, empty: not set
    bool starts;
  } kCases[] = {
      {"no link", {}, {}, true},
      {"link on the temporary folder", temp, {}, false},
      {"link on the folder above the temporary folder", app_data, {}, false},
      {"no link, crash-log-dir folder", {}, crash_logs, true},
      {"link above the crash-log-dir folder", logs, crash_logs, false},
      {"link above the crash-log-dir folder, spelled \\\\?\\", logs,
       base::FilePath(L"\\\\?\\" + crash_logs.value()), false},
      {"link above the crash-log-dir folder, spelled \\\\.\\", logs,
       base::FilePath(L"\\\\.\\" + crash_logs.value()), false},
      {"no link, crash-log-dir folder spelled \\\\?\\", {},
       base::FilePath(L"\\\\?\\" + crash_logs.value()), true},
      {"link above the profile folder is not the user's", root.GetPath(), {}, true},
  };
  // The reporter reads its switches ("user-data-dir"); this program has none of them.
  const bool had_command_line = base::CommandLine::InitializedForCurrentProcess();
  if (!had_command_line) base::CommandLine::Init(0, nullptr);
  const logging::LogMessageHandlerFunction test_handler = logging::GetLogMessageHandler();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::WriteFile(log_file, "earlier run"));
    g_linked_folder = {};
    if (!c.linked.empty()) {
      ASSERT_TRUE(Identify(c.linked, &g_linked_folder));
    }
    ScopedVariable tmp(L"TMP", temp.value());
    ScopedVariable temp_variable(L"TEMP", temp.value());
    ScopedVariable crash_log_dir(kCrashLogDirVar, c.crash_log_dir.value());
    ASSERT_TRUE(base::PathService::Override(base::DIR_HOME, profile));
    SetFolderAttributesReaderForTesting(&ReadAttributesWithLink);
    logging::internal::SetHandleAttributesReaderForTesting(&ReadAttributesWithLink);

    InitReporterLogging();
    const std::wstring log_path = logging::GetLogFileFullPath();
    const bool set_up = SetupCrashDirectories();
    const base::FilePath crash_folder = GetCrashDirectories().crash_folder;

    logging::CloseLogFile();
    logging::SetLogMessageHandler(test_handler);
    logging::internal::SetHandleAttributesReaderForTesting(nullptr);
    SetFolderAttributesReaderForTesting(nullptr);
    base::PathService::RemoveOverride(base::DIR_HOME);

    EXPECT_EQ(c.starts, set_up);
    if (c.starts) {
      EXPECT_EQ(c.crash_log_dir.empty() ? temp : c.crash_log_dir, crash_folder);
    }
    if (c.linked.empty() || c.linked == root.GetPath()) {
      // The earlier log is replaced by this run's.
      EXPECT_EQ(log_file.value(), log_path);
      EXPECT_EQ("", Read(log_file));
    } else if (c.crash_log_dir.empty()) {
      // Messages go to the system's debug log; the earlier log is neither deleted nor replaced.
      EXPECT_EQ(L"", log_path);
      EXPECT_EQ("earlier run", Read(log_file));
      EXPECT_EQ(std::vector<std::wstring>{log_file.BaseName().value()}, Names(temp));
    }
    base::DeleteFile(log_file);
  }
  if (!had_command_line) base::CommandLine::Reset();
}

}  // namespace
}  // namespace crash_reporter
