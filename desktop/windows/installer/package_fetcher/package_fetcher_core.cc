#include "desktop/windows/installer/package_fetcher/package_fetcher_core.h"

#include <windows.h>

#include <utility>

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
constexpr const wchar_t* kPackageOwnNames[] = {L"installer.exe", L"palvert.dll", L"launcher.exe",
                                               L"files_list", L"root_files_list"};

bool IsPackageOwnName(const std::wstring& name) {
  if (base::EqualsCaseInsensitiveASCII(name, base::UTF8ToWide(GetBrowserExeName())))
    return true;
  for (const wchar_t* own : kPackageOwnNames) {
    if (base::EqualsCaseInsensitiveASCII(name, own))
      return true;
  }
  return false;
}

// Moves |from| to |to| unless something is there already: an additional file never replaces what
// the package (or an earlier additional file) put in place.
bool MoveWithoutReplacing(const base::FilePath& from, const base::FilePath& to) {
  return ::MoveFileExW(from.value().c_str(), to.value().c_str(), MOVEFILE_COPY_ALLOWED) != 0;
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
                                       const base::FilePath& suite_file)
    : proxy_(base::MakeRefCounted<PackageFetcherUIProxy>(delegate, observer)),
      payload_reader_(payload_reader),
      download_folder_(download_folder),
      package_file_(package_file),
      package_folder_(FolderOfDownloadFile(package_file)),
      suite_file_(suite_file),
      downloader_(std::make_unique<WininetDownloader>(proxy_.get(), proxy_.get())),
      root_stats_(root_stats),
      is_64bit_(is_64bit) {
  attempt_files_.reserve(kMaxRestarts);
}

PackageFetcherCore::~PackageFetcherCore() {
  LOG(INFO) << "Terminating the package fetcher";
  proxy_->Detach();
  if (downloader_->state() != DownloaderState::FAILED)
    downloader_->Stop();
  for (const base::FilePath& attempt_file : attempt_files_) {
    base::DeleteFile(attempt_file);
    base::DeleteFile(ArchivePathFor(attempt_file));
  }
  base::DeleteFile(AdditionalTemporaryFilePath(package_file_));
  base::DeletePathRecursively(package_folder_);
  if (!suite_file_.empty())
    base::DeletePathRecursively(FolderOfDownloadFile(suite_file_));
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

  if (!attempt_file_.empty() && base::PathExists(attempt_file_) &&
      !base::DeleteFile(attempt_file_)) {
    LOG(WARNING) << "Unable to delete " << attempt_file_.value();
  }
  if (!EmptyPackageFolder()) {
    FailWithReason(INITIALIZATION_FAILED, "Unable to remove the package folder");
    return;
  }
  attempt_file_ = AttemptFilePath(package_file_, restart_count);
  attempt_files_.push_back(attempt_file_);

  if (HostPayloadIsFullPackage()) {
    ReportStatus(EXTRACTING);
    const base::FilePath archive = ArchivePathFor(attempt_file_);
    // A failed write shows as a failed unpacking.
    payload_reader_->WriteToFile(archive);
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
  if (!CheckFileChecksum(attempt_file_, expected_checksum)) {
    FailWithReason(DOWNLOAD_FAILED, "Checksum incorrect for the downloaded package");
    return;
  }
  if (SignerCheckRequired()) {
    std::string signature_log;
    if (!VerifyAuthenticodeSignature(attempt_file_, &signature_log)) {
      fetch_entry_.SetString("signature_check_error", signature_log);
      FailWithReason(DOWNLOAD_FAILED, "Signature incorrect for the downloaded package");
      return;
    }
  }
  if (!CheckDownloadedVersion(attempt_file_, /*check_stream=*/true, fetch_entry_,
                              program_timeout_)) {
    FailWithReason(DOWNLOAD_FAILED, "Downloaded package failed version check");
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
    written = has_package && download.WriteToFile(archive);
  }
  if (!has_package) {
    FailWithReason(DOWNLOAD_FAILED, "Could not find 7z payload in full package");
    return;
  }
  if (!written) {
    FailWithReason(UNPACKING_FAILED, "Could not write out 7z archive from full package");
    return;
  }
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
    const DWORD opened = lzma.OpenArchive(archive);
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
  if (downloader_->state() != DownloaderState::COMPLETED ||
      !CheckFileChecksum(temporary_file, record.checksum)) {
    LOG(ERROR) << "Failed downloading partner content";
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
  const bool placed = PlaceAdditionalFile(record);
  base::DeleteFile(temporary_file);
  if (placed) {
    additional_file_entry_.SetInteger("download_succeeded", 1);
    additional_file_tries_ = 0;
    if (record.type == kPartnerContentType)
      files_list_names_.push_back(record.filename);
  }
  NextAdditionalFile();
}

bool PackageFetcherCore::PlaceAdditionalFile(const AdditionalFileRecord& record) {
  const base::FilePath temporary_file = AdditionalTemporaryFilePath(package_file_);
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
    if (!base::CreateDirectory(destination) ||
        !MoveWithoutReplacing(temporary_file, destination.Append(name))) {
      PLOG(ERROR) << "Failed moving additional file into place";
      return false;
    }
    return true;
  }

  if (SignerCheckRequired() && !VerifyAuthenticodeSignature(temporary_file, nullptr))
    return false;
  if (!base::CreateDirectory(destination)) {
    LOG(ERROR) << "Could not create unpacking folder for additional file";
    return false;
  }
  const std::wstring type = base::UTF8ToWide(record.type);
  const base::FilePath sfx = destination.Append(type + L"_sfx.exe");
  if (!MoveWithoutReplacing(temporary_file, sfx)) {
    LOG(ERROR) << "Failed moving additional component SFX into place";
    return false;
  }
  int exit_code = -1;
  const ProgramRun run = RunProgramToEnd(base::CommandLine(sfx), program_timeout_, &exit_code);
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
  if (!attempt_file_.empty()) {
    base::DeleteFile(attempt_file_);
    base::DeleteFile(ArchivePathFor(attempt_file_));
  }
}

void PackageFetcherCore::ReportStatus(int status) {
  proxy_->NotifyStatusChanged(status);
}

bool PackageFetcherCore::EmptyPackageFolder() {
  // The folder itself stays: it is this run's claim on its name (see ClaimDownloadFileName).
  if (!base::DirectoryExists(package_folder_))
    return base::DeletePathRecursively(package_folder_);
  bool emptied = true;
  base::FileEnumerator entries(package_folder_, false,
                               base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath entry = entries.Next(); !entry.empty(); entry = entries.Next())
    emptied = base::DeletePathRecursively(entry) && emptied;
  return emptied;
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
