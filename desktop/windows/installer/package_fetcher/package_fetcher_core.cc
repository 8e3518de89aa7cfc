#include "desktop/windows/installer/package_fetcher/package_fetcher_core.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/sequenced_task_runner.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"
#include "desktop/windows/installer/package_fetcher/download_recorders.h"
#include "desktop/windows/installer/package_fetcher/downloaded_version_check.h"
#include "desktop/windows/installer/package_fetcher/lzma_util.h"
#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_ui_proxy.h"
#include "desktop/windows/installer/package_fetcher/payload_reader.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"
#include "desktop/windows/installer/package_fetcher/wininet.h"
#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"
#include "desktop/windows/installer/service/system_utils.h"

namespace {

constexpr wchar_t kServerTrackingDataFile[] = L"server_tracking_data";
constexpr wchar_t kInstallerPrefsIncludeFile[] = L"installer_prefs_include.json";
constexpr wchar_t kFilesListFile[] = L"files_list";
constexpr char kWelcomeUrlPref[] = "welcome-url";
// The partner-content attempts of one additional file after the first.
constexpr int kMaxAdditionalFileRetries = 3;

// Names of the package's own programs and lists. An additional file's name comes from the package
// server's reply: under one of these names it would stand in for a checked program of the package.
constexpr const wchar_t* kPackageOwnNames[] = {
    L"installer.exe",        L"palvert.dll",          L"launcher.exe",           L"files_list",
    L"root_files_list",      L"installer_helper.exe", L"installer_helper_64.exe"};

bool IsPackageOwnName(const std::wstring& name) {
  if (base::EqualsCaseInsensitiveASCII(name, base::UTF8ToWide(GetBrowserExeName())))
    return true;
  for (const wchar_t* own : kPackageOwnNames) {
    if (base::EqualsCaseInsensitiveASCII(name, own))
      return true;
  }
  return false;
}

// Moves the file open as |file| (with delete access) to |to| unless something is there already: an
// additional file never replaces what the package (or an earlier additional file) put in place.
// The move goes through the handle, so the file moved is the one that was checked, whatever has
// happened to names since. |to| is on the file's volume (the claimed folders are siblings).
bool MoveHeldFile(HANDLE file, const base::FilePath& to) {
  const std::wstring& target = to.value();
  const size_t name_offset = offsetof(FILE_RENAME_INFO, FileName);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + name_offset, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

bool IsSameFile(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return ::GetFileInformationByHandle(first, &a) && ::GetFileInformationByHandle(second, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Turns |held| (read and delete access, shared with readers only) into a handle with read access
// only, still shared with readers only, so that programs that open |path| to read it (the signer
// check) or to start it can, while nobody can change, rename or delete it. Invalid when |path| no
// longer names the held file (someone renamed it in the moment the delete sharing was open).
base::win::ScopedHandle HoldForReading(base::win::ScopedHandle held, const base::FilePath& path) {
  // Each handle is made while the one before it is still open, so the file is never free to write.
  base::win::ScopedHandle sharing(
      ::ReOpenFile(held.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0));
  held.Close();
  base::win::ScopedHandle reader;
  if (sharing.is_valid())
    reader.Set(::ReOpenFile(sharing.get(), GENERIC_READ, FILE_SHARE_READ, 0));
  sharing.Close();
  if (!reader.is_valid())
    return reader;
  base::win::ScopedHandle named(base::win::OpenOwnFile(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  if (!named.is_valid() || !IsSameFile(named.get(), reader.get()))
    return base::win::ScopedHandle();
  return reader;
}

// Appends |text| to the existing file |path|; a missing file is not created.
bool AppendToExistingFile(const base::FilePath& path, const std::string& text) {
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid())
    return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
         written == text.size();
}

}  // namespace

PackageFetcherCore::PackageFetcherCore(const base::FilePath& download_folder,
                                       const base::FilePath& package_file,
                                       const Stats& root_stats,
                                       PackageFetcherUIDelegate* delegate,
                                       PackageFetcherObserver* observer,
                                       const PayloadReader* payload_reader, bool is_64bit,
                                       const base::FilePath& suite_file, bool claimed,
                                       ClaimedFolderHolds package_holds,
                                       base::win::ScopedHandle suite_hold)
    : proxy_(base::MakeRefCounted<PackageFetcherUIProxy>(delegate, observer)),
      payload_reader_(payload_reader),
      download_folder_(download_folder),
      package_file_(package_file),
      package_folder_(FolderOfDownloadFile(package_file)),
      suite_file_(suite_file),
      work_folder_(package_file.empty() ? base::FilePath() : WorkFolderOfDownloadFile(package_file)),
      downloader_(std::make_unique<WininetDownloader>(proxy_.get(), proxy_.get())),
      root_stats_(root_stats),
      is_64bit_(is_64bit) {
  attempt_files_.reserve(kMaxRestarts);
  // Each folder that was made for this run is held since its making (and so, at the end, removed);
  // none is used unless all are.
  package_folder_hold_ = std::move(package_holds.main);
  work_folder_hold_ = std::move(package_holds.work);
  suite_folder_hold_ = std::move(suite_hold);
  claimed_ = claimed && (package_file_.empty() ||
                         (package_folder_hold_.is_valid() && work_folder_hold_.is_valid())) &&
             (suite_file_.empty() || suite_folder_hold_.is_valid());
}

PackageFetcherCore::~PackageFetcherCore() {
  LOG(INFO) << "Terminating the package fetcher";
  proxy_->Detach();
  if (downloader_->state() != DownloaderState::FAILED)
    downloader_->Stop();
  held_archive_.Close();
  // Only the folders this run made: a name that could not be claimed may be another's.
  RemoveClaimedFolder(work_folder_, &work_folder_hold_);
  RemoveClaimedFolder(package_folder_, &package_folder_hold_);
  if (!suite_file_.empty())
    RemoveClaimedFolder(FolderOfDownloadFile(suite_file_), &suite_folder_hold_);
  weak_factory_.InvalidateWeakPtrs();
  downloader_.reset();
}

bool PackageFetcherCore::CanRetry() const {
  base::AutoLock lock(lock_);
  return restart_count_ < kMaxRestarts;
}

int PackageFetcherCore::restart_count() const {
  base::AutoLock lock(lock_);
  return restart_count_;
}

void PackageFetcherCore::Fail(int status) {
  {
    base::AutoLock lock(lock_);
    ++restart_count_;
    root_stats_.SetInteger("fetcher_restarts", restart_count_);
  }
  fetch_entry_.SetString("result", PackageFetcherStatusName(status));
  ReportStatus(status);
}

void PackageFetcherCore::Start() {
  LOG(INFO) << "Starting the package fetcher";
  const int restart_count = this->restart_count();
  fetch_entry_ = root_stats_.AppendListEntry("fetches");
  fetch_entry_.SetInteger("try_number", restart_count);
  fetch_entry_.RecordTime("start_time");
  reply_.reset();
  ReportStatus(STARTED);
  if (!claimed_) {
    FailWithReason(INITIALIZATION_FAILED, "Could not claim a package folder");
    return;
  }

  if (!attempt_file_.empty() && base::PathExists(attempt_file_) &&
      !base::DeleteFile(attempt_file_)) {
    LOG(WARNING) << "Unable to delete " << attempt_file_.value();
  }
  held_archive_.Close();
  if (!EmptyFolder(package_folder_)) {
    FailWithReason(INITIALIZATION_FAILED, "Unable to remove the package folder");
    return;
  }
  attempt_file_ = AttemptFilePath(package_file_, restart_count);
  attempt_files_.push_back(attempt_file_);

  if (HostPayloadIsFullPackage()) {
    ReportStatus(EXTRACTING);
    const base::FilePath archive = ArchivePathFor(attempt_file_);
    // A failed write shows as a failed unpacking.
    payload_reader_->WriteToFile(archive, &held_archive_);
    CheckedFileHook(archive);
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, base::BindOnce(&PackageFetcherCore::UnpackArchive,
                                  weak_factory_.GetWeakPtr(), archive));
    return;
  }
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE,
      base::BindOnce(&PackageFetcherCore::FetchDownloadUrl, weak_factory_.GetWeakPtr()));
}

void PackageFetcherCore::FetchDownloadUrl() {
  LOG(INFO) << "Preparing to fetch the download URL";
  ReportStatus(FETCHING_DOWNLOAD_URL);
  downloader_->set_allowed_hosts(MakeAllowedHostList());
  const base::CommandLine no_switches(base::CommandLine::NO_PROGRAM);
  const std::wstring url = GetPackageServerUrl(base::CommandLine::InitializedForCurrentProcess()
                                                   ? *base::CommandLine::ForCurrentProcess()
                                                   : no_switches,
                                               is_64bit_);
  LOG(INFO) << "Fetching the download URL";
  fetch_entry_.RecordTime("fetch_download_url_start_time");
  const std::string tracking_data = payload_reader_ ? payload_reader_->GetPayload() : std::string();
  // The reply is a small JSON text; a server that sends more is not listened to.
  downloader_->set_max_response_size(GetNetworkSettings().max_reply_size);
  if (!downloader_->Start(
          url, tracking_data,
          base::BindOnce(&PackageFetcherCore::OnDownloadUrlFetched, weak_factory_.GetWeakPtr()),
          std::make_unique<StringResponseWriter>(&reply_text_),
          std::make_unique<DownloadErrorRecorder>(fetch_entry_, "fetch_download_url_"))) {
    OnDownloadFailed("Failed fetching the download URL");
  }
}

void PackageFetcherCore::OnDownloadUrlFetched() {
  if (downloader_->state() != DownloaderState::COMPLETED) {
    OnDownloadFailed("Failed fetching the download URL");
    return;
  }
  ReportStatus(DOWNLOADING);
  VLOG(1) << "Parsing the fetched URL";
  reply_ = ParsePackageServerReply(reply_text_, !suite_file_.empty());
  if (!reply_) {
    FailWithReason(DOWNLOAD_FAILED, "Failed parsing json reply");
    return;
  }
  fetch_entry_.SetString("download_url", reply_->installer);
  root_stats_.SetString("download_url", reply_->installer);

  LOG(INFO) << "Preparing to fetch the installer";
  auto writer = std::make_unique<FileResponseWriter>();
  if (!writer->Open(attempt_file_)) {
    FailWithReason(DOWNLOAD_FAILED, "Failed initializing the file to use as download destination");
    return;
  }
  additional_file_cursor_ = 0;
  fetch_entry_.RecordTime("download_start_time");
  root_stats_.SetTime("installation_start_download_time");
  // The package and the additional files may come from any host: their checksums (and, for
  // programs, their signers) vouch for them.
  downloader_->set_allowed_hosts({});
  downloader_->set_max_response_size(GetNetworkSettings().max_download_size);
  if (!downloader_->Start(base::UTF8ToWide(reply_->installer), std::string(),
                          base::BindOnce(&PackageFetcherCore::ExtractArchive,
                                         weak_factory_.GetWeakPtr(), reply_->installer_checksum),
                          std::move(writer),
                          std::make_unique<DownloadChunkRecorder>(fetch_entry_, "download_chunks"))) {
    OnDownloadFailed("Failed downloading the Varnu package");
  }
}

void PackageFetcherCore::ExtractArchive(const std::string& expected_checksum) {
  fetch_entry_.RecordTime("download_end_time");
  if (downloader_->state() != DownloaderState::COMPLETED) {
    OnDownloadFailed("Failed downloading the Varnu package");
    return;
  }
  // From its checks until its package is written out, the download is held open for reading and
  // shared with readers only: the checks, the version run and the writing out all see the same
  // bytes. (Opened as itself: a link put at its name, or a second name for it, is refused.)
  base::win::ScopedHandle held(
      base::win::OpenOwnFile(attempt_file_, GENERIC_READ, FILE_SHARE_READ));
  const auto fail = [this, &held](int status, const std::string& reason) {
    held.Close();
    FailWithReason(status, reason);
  };
  if (!held.is_valid())
    PLOG(ERROR) << "Cannot hold the downloaded package against changes";
  if (!held.is_valid() || !CheckFileChecksum(held.get(), expected_checksum)) {
    fail(DOWNLOAD_FAILED, "Checksum incorrect for the downloaded package");
    return;
  }
  CheckedFileHook(attempt_file_);
  if (SignerCheckRequired()) {
    std::string signature_log;
    if (!VerifyAuthenticodeSignature(attempt_file_, &signature_log)) {
      fetch_entry_.SetString("signature_check_error", signature_log);
      fail(DOWNLOAD_FAILED, "Signature incorrect for the downloaded package");
      return;
    }
  }
  if (!CheckDownloadedVersion(attempt_file_, /*check_stream=*/true, fetch_entry_,
                              program_timeout_)) {
    fail(DOWNLOAD_FAILED, "Downloaded package failed version check");
    return;
  }
  fetch_entry_.RecordTime("extract_start_time");
  ReportStatus(EXTRACTING);

  const base::FilePath archive = ArchivePathFor(attempt_file_);
  bool has_package = false;
  bool written = false;
  {
    // The reader maps the download: it is let go before a failure deletes the file.
    const PayloadReader download(attempt_file_);
    has_package = download.type() == PayloadType::FULL_PACKAGE;
    written = has_package && download.WriteToFile(archive, &held_archive_);
  }
  held.Close();
  if (!has_package) {
    FailWithReason(DOWNLOAD_FAILED, "Could not find 7z payload in full package");
    return;
  }
  if (!written) {
    FailWithReason(UNPACKING_FAILED, "Could not write out 7z archive from full package");
    return;
  }
  CheckedFileHook(archive);
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE,
      base::BindOnce(&PackageFetcherCore::UnpackArchive, weak_factory_.GetWeakPtr(), archive));
}

void PackageFetcherCore::UnpackArchive(const base::FilePath& archive) {
  LOG(INFO) << "Unpacking files from archive";
  fetch_entry_.RecordTime("unpack_start_time");
  root_stats_.SetTime("installation_start_unpacking_time");
  if (!base::CreateDirectory(package_folder_)) {
    FailWithReason(UNPACKING_FAILED, "Could not create unpacking folder");
    return;
  }
  {
    LzmaUtil lzma;
    lzma.set_observer(proxy_.get());
    // The unpacker's own handle shares reading only: once it is open, the archive needs no other.
    const DWORD opened = held_archive_.is_valid() ? lzma.OpenArchive(archive)
                                                  : static_cast<DWORD>(ERROR_INVALID_HANDLE);
    held_archive_.Close();
    const int unpacked = opened == 0 ? lzma.UnPack(package_folder_, nullptr) : 0;
    lzma.CloseArchive();
    if (opened != 0 || unpacked != 0) {
      LOG(ERROR) << "Unpacking result: open " << opened << ", unpack " << unpacked;
      FailWithReason(UNPACKING_FAILED, "Archive unpacking failed");
      return;
    }
  }
  if (!HostPayloadIsFullPackage() && payload_reader_ && !payload_reader_->GetPayload().empty() &&
      !payload_reader_->WriteToFile(package_folder_.Append(kServerTrackingDataFile))) {
    LOG(WARNING) << "Failed saving tracking data to unpacked installer.";
  }
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE,
      base::BindOnce(&PackageFetcherCore::OnArchiveUnpacked, weak_factory_.GetWeakPtr()));
  base::DeleteFile(archive);
}

