/*
 * Lets a crashed reporter be reported by a second instance of itself. Before any crash,
 * PrepareReporterRelaunch builds a command line holding the address of g_block and this process's
 * id, and creates an event named after that id. On a crash, the installed handlers fill g_block
 * with the thread, the exception pointers and any assertion text, then start the secondary and
 * wait on the event. The secondary runs HandleReporterCrash: it parses that address, applies a
 * registry cool-down, writes a minidump or log of the parent, signals the event so the parent can
 * end, and then uploads.
 */
#include "desktop/windows/crash_reporter/reporter_self_crash.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <memory>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_constants.h"
#include "desktop/windows/crash_reporter/crash_counter_store.h"
#include "desktop/windows/crash_reporter/crash_file_name.h"
#include "desktop/windows/crash_reporter/crash_log_writer.h"
#include "desktop/windows/crash_reporter/crash_report_metadata.h"
#include "desktop/windows/crash_reporter/crash_reporter_main.h"
#include "desktop/windows/crash_reporter/crash_server_urls.h"
#include "desktop/windows/crash_reporter/crash_settings.h"
#include "desktop/windows/crash_reporter/crash_upload_task.h"
#include "desktop/windows/crash_reporter/minidump_writer.h"
#include "desktop/windows/crash_reporter/short_crash_log.h"
#include "desktop/windows/installer/service/system_utils.h"

