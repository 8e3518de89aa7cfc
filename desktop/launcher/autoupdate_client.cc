/*
 * Installs a newly downloaded autoupdate client into the browser folder, and runs the scheduled
 * autoupdate client. CheckNewAutoupdater looks for a files_list in the client work folder under
 * temp. When a copy needs elevation, InstallNewAutoupdater asks the user and relaunches the
 * launcher elevated with a switch naming that folder; otherwise it copies the files in this
 * process. The copy works only through a held handle to the client folder: it rejects links,
 * checks every listed name, installs the signed client first, then the version file, then the
 * other files, and finally deletes the folder by handle. RunScheduledAutoupdate picks a download
 * folder, runs the client and waits for it, then resets the scheduled task's interval and disables
 * the task once its stored error count passes the limit.
 */
#include "desktop/launcher/autoupdate_client.h"

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "desktop/launcher/launcher_switches.h"
#include "desktop/launcher/launcher_system.h"
#include "desktop/launcher/ready_update.h"
#include "desktop/launcher/update_paths.h"
#include "desktop/launcher/version_probe.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/temp_installer_folder.h"

namespace {

// The task is disabled only when the stored count is above this value, so a count of 16 disables
// it and 15 does not.
constexpr int kMaxAutoupdateTaskErrors = 15;
constexpr int64_t kSecondsPerDay = 86400;
// A client's list of files is short.
constexpr DWORD kMaxFilesListSize = 64 * 1024;
// Appended to the target name to make the staged copy, so "client.exe" is written first as
// "client.exe.new".
constexpr wchar_t kCopySuffix[] = L".new";

using base::win::ScopedHandle;

// A failed query also counts as not plain, so a file whose attributes cannot be read is refused.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(file, &info) &&
         !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Strips the "\\?\" prefix, and turns "\\?\UNC\" into "\\", so the result compares with an
// ordinary path: "\\?\C:\Temp\x" gives "C:\Temp\x". Returns empty when the call fails or the path
// does not fit in 4096 characters.
std::wstring FinalPathOf(HANDLE handle) {
  wchar_t path[4096];
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path, 4096, 0);
  if (length == 0 || length >= 4096)
    return std::wstring();
  std::wstring result(path, length);
  if (result.rfind(L"\\\\?\\UNC\\", 0) == 0)
    return L"\\\\" + result.substr(8);
  if (result.rfind(L"\\\\?\\", 0) == 0)
    return result.substr(4);
  return result;
}

// Expands 8.3 short components so that a temp path given in short form can still equal the final
// path. On failure, or when the result is too long, the path is returned as given.
std::wstring LongPathOf(const base::FilePath& path) {
  wchar_t long_path[4096];
  const DWORD length = ::GetLongPathNameW(path.value().c_str(), long_path, 4096);
  if (length == 0 || length >= 4096)
    return path.value();
  return std::wstring(long_path, length);
}

