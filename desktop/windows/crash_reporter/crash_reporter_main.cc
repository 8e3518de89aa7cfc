/*
 * Runs the crash-reporter server process. It reads the parent's pid from the command line, sets up
 * logging and the crash folders below the user's profile, loads the settings, then serves dump
 * requests on a named pipe until it stops waiting on ReporterKeepAlive. The parent watcher, each
 * dump request and each posted upload hold keep-alive references, and the server is torn down only
 * after that wait returns. Each dump request gets a number from an atomic process-wide counter and
 * becomes either a minidump or a text crash log. Folder checks refuse any link between the profile
 * folder and a folder the reporter writes to.
 */
#include "desktop/windows/crash_reporter/crash_reporter_main.h"

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/logging_items.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/file_in_folder.h"
#include "base/win/windows_version.h"
#include "desktop/windows/crash_reporter/crash_constants.h"
#include "desktop/windows/crash_reporter/crash_counter_store.h"
#include "desktop/windows/crash_reporter/crash_environment.h"
#include "desktop/windows/crash_reporter/crash_file_name.h"
#include "desktop/windows/crash_reporter/crash_log_writer.h"
#include "desktop/windows/crash_reporter/crash_logger.h"
#include "desktop/windows/crash_reporter/crash_paths.h"
#include "desktop/windows/crash_reporter/crash_report_delivery.h"
#include "desktop/windows/crash_reporter/crash_server_urls.h"
#include "desktop/windows/crash_reporter/crash_upload_task.h"
#include "desktop/windows/crash_reporter/crash_settings.h"
#include "desktop/windows/crash_reporter/minidump_writer.h"
#include "desktop/windows/crash_reporter/reporter_keep_alive.h"
#include "desktop/windows/crash_reporter/reporter_self_crash.h"
#include "desktop/windows/installer/service/branding_config.h"