void PackageFetcherCore::OnArchiveUnpacked() {
  fetch_entry_.RecordTime("unpack_end_time");
  root_stats_.SetTime("installation_unpack_complete_time");
  if (reply_ && reply_->url_welcome) {
    VLOG(1) << "Writing welcome page url pref";
    // The backend copies the file as soon as the package is reported ready: the write is committed
    // here, on the fetcher's sequence, instead of being left to the preference stores' pool.
    auto store = base::MakeRefCounted<JsonPrefStore>(
        package_folder_.Append(kInstallerPrefsIncludeFile), nullptr);
    store->ReadPrefs();
    store->SetValue(kWelcomeUrlPref, base::Value(*reply_->url_welcome));
    store->CommitPendingWrite();
  }

  if (!reply_ || reply_->components.empty()) {
    OnPackageReady();
    return;
  }
  LOG(INFO) << "We have additional content";
  additional_file_cursor_ = 0;
  additional_file_tries_ = 0;
  files_list_names_.clear();
  additional_file_entry_ = fetch_entry_.AppendListEntry("addtional_files");
  ReportStatus(FETCHING_ADDITIONAL_FILES);
  DownloadAdditionalFile();
}

void PackageFetcherCore::DownloadAdditionalFile() {
  LOG(INFO) << "Preparing to download an additional file";
  AdditionalFileRecord record;
  if (!ReadAdditionalFileRecord(reply_->components[additional_file_cursor_], &record)) {
    LOG(ERROR) << "Failed parsing additional file part of JSON reply";
    NextAdditionalFile();
    return;
  }
  additional_file_entry_.SetString("download_url", record.location);
  additional_file_entry_.SetInteger("download_succeeded", 0);
  try_entry_ = additional_file_entry_.AppendListEntry("download_tries");
  try_entry_.RecordTime("download_start_time");
  try_entry_.SetInteger("try_number", additional_file_tries_);

  auto writer = std::make_unique<FileResponseWriter>();
  if (!writer->Open(AdditionalTemporaryFilePath(package_file_))) {
    LOG(ERROR) << "Failed initializing the file to use as download destination";
    OnPackageReady();
    return;
  }
  const std::wstring location = base::UTF8ToWide(record.location);
  if (!downloader_->Start(location, std::string(),
                          base::BindOnce(&PackageFetcherCore::OnAdditionalFileDownloaded,
                                         weak_factory_.GetWeakPtr(), std::move(record)),
                          std::move(writer), std::make_unique<DownloadErrorRecorder>(try_entry_, ""))) {
    LOG(ERROR) << "Failed downloading additional file";
    base::DeleteFile(AdditionalTemporaryFilePath(package_file_));
    NextAdditionalFile();
  }
}