// The client folder opened so that it cannot be renamed or removed while it is read, and only when
// it is a plain folder reached without any link: an elevated copy must not read where a link a
// user planted leads.
ScopedHandle OpenClientFolder(const base::FilePath& folder) {
  // DELETE access lets this same handle mark the folder for deletion later. Leaving out
  // FILE_SHARE_DELETE stops others from renaming or removing it while it is held.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and backup semantics
  // are needed to open a folder at all.
  ScopedHandle handle(::CreateFileW(
      folder.value().c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.is_valid()) {
    PLOG(ERROR) << "Cannot open the client folder " << folder.value();
    return ScopedHandle();
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Catches a link or a file at the last component only.
  if (!::GetFileInformationByHandle(handle.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    LOG(ERROR) << "The client folder is not a plain folder: " << folder.value();
    return ScopedHandle();
  }
  // Comparing the final path with the requested one, ignoring case, catches a junction or symlink
  // in any parent component, which the attribute check cannot see.
  const std::wstring final_path =
      base::FilePath(FinalPathOf(handle.get())).StripTrailingSeparators().value();
  const std::wstring expected =
      base::FilePath(LongPathOf(folder)).StripTrailingSeparators().value();
  if (final_path.empty() || ::CompareStringOrdinal(final_path.c_str(), -1, expected.c_str(), -1,
                                                   TRUE) != CSTR_EQUAL) {
    LOG(ERROR) << "The client folder " << folder.value() << " leads to " << final_path;
    return ScopedHandle();
  }
  return handle;
}

// |name| of the held folder, opened for reading when it is a plain file (a link is never followed).
ScopedHandle OpenFileOfFolder(HANDLE folder, const std::wstring& name) {
  // The name is opened relative to the folder handle, so it cannot resolve anywhere else.
  // Disposition 1 opens only an existing file, and a negative status is treated as failure.
  HANDLE file = nullptr;
  const LONG status = base::win::OpenFileInFolder(folder, name, GENERIC_READ | SYNCHRONIZE,
                                                  FILE_SHARE_READ, 1 /* FILE_OPEN */, &file);
  if (status < 0)
    return ScopedHandle();
  ScopedHandle handle(file);
  // A link or subfolder under the name is refused, and its handle closes when the function
  // returns.
  if (!IsPlainFile(handle.get()))
    return ScopedHandle();
  return handle;
}

// Reads the whole file in one ReadFile call and fails on a short read or when the size exceeds
// max_size. The size bound also keeps the DWORD cast exact. An empty file succeeds without
// ReadFile being called.
bool ReadAll(HANDLE file, DWORD max_size, std::string* contents) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart > max_size)
    return false;
  contents->resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  return contents->empty() ||
         (::ReadFile(file, contents->data(), static_cast<DWORD>(contents->size()), &read, nullptr) &&
          read == contents->size());
}

// Copies the open |source| to |target| through a new file beside it; a program, and whatever
// |must_be_signed|, must be signed by the expected signer before it takes the target's name.
bool CopyHeldFile(HANDLE source, const base::FilePath& target, bool must_be_signed) {
  const base::FilePath staged(target.value() + kCopySuffix);
  ::DeleteFileW(staged.value().c_str());
  bool is_program = false;
  {
    // CREATE_NEW fails if the staged file survived the delete above, and sharing 0 keeps anyone
    // else from opening it while it is written.
    ScopedHandle out(::CreateFileW(staged.value().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.is_valid()) {
      PLOG(ERROR) << "Cannot create " << staged.value();
      return false;
    }
    char buffer[64 * 1024];
    bool first = true;
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(source, buffer, sizeof(buffer), &read, nullptr)) {
        PLOG(ERROR) << "Cannot read the file for " << target.value();
        out.Close();
        ::DeleteFileW(staged.value().c_str());
        return false;
      }
      if (read == 0)
        break;
      // Only the first chunk decides. A file that starts with "MZ" is verified even when
      // must_be_signed is false, and a first read shorter than 2 bytes never counts as a program.
      if (first)
        is_program = read >= 2 && buffer[0] == 'M' && buffer[1] == 'Z';
      first = false;
      DWORD written = 0;
      if (!::WriteFile(out.get(), buffer, read, &written, nullptr) || written != read) {
        PLOG(ERROR) << "Cannot write " << staged.value();
        out.Close();
        ::DeleteFileW(staged.value().c_str());
        return false;
      }
    }
  }
  // The staged file is closed at the end of the scope above, and the check runs on that copy, so
  // exactly the bytes that were verified are the ones renamed into place.
  if (is_program || must_be_signed) {
    std::string log;
    if (!VerifyAuthenticodeSignature(staged, &log)) {
      LOG(ERROR) << "Not installed, the signature does not match: " << target.value() << ": "
                 << log;
      ::DeleteFileW(staged.value().c_str());
      return false;
    }
  }
  // The target is swapped in by a single rename. On failure the staged copy is removed and the old
  // target stays.
  if (!::MoveFileExW(staged.value().c_str(), target.value().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    PLOG(ERROR) << "Cannot replace " << target.value();
    ::DeleteFileW(staged.value().c_str());
    return false;
  }
  return true;
}

// Marks the object open as |handle| for deletion when its last handle closes.
bool MarkForDeletion(HANDLE handle) {
  // The object is deleted only once its last handle closes. For a folder this succeeds only while
  // the folder is empty.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof(disposition));
}

// The names of the files (not folders) directly in the held folder, links included as themselves.
std::vector<std::wstring> FileNamesInFolder(HANDLE folder) {
  std::vector<std::wstring> names;
  alignas(8) unsigned char buffer[16 * 1024];
  // The restart class starts the listing from the beginning, and each later call continues it. The
  // loop ends when a call fails, which includes running out of entries.
  FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(folder, query, buffer, sizeof(buffer))) {
    query = FileIdBothDirectoryInfo;
    for (size_t offset = 0;;) {
      // Entries are packed into the buffer, each reached through NextEntryOffset; 0 marks the last
      // entry in this batch.
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      // A folder that is a reparse point is kept as a name, so it is later deleted as the link
      // itself. "." and ".." are folders and are skipped.
      const bool is_folder = (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             !(entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (!is_folder)
        names.emplace_back(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (entry->NextEntryOffset == 0)
        break;
      offset += entry->NextEntryOffset;
    }
  }
  return names;
}

// Deletes the files of the held folder, then the folder itself when nothing else is left in it. By
// handle only: an elevated process deletes nothing that a path swapped in the meantime leads to,
// and a link inside goes as itself.
void DeleteClientFolder(HANDLE folder, const base::FilePath& path) {
  // A file that cannot be opened with DELETE is left in place, and the folder then stays too,
  // because it is not empty. Plain subfolders are never listed, so they also keep the folder
  // alive.
  for (const std::wstring& name : FileNamesInFolder(folder)) {
    HANDLE file = nullptr;
    if (base::win::OpenFileInFolder(folder, name, DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    1 /* FILE_OPEN */, &file) >= 0) {
      // Closing this handle at the end of each pass is what actually deletes the marked file.
      ScopedHandle held(file);
      if (!MarkForDeletion(held.get()))
        PLOG(WARNING) << "Cannot delete " << name << " of " << path.value();
    }
  }
  // The folder goes when the caller's handle to it closes, which happens after this function
  // returns.
  if (!MarkForDeletion(folder))
    PLOG(WARNING) << "Cannot remove " << path.value();
}

bool CopyFromFolder(HANDLE folder, const std::wstring& name, const base::FilePath& browser_folder,
                    bool must_be_signed) {
  // The source is held with read sharing only, so nobody can open it for writing between this open
  // and the end of the copy.
  ScopedHandle source = OpenFileOfFolder(folder, name);
  if (!source.is_valid()) {
    LOG(ERROR) << "The client folder has no plain file " << name;
    return false;
  }
  return CopyHeldFile(source.get(), browser_folder.Append(name), must_be_signed);
}

void CopyNewAutoupdater(const base::FilePath& browser_folder, const base::FilePath& client_folder) {
  std::vector<std::wstring> names;
  ScopedHandle folder = OpenClientFolder(client_folder);
  if (!folder.is_valid())
    return;
  const std::wstring client = GetAutoupdateClientName();
  const std::wstring version = GetAutoupdateVersionFileName();
  {
    // The list is read inside the held folder and is capped at kMaxFilesListSize bytes.
    ScopedHandle list = OpenFileOfFolder(folder.get(), kFilesList);
    std::string text;
    if (!list.is_valid() || !ReadAll(list.get(), kMaxFilesListSize, &text)) {
      LOG(ERROR) << "The new autoupdate client has no readable files_list in "
                 << client_folder.value();
      return;
    }
    names = ParseFilesList(base::UTF8ToWide(text));
    if (names.empty()) {
      LOG(ERROR) << "The files_list of the new autoupdate client lists nothing";
      return;
    }
    // Every name is checked before anything is copied, so a single bad name installs nothing.
    for (const std::wstring& name : names) {
      if (!IsPlainFileName(name)) {
        LOG(ERROR) << "The files_list of the new autoupdate client names \"" << name
                   << "\", which is no plain file name: nothing is installed";
        return;
      }
    }
    // The client is checked whatever it holds: Windows finds other ways to run a file named
    // ".exe" that is not a Windows program.
    if (!CopyFromFolder(folder.get(), client, browser_folder, true)) {
      // Returning here skips the folder deletion, so files_list remains and CheckNewAutoupdater
      // finds it again on the next run.
      LOG(ERROR) << "The new autoupdate client was not installed; it is tried again later";
      return;
    }
    // The result is ignored: only a failure to copy the client stops the install.
    CopyFromFolder(folder.get(), version, browser_folder, false);
    for (const std::wstring& name : names) {
      // The client and version file are already copied, so they are skipped here, ignoring case.
      if (::CompareStringOrdinal(name.c_str(), -1, client.c_str(), -1, TRUE) == CSTR_EQUAL ||
          ::CompareStringOrdinal(name.c_str(), -1, version.c_str(), -1, TRUE) == CSTR_EQUAL) {
        continue;
      }
      CopyFromFolder(folder.get(), name, browser_folder, false);
    }
  }
  // Reached only after the client is in place. The folder is deleted even when some other files
  // failed to copy.
  DeleteClientFolder(folder.get(), client_folder);
}

}  // namespace

// Rounds down to whole days with a minimum of 1: 129600 s (1.5 days) gives 1, 43200 s gives 0 and
// so 1, a negative value gives 1. Values above INT32_MAX are clamped.
int CheckFrequencyToDays(int64_t seconds) {
  const int64_t days = seconds / kSecondsPerDay;
  if (days <= 0)
    return 1;
  return days > INT32_MAX ? INT32_MAX : static_cast<int>(days);
}

void CheckNewAutoupdater(const base::FilePath& program_folder, const base::FilePath& browser_folder,
                         bool all_users) {
  base::FilePath temp;
  if (!base::PathService::Get(base::DIR_TEMP, &temp))
    return;
  // The work folder depends on both the temp folder and the program folder.
  const base::FilePath client_folder =
      GetInstallWorkFolder(temp, program_folder).Append(kUpdateClientFolder);
  // Only the existence of files_list is checked here. The install itself reopens everything by
  // handle and repeats its own checks.
  if (base::PathExists(client_folder.Append(kFilesList)))
    InstallNewAutoupdater(program_folder, browser_folder, all_users, client_folder);
}

void InstallNewAutoupdater(const base::FilePath& program_folder,
                           const base::FilePath& browser_folder, bool all_users,
                           const base::FilePath& client_folder) {
  // In this branch this process copies nothing. The elevated launcher receives the client folder
  // through kNewAutoupdater.
  if (NeedsElevationFor(all_users, program_folder)) {
    if (!GetLauncherSystem().ask_to_install_update(true)) {
      LOG(INFO) << "The user postponed the new autoupdate client";
      return;
    }
    base::FilePath launcher;
    if (!base::PathService::Get(base::FILE_EXE, &launcher))
      return;
    base::CommandLine command_line(launcher);
    command_line.AppendSwitchPath(launcher_switches::kNewAutoupdater, client_folder);
    GetLauncherSystem().launch_elevated(command_line);
    return;
  }
  CopyNewAutoupdater(browser_folder, client_folder);
}

void BuildAutoupdateCommandLine(const base::FilePath& browser_folder,
                                const base::FilePath& program_folder,
                                const base::FilePath& download_folder, const std::string& language,
                                const std::string& server_url, bool use_courgette,
                                base::CommandLine* command_line) {
  namespace s = launcher_switches;
  // The launcher's own command line decides the component mode and any request type that is passed
  // on.
  const base::CommandLine& own = *base::CommandLine::ForCurrentProcess();
  const ComponentMode component = GetComponentMode(own);
  command_line->AppendSwitchASCII(s::kClientHost, server_url);
  // In component mode the version comes from querying the component installer, and no pipe id is
  // passed. Otherwise the product's own version and the pipe id for the program folder are used.
  if (component.enabled) {
    const std::string version =
        QueryProgram(GetComponentInstallerPath(component.path, component.name),
                     s::kInstallerVersion);
    command_line->AppendSwitchASCII(s::kClientVersion, version);
  } else {
    command_line->AppendSwitchASCII(s::kClientPipeId, GetAutoupdatePipeId(program_folder));
    command_line->AppendSwitchASCII(s::kClientVersion, ProductInfo::GetVersion());
  }
  command_line->AppendSwitchASCII(s::kClientLanguage, language);
  if (component.enabled)
    command_line->AppendSwitchNative(s::kClientProductType, component.name);
  else
    command_line->AppendSwitchASCII(s::kClientProductType, GetProductTypeName());
  // Defaults to "automatic" unless the launcher itself was given a request type.
  const std::wstring request_type = own.HasSwitch(s::kAutoupdateRequestType)
                                        ? own.GetSwitchValueNative(s::kAutoupdateRequestType)
                                        : std::wstring(L"automatic");
  command_line->AppendSwitchNative(s::kClientRequestType, request_type);
  command_line->AppendSwitchPath(s::kClientDownloadDir, download_folder);
  if (component.enabled) {
    command_line->AppendSwitchPath(s::kClientInstallDir, component.path);
    command_line->AppendSwitch(s::kClientProductIsComponent);
  } else {
    command_line->AppendSwitchPath(s::kClientBrowserDir, browser_folder);
    command_line->AppendSwitchPath(s::kClientInstallDir, program_folder);
  }
  // The download folder serves both as the download dir and as the profile.
  command_line->AppendSwitchPath(s::kClientProfile, download_folder);
  command_line->AppendSwitch(s::kClientNoMetrics);
  command_line->AppendSwitch(s::kClientScheduledTask);
  if (!use_courgette)
    command_line->AppendSwitch(s::kClientNoCourgette);
}

// A missing store, a missing key or a non-integer value all count as zero errors.
bool HasTooManyAutoupdateTaskErrors(const base::FilePath& install_folder) {
  scoped_refptr<JsonPrefStore> store = PrefStoreService::GetInstance()->OpenPrefStore(
      install_folder.Append(L"installer_prefs.json"));
  const base::Value* value = nullptr;
  int errors = 0;
  if (store && store->GetValue("au_task_error_count", &value) && value->is_int())
    errors = value->GetInt();
  return errors > kMaxAutoupdateTaskErrors;
}

void RunScheduledAutoupdate(const base::FilePath& program_folder,
                            const base::FilePath& browser_folder) {
  const ComponentMode component = GetComponentMode(*base::CommandLine::ForCurrentProcess());
  InstallInfo* own_info = GetInstallInfo();
  std::unique_ptr<InstallInfo> component_info;
  if (component.enabled)
    component_info = std::make_unique<FolderInstallInfo>(component.path);
  // Server and task settings come from the component's folder in component mode, while language
  // and temp_folder always come from the launcher's own install info.
  InstallInfo* serving = component_info ? component_info.get() : own_info;

  base::FilePath download_folder;
  std::wstring temp_folder;
  // Never a folder relative to wherever the task happens to run.
  if (own_info->GetWStringPref("temp_folder", &temp_folder) &&
      base::FilePath(temp_folder).IsAbsolute()) {
    download_folder = base::FilePath(temp_folder);
  } else if (!installer::ChooseTempInstallerFolder(
                 base::UTF8ToWide(BrandingConfig::GetFileNameBase()) + L" autoupdate",
                 browser_folder.Append(kInstallerName), &download_folder)) {
    // The fallback folder is named after the branding file-name base plus " autoupdate".
    LOG(ERROR) << "No usable folder for the autoupdate client's downloads";
    return;
  }
  // The work folder under the download folder is cleaned before the client runs, and a failure
  // skips the run entirely.
  if (!CleanInstallingFolder(GetInstallWorkFolder(download_folder, program_folder)))
    return;

  std::string language;
  own_info->GetStringPref("language", &language);
  std::string server_url;
  serving->GetStringPref("update.server_url", &server_url);
  bool use_courgette = true;
  serving->GetBoolPref("update.use_courgette", &use_courgette);
  base::CommandLine command_line(browser_folder.Append(GetAutoupdateClientName()));
  BuildAutoupdateCommandLine(browser_folder, program_folder, download_folder, language, server_url,
                             use_courgette, &command_line);
  base::LaunchOptions options;
  // Blocks until the client exits. Its exit code is not examined, only whether it could be
  // started.
  options.wait = true;
  base::Process client = base::LaunchProcess(command_line, options);
  if (!client.IsValid()) {
    LOG(ERROR) << "Failed running the autoupdate client";
    return;
  }
  client.Close();

  // COM is needed by the task scheduler. CoUninitialize runs only after a successful init, and
  // S_FALSE counts as success, so the calls stay balanced.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::wstring task_name;
  serving->GetAutoupdateTaskName(&task_name);
  int64_t frequency = 0;
  // The interval is changed only when the pref exists, for example 172800 s becomes every 2 days.
  if (serving->GetInt64Pref("update.main_application.check_frequency", &frequency)) {
    std::unique_ptr<TaskScheduler> scheduler = CreateTaskScheduler();
    if (scheduler->Init())
      scheduler->SetDailyInterval(task_name, CheckFrequencyToDays(frequency));
  }
  // The error count is read after the client has run, from the serving install folder's
  // installer_prefs.json.
  if (HasTooManyAutoupdateTaskErrors(serving->GetInstallFolder())) {
    LOG(WARNING) << "The autoupdate task failed too often and is disabled";
    std::unique_ptr<TaskScheduler> scheduler = CreateTaskScheduler();
    if (scheduler->Init())
      scheduler->SetTaskEnabled(task_name, false);
  }
  if (SUCCEEDED(com))
    ::CoUninitialize();
}