namespace crash_reporter {

namespace {

// Appended to the lowercased product name to form the reporter's log file name in the temporary
// folder.
constexpr wchar_t kLogFileSuffix[] = L"_crashreporter.log";
// Parsed by CreateLowIntegritySacl into the security descriptor given to the pipe.
constexpr wchar_t kLowIntegritySddl[] = L"S:(ML;;NW;;;S-1-16-4096)";
// Passed to WriteClientMinidump as its limit for client minidumps.
constexpr unsigned kClientMinidumpLimit = 3072000;

// Incremented atomically by NextCrashNumber, so concurrent dump requests on pool threads get
// distinct numbers.
volatile LONG g_crash_number = 0;
// Written only by SetupCrashDirectories; the server and dump threads read it after setup.
CrashDirectories g_directories;
void (*g_dump_request_hook_for_testing)() = nullptr;
// Null makes IsPlainFolderPath use the system's reader.
base::win::HandleAttributesReader g_folder_attributes_reader_for_testing = nullptr;

// Messages of a thread that writes a text crash report belong to that report.
bool ReporterLogMessageHandler(int, const char* file, int line, size_t message_start,
                               const std::string& str) {
  // Returning true consumes the message. False, when this thread has no CrashLogger attached,
  // leaves the message to normal logging.
  CrashLogger* logger = CrashLogger::Current();
  if (!logger) return false;
  std::string_view message(str);
  // message_start is clamped to the string's size, so an offset past the end yields an empty
  // message instead of an out-of-range remove_prefix.
  message.remove_prefix(message_start < message.size() ? message_start : message.size());
  logger->Add(file ? file : "", line, message);
  return true;
}

// Returns an empty path when the key cannot be resolved, so callers test for emptiness.
base::FilePath PathKey(int key) {
  base::FilePath path;
  if (!base::PathService::Get(key, &path)) return base::FilePath();
  return path;
}

// The user can change every folder below the profile folder, not only the one that holds the files:
// a link on any of them would make the reporter delete, create and write files elsewhere.
bool IsPlainFolderBelowProfile(const base::FilePath& folder) {
  base::FilePath profile;
  base::PathService::Get(base::DIR_HOME, &profile);
  // The profile folder bounds the check: only the folders from it down to |folder| are examined.
  return base::win::IsPlainFolderPath(profile, folder, g_folder_attributes_reader_for_testing);
}

// Owns a descriptor to be freed with LocalFree. It may hold null, in which case the pipe's
// SECURITY_ATTRIBUTES carry no descriptor and get default security.
class ScopedLocalSecurityDescriptor {
 public:
  explicit ScopedLocalSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  ~ScopedLocalSecurityDescriptor() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_;
};

}  // namespace

bool ShouldKeepCrashLogs() {
  return EnvironmentFlags::GetBool(GetCrashEnvVarName(kCrashKeepLogsVarSuffix), false);
}

// InterlockedIncrement returns the new value, so the first request gets 1.
unsigned long NextCrashNumber() {
  return static_cast<unsigned long>(::InterlockedIncrement(&g_crash_number));
}

const CrashDirectories& GetCrashDirectories() { return g_directories; }

// Fails for a missing or empty switch and for any value StringToUint rejects, such as one that is
// not numeric.
bool ReadParentIdSwitch(unsigned* parent_pid) {
  const std::wstring value =
      base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(kCrashReporterParentIdSwitch);
  return !value.empty() && base::StringToUint(value, parent_pid);
}

void InitReporterLogging() {
  logging::LoggingSettings settings;
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW returns 0 on failure, or a size above MAX_PATH when the buffer is too small, so
  // both cases count as unusable below.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring file_name =
      base::ToLowerASCII(base::UTF8ToWide(BrandingConfig::GetProductName())) + kLogFileSuffix;
  // Logs to the system debug log, leaving any earlier log file untouched, when the temp path is
  // unusable, the full name would exceed MAX_PATH, or a folder on the way down from the profile is
  // a link. For example, a 250-character temp path with a 20-character file name gives 270, which
  // is over MAX_PATH (260).
  if (length == 0 || length > MAX_PATH || length + file_name.size() > MAX_PATH ||
      !IsPlainFolderBelowProfile(base::FilePath(std::wstring(temp, length)))) {
    settings.logging_dest = logging::LOG_TO_SYSTEM_DEBUG_LOG;
  } else {
    settings.logging_dest = logging::LOG_TO_FILE;
    settings.log_file_path = std::wstring(temp, length) + file_name;
    // The previous run's log is replaced only on this path, after the folder check has passed.
    settings.delete_old = logging::DELETE_OLD_LOG_FILE;
  }
  logging::InitLogging(settings);
  // The tick count lines the reporter's lines up with the crash logs' and the system's timings.
  logging::SetLogItems(true, true, true, true);
  logging::SetMinLogLevel(logging::LOGGING_INFO);
  // Installed last, so from here on messages on a thread with an attached CrashLogger go into that
  // crash report.
  logging::SetLogMessageHandler(&ReporterLogMessageHandler);
}

bool SetupCrashDirectories() {
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  const base::FilePath user_data = command_line.GetSwitchValuePath(kUserDataDirSwitch);
  // The override happens before the counter, settings and guid paths are read, so all three follow
  // user-data-dir.
  if (!user_data.empty()) {
    if (!base::DirectoryExists(user_data)) base::CreateDirectory(user_data);
    base::PathService::Override(DIR_CRASH_USER_DATA, user_data);
  }
  g_directories.counter_file = PathKey(FILE_CRASH_COUNTERS);
  g_directories.settings_file = PathKey(FILE_CRASH_SETTINGS);
  g_directories.guid_file = PathKey(FILE_CRASH_GUID);

  // An existing crash-log-dir folder takes precedence over temp. If it fails the link check, setup
  // fails instead of falling back to temp.
  const base::FilePath log_dir(EnvironmentFlags::GetString(kCrashLogDirVar));
  if (!log_dir.empty() && base::DirectoryExists(log_dir)) {
    if (!IsPlainFolderBelowProfile(log_dir)) return false;
    g_directories.crash_folder = log_dir;
    // The guid file moves into the crash-log folder and keeps its base name; GetCrashGuidFilePath
    // then gives each crash its own name there.
    if (!g_directories.guid_file.empty())
      g_directories.guid_file = log_dir.Append(g_directories.guid_file.BaseName().value());
    g_directories.crash_log_dir_mode = true;
    return true;
  }
  // A crash-log-dir variable naming a folder that does not exist is ignored, and temp is used.
  g_directories.crash_log_dir_mode = false;
  base::FilePath temp;
  if (!base::PathService::Get(base::DIR_TEMP, &temp) || temp.empty()) return false;
  if (!IsPlainFolderBelowProfile(temp)) return false;
  g_directories.crash_folder = temp;
  return true;
}

base::FilePath GetCrashGuidFilePath(unsigned long crash_number) {
  const base::FilePath& file = g_directories.guid_file;
  // Outside crash-log-dir mode, every crash shares the one file.
  if (file.empty() || !g_directories.crash_log_dir_mode) return file;
  const std::wstring& path = file.value();
  const size_t slash = path.find_last_of(L"\\/");
  size_t dot = path.find_last_of(L'.');
  // The insertion point is the last dot after the last separator, or the end of the path if the
  // base name has none. With reporter pid 300 and crash 2, logs\crash.id becomes
  // logs\crash-300-2.id, and a.b\id becomes a.b\id-300-2.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) dot = path.size();
  // Room for two 32-bit decimal numbers and their two dashes, at most 22 characters.
  wchar_t insert[48];
  std::swprintf(insert, 48, L"-%u-%lu", static_cast<unsigned>(::GetCurrentProcessId()),
                crash_number);
  return base::FilePath(path.substr(0, dot) + insert + path.substr(dot));
}

// Returns a descriptor only if it carries a SACL. The caller owns it and must free it with
// LocalFree.
PSECURITY_DESCRIPTOR CreateLowIntegritySacl() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLowIntegritySddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return nullptr;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL sacl = nullptr;
  if (!::GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) || !present || !sacl) {
    ::LocalFree(descriptor);
    return nullptr;
  }
  return descriptor;
}