void PackageFetcherCore::OnAdditionalFileDownloaded(const AdditionalFileRecord& record) {
  try_entry_.RecordTime("download_end_time");
  const base::FilePath temporary_file = AdditionalTemporaryFilePath(package_file_);
  // Held from its check until it is moved (and, for a component archive, started): read and
  // delete access for this run, readers only for everyone else.
  base::win::ScopedHandle held;
  if (downloader_->state() == DownloaderState::COMPLETED) {
    held.Set(base::win::OpenOwnFile(temporary_file, GENERIC_READ | DELETE, FILE_SHARE_READ));
    if (!held.is_valid())
      PLOG(ERROR) << "Cannot hold the additional file against changes";
  }
  if (!held.is_valid() || !CheckFileChecksum(held.get(), record.checksum)) {
    LOG(ERROR) << "Failed downloading partner content";
    held.Close();
    base::DeleteFile(temporary_file);
    const int tries = additional_file_tries_++;
    if (tries < kMaxAdditionalFileRetries && downloader_->retry_count() == 0) {
      LOG(INFO) << "Retrying additional file download";
      DownloadAdditionalFile();
    } else {
      LOG(INFO) << "Giving up downloading this file";
      NextAdditionalFile();
    }
    return;
  }
  CheckedFileHook(temporary_file);
  const bool placed = PlaceAdditionalFile(record, std::move(held));
  base::DeleteFile(temporary_file);
  if (placed) {
    additional_file_entry_.SetInteger("download_succeeded", 1);
    additional_file_tries_ = 0;
    if (record.type == kPartnerContentType)
      files_list_names_.push_back(record.filename);
  }
  NextAdditionalFile();
}

