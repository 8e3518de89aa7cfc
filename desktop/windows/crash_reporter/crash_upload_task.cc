/*
 * Turns a crash report file into an HTTP upload. CrashUploadTask holds the path, the file's
 * identity, the metadata and the delete and compress flags, and each subclass's Run sends the
 * report its own way. The base destructor removes the file when asked. PostUploadTask wraps a task
 * in a work item that holds a keep-alive reference and hands it to the system thread pool, which
 * runs the item and then destroys it. The Upload...Now functions run a task on the caller's thread
 * instead.
 */
#include "desktop/windows/crash_reporter/crash_upload_task.h"

#include <windows.h>

#include <vector>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/file_in_folder.h"
#include "desktop/windows/crash_reporter/crash_log_zip.h"
#include "desktop/windows/crash_reporter/crash_server_urls.h"
#include "desktop/windows/crash_reporter/http_multipart_body.h"
#include "desktop/windows/crash_reporter/http_upload.h"
#include "desktop/windows/crash_reporter/winhttp_transport.h"

namespace {

UploadKeepAliveHook g_add_reference = nullptr;
UploadKeepAliveHook g_release = nullptr;

// Owns one task and one keep-alive reference.
struct UploadWorkItem {
  // The reference is taken on the posting thread before the item is queued, so the count never
  // lags behind an item the pool already holds.
  explicit UploadWorkItem(std::unique_ptr<CrashUploadTask> owned) : task(std::move(owned)) {
    if (g_add_reference) g_add_reference();
  }
  ~UploadWorkItem() {
    // Destroying the task first lets its file deletion finish before the reference is dropped. A
    // reporter waiting on the count therefore never exits with the file still there.
    task.reset();
    if (g_release) g_release();
  }
  std::unique_ptr<CrashUploadTask> task;
};

DWORD WINAPI RunWorkItem(void* context) {
  // Takes ownership back from the pool's context pointer. The item, and with it the task and its
  // reference, goes away after Run, whatever Run returned.
  std::unique_ptr<UploadWorkItem> item(static_cast<UploadWorkItem*>(context));
  item->task->Run();
  return 0;
}

// C:\logs\a.txt becomes C:\logs\a.zip. When there is no dot, or the only dot is in a folder name
// as in C:\a.b\log, the suffix is appended instead: C:\a.b\log.zip.
std::wstring ZipPathFor(const std::wstring& log_path) {
  const size_t separator = log_path.find_last_of(L"\\/");
  const size_t dot = log_path.rfind(L'.');
  if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
    return log_path + L".zip";
  return log_path.substr(0, dot) + L".zip";
}

std::wstring BaseName(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace

// A null metadata is replaced with an empty one, so Run can always dereference metadata_.
CrashUploadTask::CrashUploadTask(std::wstring path, const base::win::FileIdentity& made,
                                 bool delete_file, std::unique_ptr<CrashReportMetadata> metadata,
                                 bool compress)
    : path_(std::move(path)),
      made_(made),
      delete_file_(delete_file),
      metadata_(metadata ? std::move(metadata) : std::make_unique<CrashReportMetadata>()),
      compress_(compress) {}

CrashUploadTask::~CrashUploadTask() {
  // Deletes by name only, whatever the upload's result was.
  if (delete_file_) ::DeleteFileW(path_.c_str());
}

CrashLogUploadTask::~CrashLogUploadTask() { metadata_.reset(); }

bool CrashLogUploadTask::Run() {
  OwnFile file{path_, made_};
  // The upload sends file, so when compressing, file names the zip and carries the identity that
  // ZipCrashLog recorded for it.
  if (compress_) {
    file.path = ZipPathFor(path_);
    if (!ZipCrashLog(path_, made_, file.path, &file.made)) {
      LOG(ERROR) << "Crash log not zipped: " << base::WideToUTF8(path_);
      return false;
    }
  }
  const bool uploaded = HttpUpload(GetCrashUploadUserAgentSuffix(), GetCrashLogServerUrl(),
                                   metadata_->fields(), {{L"file", file}}, std::nullopt, nullptr,
                                   nullptr);
  // The zip is removed after success and failure alike. The log itself is left to the destructor.
  if (compress_) ::DeleteFileW(file.path.c_str());
  return uploaded;
}

MinidumpUploadTask::~MinidumpUploadTask() { metadata_.reset(); }

bool MinidumpUploadTask::Run() {
  MultipartFields fields;
  for (const auto& [name, value] : metadata_->fields())
    fields.emplace_back(base::WideToUTF8(name), base::WideToUTF8(value));
  MultipartFile dump;
  dump.part_name = "upload_file_minidump";
  dump.file_name = base::WideToUTF8(BaseName(path_));
  // The dump's name is in a folder the user can change: only the file the reporter wrote is sent,
  // never what a link, another name or a move put there since.
  if (!base::win::ReadOwnFile(base::FilePath(path_), made_, &dump.contents)) {
    LOG(ERROR) << "Minidump not readable: " << base::WideToUTF8(path_);
    return false;
  }
  const std::string boundary = NewMultipartBoundary();
  std::string body;
  if (!BuildMultipartBody(boundary, fields, {dump}, &body)) return false;
  std::vector<std::pair<std::wstring, std::wstring>> headers = {
      {L"Content-Type", base::UTF8ToWide(MultipartContentType(boundary))}};
  // The whole multipart body is gzipped after it is built, so the boundary in Content-Type still
  // matches the decompressed body.
  if (compress_) {
    std::string gzipped;
    if (!GzipCompress(body, &gzipped)) return false;
    body.swap(gzipped);
    headers.emplace_back(L"Content-Encoding", L"gzip");
  }
  return PostOverWinHttp(GetMinidumpServerUrl(),
                         CrashUploadUserAgent(GetCrashUploadUserAgentSuffix()), headers, body,
                         nullptr);
}

void SetUploadKeepAliveHooks(UploadKeepAliveHook add_reference, UploadKeepAliveHook release) {
  g_add_reference = add_reference;
  g_release = release;
}

bool PostUploadTask(std::unique_ptr<CrashUploadTask> task, const std::wstring& path,
                    bool delete_file) {
  if (!task) {
    if (delete_file) ::DeleteFileW(path.c_str());
    return false;
  }
  auto item = std::make_unique<UploadWorkItem>(std::move(task));
  // WT_EXECUTELONGFUNCTION tells the pool that the callback may block for a long time, as a
  // network upload can.
  if (!::QueueUserWorkItem(&RunWorkItem, item.get(), WT_EXECUTELONGFUNCTION)) {
    PLOG(ERROR) << "Upload not queued";
    return false;  // |item| destroys the task and releases its reference
  }
  // From here on, RunWorkItem owns the item.
  item.release();
  return true;
}

bool PostCrashLogUpload(const std::wstring& path, const base::win::FileIdentity& made,
                        std::unique_ptr<CrashReportMetadata> metadata, bool delete_file) {
  return PostUploadTask(
      std::make_unique<CrashLogUploadTask>(path, made, delete_file, std::move(metadata), true),
      path, delete_file);
}

bool PostMinidumpUpload(const std::wstring& path, const base::win::FileIdentity& made,
                        std::unique_ptr<CrashReportMetadata> metadata, bool delete_file) {
  return PostUploadTask(
      std::make_unique<MinidumpUploadTask>(path, made, delete_file, std::move(metadata), true),
      path, delete_file);
}

bool UploadCrashLogNow(const std::wstring& path, const base::win::FileIdentity& made,
                       std::unique_ptr<CrashReportMetadata> metadata, bool compress) {
  CrashLogUploadTask task(path, made, true, std::move(metadata), compress);
  return task.Run();
}

bool UploadMinidumpNow(const std::wstring& path, const base::win::FileIdentity& made,
                       std::unique_ptr<CrashReportMetadata> metadata, bool compress) {
  MinidumpUploadTask task(path, made, true, std::move(metadata), compress);
  return task.Run();
}