namespace crash_reporter {

namespace {

// FILETIME counts 100 ns ticks, so one day is 24 * 3600 * 10,000,000 = 864,000,000,000.
constexpr uint64_t kHundredNanosecondsPerDay = 864000000000ULL;
constexpr DWORD kInvalidParameterCode = 0xC000000D;
constexpr DWORD kPureCallCode = 0xC0000025;
// A report goes out only when more than this many whole days have passed: 2 days is skipped, 3 is
// reported.
constexpr uint32_t kReportAfterDays = 2;

volatile LONG g_crashing = 0;
volatile LONG g_handlers_installed = 0;
// Set only once the command line and event both exist; until then the handlers skip the relaunch.
bool g_prepared = false;
std::wstring g_relaunch_command_line;
HANDLE g_exception_event = nullptr;
// Read by the secondary reporter out of this process's memory.
ExceptionInfoBlock g_block;

uint64_t ToUint64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Always leaves a terminated field: null or empty text gives an empty string, and longer text
// keeps its first kAssertionTextLength - 1 characters.
void CopyText(const wchar_t* text, wchar_t (&field)[crash_kit::kAssertionTextLength]) {
  field[0] = L'\0';
  if (!text || !*text) return;
  size_t length = 0;
  while (length < crash_kit::kAssertionTextLength - 1 && text[length]) ++length;
  std::memcpy(field, text, length * sizeof(wchar_t));
  field[length] = L'\0';
}

// The first crashing thread goes on; any later one stops here for good.
void EnterCrashHandler() {
  // The call returns the old value, so only the first thread sees 0. Any later thread suspends
  // itself, and Sleep keeps it stopped should it ever be resumed.
  if (::InterlockedCompareExchange(&g_crashing, 1, 0) != 0) {
    ::SuspendThread(::GetCurrentThread());
    ::Sleep(INFINITE);
  }
}

// Returning EXCEPTION_EXECUTE_HANDLER from the unhandled exception filter ends the process. That
// happens only after the relaunch has returned, so the pointers on this stack stay readable while
// the secondary works.
LONG WINAPI ReporterUnhandledExceptionFilter(EXCEPTION_POINTERS* pointers) {
  EnterCrashHandler();
  if (g_prepared) {
    g_block.thread_id = ::GetCurrentThreadId();
    g_block.exception_pointers = reinterpret_cast<uintptr_t>(pointers);
    std::memset(&g_block.assertion, 0, sizeof(g_block.assertion));
    g_block.assertion.kind = crash_kit::kAssertionException;
    RelaunchReporterForCrash();
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

// A crash that raised nothing: the record and context are made here, on this thread's stack,
// which stays as it is while the secondary reporter reads it.
[[noreturn]] void ReportSyntheticCrash(DWORD code, crash_kit::AssertionKind kind,
                                       const wchar_t* expression, const wchar_t* function,
                                       const wchar_t* file, unsigned int line) {
  EnterCrashHandler();
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  alignas(16) CONTEXT context = {};
  ::RtlCaptureContext(&context);
  // The block gets the address of this local, so this frame must outlive the secondary's read; the
  // function never returns.
  EXCEPTION_POINTERS pointers = {&record, &context};
  if (g_prepared) {
    g_block.thread_id = ::GetCurrentThreadId();
    g_block.exception_pointers = reinterpret_cast<uintptr_t>(&pointers);
    std::memset(&g_block.assertion, 0, sizeof(g_block.assertion));
    CopyText(expression, g_block.assertion.expression);
    CopyText(function, g_block.assertion.function);
    CopyText(file, g_block.assertion.file);
    g_block.assertion.line = line;
    g_block.assertion.kind = kind;
    RelaunchReporterForCrash();
  }
  ::TerminateProcess(::GetCurrentProcess(), 0);
  ::ExitProcess(0);
}

void ReporterInvalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                                     const wchar_t* file, unsigned int line, uintptr_t) {
  ReportSyntheticCrash(kInvalidParameterCode, crash_kit::kAssertionInvalidParameter, expression,
                       function, file, line);
}

// GCC's pure calls end in std::terminate, and abort() raises nothing either.
void ReporterPurecallHandler() {
  ReportSyntheticCrash(kPureCallCode, crash_kit::kAssertionPureCall, nullptr, nullptr, nullptr, 0);
}

// An abort is reported with the pure-call code and kind.
void ReporterAbortSignalHandler(int) { ReporterPurecallHandler(); }

bool OpenCompanyKey(base::win::RegKey* key) {
  return key->Create(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(),
                     KEY_QUERY_VALUE | KEY_SET_VALUE) == ERROR_SUCCESS;
}

base::FilePath TempFile(unsigned long crash_number, const char* extension) {
  base::FilePath temp;
  base::PathService::Get(base::DIR_TEMP, &temp);
  return temp.Append(base::UTF8ToWide(GetCrashFileName(crash_number, extension)));
}

}  // namespace

void InstallReporterCrashHandlers() {
  // The exchange returns the previous value, so any call after the first returns without
  // registering the handlers again.
  if (::InterlockedExchange(&g_handlers_installed, 1) != 0) return;
  ::SetUnhandledExceptionFilter(&ReporterUnhandledExceptionFilter);
  _set_invalid_parameter_handler(&ReporterInvalidParameterHandler);
  std::set_terminate(&ReporterPurecallHandler);
  std::signal(SIGABRT, &ReporterAbortSignalHandler);
}

// Does the allocating work ahead of time, so the crash path only copies a prepared string. On any
// failure it returns early and g_prepared stays false.
void PrepareReporterRelaunch(bool minidump) {
  if (g_prepared) return;
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A length of MAX_PATH means the path was cut short.
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring event_name;
  // Named after this pid, so the secondary, which is given the pid, reaches the same event in
  // SignalReporterExceptionHandled.
  if (!FormatKernelObjectName(kExceptionEventBaseName, ::GetCurrentProcessId(), &event_name)) return;
  g_exception_event = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  if (!g_exception_event) return;
  g_relaunch_command_line =
      BuildReporterRelaunchCommandLine(std::wstring(program, length),
                                       reinterpret_cast<uintptr_t>(&g_block),
                                       ::GetCurrentProcessId(), minidump);
  g_prepared = true;
}

std::wstring BuildReporterRelaunchCommandLine(const std::wstring& program, uintptr_t block_address,
                                              DWORD parent_pid, bool minidump) {
  // Built through the command line class, so that a program path with spaces stays one argument.
  base::CommandLine command_line{base::FilePath(program)};
  command_line.AppendSwitchASCII(kCrashReporterExceptionInfoSwitch, std::to_string(block_address));
  command_line.AppendSwitchASCII(kCrashReporterParentIdSwitch, std::to_string(parent_pid));
  if (minidump) command_line.AppendSwitch(kCrashReporterMinidumpSwitch);
  return command_line.GetCommandLineString();
}

const std::wstring& GetReporterRelaunchCommandLine() { return g_relaunch_command_line; }
const ExceptionInfoBlock* GetReporterExceptionInfoBlock() { return &g_block; }

void RelaunchReporterForCrash() {
  // The command line was built before the crash; CreateProcessW may change the buffer it gets.
  wchar_t command_line[4 * MAX_PATH];
  // The buffer holds 4 * MAX_PATH = 1040 characters including the terminator, so a 1040-character
  // line is dropped and no secondary starts.
  if (g_relaunch_command_line.size() >= std::size(command_line)) return;
  std::memcpy(command_line, g_relaunch_command_line.c_str(),
              (g_relaunch_command_line.size() + 1) * sizeof(wchar_t));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // Waits at most kSecondaryReporterWaitMs for the secondary's signal. Without an event it sleeps
  // the full time.
  if (g_exception_event) {
    ::WaitForSingleObject(g_exception_event, kSecondaryReporterWaitMs);
  } else {
    ::Sleep(kSecondaryReporterWaitMs);
  }
}

bool GetDaysSinceLastReporterCrashAt(const FILETIME& now, uint32_t* days) {
  base::win::RegKey key;
  if (!OpenCompanyKey(&key)) return false;
  int64_t stored = 0;
  const LONG result = key.ReadInt64(kLastReporterCrashValue, &stored);
  // A missing value is created as 0 and counted from 0. This gives a day count far above
  // kReportAfterDays, so the first reporter crash is reported.
  if (result == ERROR_FILE_NOT_FOUND) {
    const uint64_t zero = 0;
    key.WriteValue(kLastReporterCrashValue, &zero, sizeof(zero), REG_QWORD);
    stored = 0;
  } else if (result != ERROR_SUCCESS) {
    return false;
  }
  const uint64_t current = ToUint64(now);
  // A stored time later than now returns false, and HandleReporterCrash then skips the report.
  if (current < static_cast<uint64_t>(stored)) return false;
  // Whole days, truncated. A difference of 2,592,000,000,000 ticks gives 3, and 2.9 days gives 2.
  const uint64_t quotient = (current - static_cast<uint64_t>(stored)) / kHundredNanosecondsPerDay;
  *days = quotient > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(quotient);
  return true;
}

bool GetDaysSinceLastReporterCrash(uint32_t* days) {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return GetDaysSinceLastReporterCrashAt(now, days);
}

void StoreLastReporterCrashTime(const SYSTEMTIME& time) {
  FILETIME file_time;
  if (!::SystemTimeToFileTime(&time, &file_time)) return;
  base::win::RegKey key;
  if (!OpenCompanyKey(&key)) return;
  const uint64_t value = ToUint64(file_time);
  key.WriteValue(kLastReporterCrashValue, &value, sizeof(value), REG_QWORD);
}

// CreateEventW opens the existing event if the crashed reporter made it, so setting it ends that
// reporter's wait in RelaunchReporterForCrash.
void SignalReporterExceptionHandled(DWORD pid) {
  std::wstring name;
  if (!FormatKernelObjectName(kExceptionEventBaseName, pid, &name)) return;
  base::win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (event.is_valid()) ::SetEvent(event.get());
}

// Every exit path signals the crashed reporter first, so it never waits out the full timeout
// because of this run.
void HandleReporterCrash() {
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  unsigned crashed_pid = 0;
  if (!ReadParentIdSwitch(&crashed_pid)) return;
  unsigned block_address = 0;
  uint64_t block_address_wide = 0;
  const std::wstring block_text = command_line.GetSwitchValueNative(kCrashReporterExceptionInfoSwitch);
  // Pointer-wide in the 64-bit build.
  bool have_block;
  // A 32-bit build parses an unsigned value. A 64-bit build parses a signed 64-bit value and
  // requires it to be positive.
  if constexpr (sizeof(uintptr_t) == 4) {
    have_block = !block_text.empty() && base::StringToUint(block_text, &block_address);
    block_address_wide = block_address;
  } else {
    int64_t value = 0;
    have_block = !block_text.empty() && base::StringToInt64(block_text, &value) && value > 0;
    block_address_wide = static_cast<uint64_t>(value);
  }
  uint32_t days = 0;
  // Also skipped when the last-crash time cannot be read or lies in the future.
  if (!have_block || !GetDaysSinceLastReporterCrash(&days) || days <= kReportAfterDays) {
    SignalReporterExceptionHandled(crashed_pid);
    return;
  }
  // A link on the way to the crash folder: nothing is written through it (nor logged: the log
  // lies there too).
  if (!SetupCrashDirectories()) {
    SignalReporterExceptionHandled(crashed_pid);
    return;
  }
  LoadCrashSettings(GetCrashDirectories().settings_file);
  const bool minidump_mode = IsAlternativeCrashLoggingEnabled();
  const bool short_log_mode = command_line.HasSwitch(kCrashReporterMinidumpSwitch);
  // In this mode the run prepares its own relaunch with the minidump switch, so a crash here
  // starts a further reporter in short-log mode. That reporter skips this block and prepares
  // nothing more. This run also counts one "crash_reporter" event.
  if (!minidump_mode && !short_log_mode) {
    PrepareReporterRelaunch(true);
    InitReporterLogging();
    CrashCounterStore counters(GetCrashDirectories().counter_file);
    counters.Add("crash_reporter", 1, true);
    counters.Stop();
  }
  // The crash number names the temporary file in the temp directory.
  const unsigned long crash_number = NextCrashNumber();
  const uintptr_t address = static_cast<uintptr_t>(block_address_wide);
  auto metadata = std::make_unique<CrashReportMetadata>();
  base::FilePath file;
  base::win::FileIdentity made;
  bool written;
  if (minidump_mode) {
    file = TempFile(crash_number, kMinidumpExtension);
    written = WriteReporterMinidump(crashed_pid, address, file, kReporterMinidumpLimit, &made);
    if (written) BuildReporterMinidumpMetadata(crashed_pid, metadata.get());
  } else {
    file = TempFile(crash_number, kTextLogExtension);
    written = short_log_mode
                  ? WriteReporterShortCrashLog(crashed_pid, address, file, kReporterMinidumpLimit,
                                               &made)
                  : WriteReporterLongCrashLog(crashed_pid, address, file, &made);
    if (written) AddReporterEmailMetadata(metadata.get());
  }
  // Signalled after writing and before uploading, so the crashed reporter can end once its memory
  // has been read.
  SignalReporterExceptionHandled(crashed_pid);
  if (!written) return;
  ConfigureCrashServerUrls();
  // The last argument is true except in short-log mode.
  const bool uploaded =
      minidump_mode ? UploadMinidumpNow(file.value(), made, std::move(metadata), !short_log_mode)
                    : UploadCrashLogNow(file.value(), made, std::move(metadata), !short_log_mode);
  // The temporary file is deleted whether or not the upload succeeded.
  base::DeleteFile(file);
  // The cool-down restarts only after a successful upload; a failed one leaves the stored time as
  // it was.
  if (uploaded) {
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    StoreLastReporterCrashTime(now);
  }
}

}  // namespace crash_reporter