bool PackageFetcherCore::PlaceAdditionalFile(const AdditionalFileRecord& record,
                                             base::win::ScopedHandle held) {
  const base::FilePath destination = record.type == kPartnerContentType
                                         ? package_folder_
                                         : FolderOfDownloadFile(suite_file_);
  if (!record.archive) {
    const std::wstring name = base::UTF8ToWide(record.filename);
    if (IsPackageOwnName(name)) {
      LOG(ERROR) << "Refusing the additional file " << record.filename
                 << ": the name of one of the package's own files";
      return false;
    }
    if (!base::CreateDirectory(destination) || !MoveHeldFile(held.get(), destination.Append(name))) {
      PLOG(ERROR) << "Failed moving additional file into place";
      return false;
    }
    return true;
  }

  if (!base::CreateDirectory(destination)) {
    LOG(ERROR) << "Could not create unpacking folder for additional file";
    return false;
  }
  // Moved (through the handle) before its signer check, so that the file checked and started is
  // the one that passed its checksum; held for reading from then on, which the signer check's and
  // the system's own opens of the program allow.
  const std::wstring type = base::UTF8ToWide(record.type);
  const base::FilePath sfx = destination.Append(type + L"_sfx.exe");
  if (!MoveHeldFile(held.get(), sfx)) {
    PLOG(ERROR) << "Failed moving additional component SFX into place";
    return false;
  }
  held = HoldForReading(std::move(held), sfx);
  if (!held.is_valid()) {
    LOG(ERROR) << "Cannot hold the additional component SFX against changes";
    return false;
  }
  if (SignerCheckRequired() && !VerifyAuthenticodeSignature(sfx, nullptr)) {
    held.Close();
    base::DeleteFile(sfx);
    return false;
  }
  int exit_code = -1;
  const ProgramRun run = RunProgramToEnd(base::CommandLine(sfx), program_timeout_, &exit_code);
  held.Close();
  if (run == ProgramRun::kNotStarted) {
    LOG(ERROR) << "Failed starting SFX archive";
    base::DeleteFile(sfx);
    return false;
  }
  if (run != ProgramRun::kEnded || exit_code != 0) {
    LOG(ERROR) << "Failed extracting SFX archive";
    base::DeleteFile(sfx);
    return false;
  }
  base::FilePath component_installer = destination.Append(type + L"_installer.exe");
  if (record.type == kSuiteType && !base::PathExists(component_installer))
    component_installer = destination.Append(L"assistant_installer.exe");
  const bool version_ok = CheckDownloadedVersion(component_installer, /*check_stream=*/false,
                                                 additional_file_entry_, program_timeout_);
  base::DeleteFile(sfx);
  if (!version_ok) {
    LOG(ERROR) << "Component version didn't pass check";
    return false;
  }
  return true;
}

