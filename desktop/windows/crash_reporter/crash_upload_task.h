#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_UPLOAD_TASK_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_UPLOAD_TASK_H_

#include <memory>
#include <string>

#include "base/win/file_in_folder.h"
#include "desktop/windows/crash_reporter/crash_report_metadata.h"

// Uploads of crash reports: a text crash log (zipped) to the crash server as a multipart form, a
// minidump (gzipped multipart body) to the crash collector over WinHTTP.
//
// Use, in the reporter (after ConfigureCrashServerUrls()):
// - SetUploadKeepAliveHooks(add, release) once: every queued upload holds one reference from the
//   moment it is queued until it has run and been destroyed, so the reporter waits for it.
// - PostCrashLogUpload(file, made, std::move(metadata), !keep_logs) / PostMinidumpUpload(...):
//   queued on the system thread pool; the file is deleted after the upload ran (whatever its result)
//   when the flag is set, also when the upload cannot be queued.
// - UploadCrashLogNow / UploadMinidumpNow(file, made, std::move(metadata), compress): on the calling
//   thread (the relaunched reporter); the file is always deleted afterwards.
// Paths are wide and relative to the crash folder (the reporter's current folder) or absolute.
// |made| is the identity the reporter wrote the file with: the folder is the user's, and only that
// very file is read and sent, never another one put at its name since (see base::win::OpenOwnFile).

class CrashUploadTask {
 public:
  CrashUploadTask(std::wstring path, const base::win::FileIdentity& made, bool delete_file,
                  std::unique_ptr<CrashReportMetadata> metadata, bool compress);
  CrashUploadTask(const CrashUploadTask&) = delete;
  CrashUploadTask& operator=(const CrashUploadTask&) = delete;
  // Deletes the report file when the delete flag is set.
  virtual ~CrashUploadTask();

  virtual bool Run() = 0;

 protected:
  std::wstring path_;
  base::win::FileIdentity made_;
  bool delete_file_;
  std::unique_ptr<CrashReportMetadata> metadata_;
  bool compress_;
};

// Zips the log (".txt" -> ".zip") when compressing, posts the metadata's fields and the file part
// "file" to the crash server, deletes the zip. A log that cannot be zipped is not sent.
class CrashLogUploadTask : public CrashUploadTask {
 public:
  using CrashUploadTask::CrashUploadTask;
  ~CrashLogUploadTask() override;
  bool Run() override;
};

// Posts the metadata's fields and the file part "upload_file_minidump" (named by the dump's base
// name) to the crash collector, the body gzipped when compressing.
class MinidumpUploadTask : public CrashUploadTask {
 public:
  using CrashUploadTask::CrashUploadTask;
  ~MinidumpUploadTask() override;
  bool Run() override;
};

using UploadKeepAliveHook = void (*)();
// Both or neither; null hooks are not called.
void SetUploadKeepAliveHooks(UploadKeepAliveHook add_reference, UploadKeepAliveHook release);

// Queues |task| as a long work item of the system thread pool. Without a task: deletes |path| when
// |delete_file| is set, false. When queueing fails the task is destroyed at once (applying its own
// delete flag) and the result is false.
bool PostUploadTask(std::unique_ptr<CrashUploadTask> task, const std::wstring& path,
                    bool delete_file);

bool PostCrashLogUpload(const std::wstring& path, const base::win::FileIdentity& made,
                        std::unique_ptr<CrashReportMetadata> metadata, bool delete_file);
bool PostMinidumpUpload(const std::wstring& path, const base::win::FileIdentity& made,
                        std::unique_ptr<CrashReportMetadata> metadata, bool delete_file);

bool UploadCrashLogNow(const std::wstring& path, const base::win::FileIdentity& made,
                       std::unique_ptr<CrashReportMetadata> metadata, bool compress);
bool UploadMinidumpNow(const std::wstring& path, const base::win::FileIdentity& made,
                       std::unique_ptr<CrashReportMetadata> metadata, bool compress);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_UPLOAD_TASK_H_