ParentProcessWatcher::~ParentProcessWatcher() {
  // UnregisterWaitEx with INVALID_HANDLE_VALUE blocks until a running OnParentEnded has returned,
  // so the callback never uses a destroyed watcher. ReleaseOnce then drops the reference if the
  // parent is still running.
  if (wait_) ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  ReleaseOnce();
}

bool ParentProcessWatcher::Watch(unsigned pid) {
  process_.Set(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process_.is_valid()) return false;
  // The reference is taken and marked held before the wait is registered, so the callback cannot
  // release one that was never added. If registration fails, the destructor's ReleaseOnce drops
  // it.
  ReporterKeepAlive::Get()->AddRef();
  ::InterlockedExchange(&holding_, 1);
  if (!::RegisterWaitForSingleObject(&wait_, process_.get(), &ParentProcessWatcher::OnParentEnded,
                                     this, INFINITE, WT_EXECUTEONLYONCE)) {
    wait_ = nullptr;
    return false;
  }
  return true;
}

void CALLBACK ParentProcessWatcher::OnParentEnded(void* self, BOOLEAN) {
  // Runs once on a pool thread when the parent ends; with INFINITE it never runs on a timeout.
  static_cast<ParentProcessWatcher*>(self)->ReleaseOnce();
}

void ParentProcessWatcher::ReleaseOnce() {
  // The exchange from 1 to 0 lets only the first of the callback and the destructor release the
  // reference.
  if (::InterlockedCompareExchange(&holding_, 0, 1) == 1) ReporterKeepAlive::Get()->Release();
}

void SetFolderAttributesReaderForTesting(base::win::HandleAttributesReader reader) {
  g_folder_attributes_reader_for_testing = reader;
}

void SetDumpRequestHookForTesting(void (*hook)()) {
  g_dump_request_hook_for_testing = hook;
}

void OnClientDumpRequest(void* context, const crash_kit::ClientInfo& client) {
  const DumpContext* dump_context = static_cast<const DumpContext*>(context);
  // Held across the whole request and released at its end, after the report has been written.
  ReporterKeepAlive::Get()->AddRef();
  if (g_dump_request_hook_for_testing)
    g_dump_request_hook_for_testing();
  // The reinterpret_cast below relies on matching layouts; the assertion checks only the sizes.
  static_assert(sizeof(::CustomInfoEntry) == sizeof(crash_kit::CustomInfoEntry));
  const CrashKeyMap keys =
      BuildCrashKeyMap(reinterpret_cast<const ::CustomInfoEntry*>(client.custom_info.data()),
                       client.custom_info.size());
  const std::wstring process_type = keys.Get(L"ptype");
  // Only crashes that carry a ptype are counted, and only when the context has a store.
  if (!process_type.empty() && dump_context->counter_store)
    dump_context->counter_store->Add(base::WideToUTF8(process_type), 1, true);
  const unsigned long crash_number = NextCrashNumber();
  LOG(INFO) << "Dump request " << crash_number << " from process " << client.pid;
  // Alternative crash logging selects a minidump; otherwise a text log is written.
  if (IsAlternativeCrashLoggingEnabled()) {
    WriteMinidumpReport(crash_number, client, keys, dump_context->keep_logs);
  } else {
    WriteTextCrashReport(crash_number, client, keys, dump_context->keep_logs);
  }
  ReporterKeepAlive::Get()->Release();
}