void PackageFetcherCore::NextAdditionalFile() {
  ++additional_file_cursor_;
  if (additional_file_cursor_ >= reply_->components.size()) {
    std::string names;
    for (const std::string& name : files_list_names_)
      names += (names.empty() ? "" : "\r\n") + name;
    names += "\r\n";
    if (!AppendToExistingFile(package_folder_.Append(kFilesListFile), names))
      LOG(WARNING) << "Could not add the additional files to the files list";
    OnPackageReady();
    return;
  }
  additional_file_entry_ = fetch_entry_.AppendListEntry("addtional_files");
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      base::Location("NextAdditionalFile", __FILE__, __LINE__),
      base::BindOnce(&PackageFetcherCore::DownloadAdditionalFile, weak_factory_.GetWeakPtr()));
}

void PackageFetcherCore::OnPackageReady() {
  fetch_entry_.RecordTime("package_ready_time");
  LOG(INFO) << "Package ready.";
  root_stats_.SetTime("package_ready_time");
  fetch_entry_.SetString("result", PackageFetcherStatusName(PACKAGE_READY));
  ReportStatus(PACKAGE_READY);
}

void PackageFetcherCore::OnDownloadFailed(const std::string& message) {
  FailWithReason(DOWNLOAD_FAILED, message + "\n" + downloader_->GetErrorText());
}

void PackageFetcherCore::FailWithReason(int status, const std::string& reason) {
  LOG(ERROR) << reason;
  fetch_entry_.SetString("failure_reason", reason);
  DeleteTemporaryFiles();
  Fail(status);
}

void PackageFetcherCore::DeleteTemporaryFiles() {
  held_archive_.Close();
  if (!attempt_file_.empty()) {
    base::DeleteFile(attempt_file_);
    base::DeleteFile(ArchivePathFor(attempt_file_));
  }
}

void PackageFetcherCore::ReportStatus(int status) {
  proxy_->NotifyStatusChanged(status);
}

bool PackageFetcherCore::EmptyFolder(const base::FilePath& folder) {
  // The folder itself stays: it is this run's claim on its name (see ClaimDownloadFileName).
  // Links in it go as themselves, never what they lead to.
  bool emptied = true;
  base::FileEnumerator entries(folder, false,
                               base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath entry = entries.Next(); !entry.empty(); entry = entries.Next())
    emptied = base::DeletePathRecursively(entry) && emptied;
  return emptied;
}

void PackageFetcherCore::RemoveClaimedFolder(const base::FilePath& folder,
                                             base::win::ScopedHandle* hold) {
  if (!hold->is_valid())
    return;
  EmptyFolder(folder);
  hold->Close();
  // Goes only when empty.
  ::RemoveDirectoryW(folder.value().c_str());
}

void PackageFetcherCore::CheckedFileHook(const base::FilePath& file) {
  if (checked_file_hook_)
    checked_file_hook_.Run(file);
}

bool PackageFetcherCore::SignerCheckRequired() const {
  if (signer_check_for_testing_)
    return *signer_check_for_testing_;
  // Unsigned development builds of the installer skip the check.
  base::FilePath own_program;
  bool has_table = false;
  return !(base::PathService::Get(base::FILE_EXE, &own_program) &&
           HasCertificateTable(own_program, &has_table) && !has_table);
}

bool PackageFetcherCore::HostPayloadIsFullPackage() const {
  return payload_reader_ && payload_reader_->type() == PayloadType::FULL_PACKAGE;
}