void WriteTextCrashReport(unsigned long crash_number, const crash_kit::ClientInfo& client,
                          const CrashKeyMap& keys, bool keep_logs) {
  CrashLogger logger;
  // While attached, this thread's log messages go to the logger through ReporterLogMessageHandler.
  logger.Attach();
  const base::FilePath file(base::UTF8ToWide(GetCrashFileName(crash_number, kTextLogExtension)));
  base::win::FileIdentity made;
  const bool written = WriteLongCrashLog(client, keys, file, &made);
  // The captured messages are appended only to a log that was written, identified by |made|.
  if (written) logger.AppendToFile(file, made);
  // Detached before delivery, so messages logged after this point are not captured into this
  // report.
  logger.Detach();
  if (!written) {
    // What the capture logged goes to the reporter's log instead.
    LOG(ERROR) << "Could not write crash log " << file.value() << ":\n" << logger.text();
    return;
  }
  DeliverTextCrashLog(crash_number, file, made, keys, keep_logs);
}

void WriteMinidumpReport(unsigned long crash_number, const crash_kit::ClientInfo& client,
                         const CrashKeyMap& keys, bool keep_logs) {
  const base::FilePath file(base::UTF8ToWide(GetCrashFileName(crash_number, kMinidumpExtension)));
  base::win::FileIdentity made;
  if (!WriteClientMinidump(client.pid, client.thread_id_address, client.exception_pointers_address,
                           client.assertion_info_address, file, kClientMinidumpLimit, &made)) {
    // A failed write ends the request without delivery.
    return;
  }
  DeliverMinidump(client.process, file, made, keys, keep_logs);
}

int RunCrashReporterServer() {
  PrepareReporterRelaunch(false);
  unsigned parent_pid = 0;
  // Every failure before the server starts returns -1.
  if (!ReadParentIdSwitch(&parent_pid)) return -1;
  InitReporterLogging();
  if (!SetupCrashDirectories()) return -1;
  LoadCrashSettings(g_directories.settings_file);
  if (!IsCrashReportingEnabled()) return -1;
  ConfigureCrashServerUrls();
  ReporterKeepAlive* keep_alive = ReporterKeepAlive::Get();
  if (!keep_alive->CreateEvent()) return -1;
  // Every posted upload keeps the reporter alive until it has run.
  SetUploadKeepAliveHooks([] { ReporterKeepAlive::Get()->AddRef(); },
                          [] { ReporterKeepAlive::Get()->Release(); });
  ParentProcessWatcher parent_watcher;
  // The watcher holds a keep-alive reference while the parent runs.
  if (!parent_watcher.Watch(parent_pid)) return -1;

  std::wstring init_event_name;
  // The init event is named after the parent's pid, the pipe after the reporter's own pid.
  if (!FormatKernelObjectName(kInitEventBaseName, parent_pid, &init_event_name)) return -1;
  base::win::ScopedHandle init_event(
      ::OpenEventW(EVENT_MODIFY_STATE, FALSE, init_event_name.c_str()));
  if (!init_event.is_valid()) return -1;
  std::wstring pipe_name;
  if (!FormatKernelObjectName(kCrashPipeBaseName, ::GetCurrentProcessId(), &pipe_name)) return -1;
  // Files created with relative names land in the crash folder.
  if (!::SetCurrentDirectoryW(g_directories.crash_folder.value().c_str())) return -1;

  // If the descriptor cannot be built, it is null and the pipe gets default security.
  ScopedLocalSecurityDescriptor descriptor(CreateLowIntegritySacl());
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  CrashCounterStore counter_store(g_directories.counter_file);
  // The context and the store live in this frame, so the server is destroyed before either goes
  // away.
  DumpContext dump_context;
  dump_context.counter_store = &counter_store;
  dump_context.keep_logs = ShouldKeepCrashLogs();

  auto server = std::make_unique<crash_kit::CrashGenerationServer>(
      pipe_name, &attributes, &OnClientDumpRequest, &dump_context);
  if (!server->Start()) {
    // The server is destroyed before the store is stopped, the same order as at the orderly end,
    // because the dump callback adds to the store.
    server.reset();
    counter_store.Stop();
    return -1;
  }
  ::SetEvent(init_event.get());
  init_event.Close();
  // Returns when the keep-alive wait ends; only then are the server and the store shut down.
  keep_alive->Wait();
  server.reset();
  counter_store.Stop();
  return 0;
}

}  // namespace crash_reporter
