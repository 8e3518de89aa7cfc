#include "base/logging.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/command_line.h"
#include "base/strings/utf_string_conversions.h"

namespace logging {
namespace {

constexpr const char* kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
static_assert(std::size(kSeverityNames) == LOGGING_NUM_SEVERITIES);

std::atomic<int> g_min_log_level{LOGGING_INFO};
std::atomic<int> g_vlog_level{0};
std::atomic<unsigned int> g_logging_destination{LOG_TO_SYSTEM_DEBUG_LOG};
std::atomic<LogMessageHandlerFunction> g_log_message_handler{nullptr};

// Guards the log file handle and keeps each message's writes together.
std::mutex g_log_lock;
HANDLE g_log_file = INVALID_HANDLE_VALUE;

void CloseLogFileLocked() {
  if (g_log_file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(g_log_file);
    g_log_file = INVALID_HANDLE_VALUE;
  }
}

std::wstring DefaultLogFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return L"debug.log";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return base::FilePath(path).DirName().Append(L"debug.log").value();
}

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end, even when several
// processes share the file.
HANDLE OpenLogFile(const std::wstring& path, OldFileDeletionState delete_old) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (delete_old == DELETE_OLD_LOG_FILE) {
    HANDLE truncate = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (truncate == INVALID_HANDLE_VALUE)
      return INVALID_HANDLE_VALUE;
    ::CloseHandle(truncate);
  }
  return ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShare, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void ReadVlogLevelFromCommandLine() {
  if (!base::CommandLine::InitializedForCurrentProcess())
    return;
  const base::CommandLine* command_line = base::CommandLine::ForCurrentProcess();
  if (!command_line->HasSwitch("v"))
    return;
  const std::string value = command_line->GetSwitchValueASCII("v");
  char* end = nullptr;
  const long level = std::strtol(value.c_str(), &end, 10);
  if (!value.empty() && end && *end == '\0')
    SetVlogLevel(static_cast<int>(level));
}

const char* BaseNameOf(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\')
      base = p + 1;
  }
  return base;
}

std::string SeverityName(LogSeverity severity) {
  if (severity < 0)
    return "VERBOSE" + std::to_string(-severity);
  if (severity < LOGGING_NUM_SEVERITIES)
    return kSeverityNames[severity];
  return "UNKNOWN";
}

[[noreturn]] void EndProcessAfterFatal() {
  ::TerminateProcess(::GetCurrentProcess(), kFatalExitCode);
  std::_Exit(static_cast<int>(kFatalExitCode));
}

}  // namespace

bool InitLogging(const LoggingSettings& settings) {
  bool opened = true;
  {
    std::lock_guard<std::mutex> lock(g_log_lock);
    CloseLogFileLocked();
    g_logging_destination = settings.logging_dest;
    if (settings.logging_dest & LOG_TO_FILE) {
      const std::wstring path =
          settings.log_file_path.empty() ? DefaultLogFilePath() : settings.log_file_path;
      g_log_file = OpenLogFile(path, settings.delete_old);
      opened = g_log_file != INVALID_HANDLE_VALUE;
    }
  }
  ReadVlogLevelFromCommandLine();
  return opened;
}

void CloseLogFile() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  CloseLogFileLocked();
}

void SetMinLogLevel(LogSeverity level) {
  g_min_log_level = level < LOGGING_FATAL ? level : LOGGING_FATAL;
}

LogSeverity GetMinLogLevel() {
  return g_min_log_level;
}

void SetVlogLevel(int level) {
  g_vlog_level = level;
}

int GetVlogLevel() {
  return g_vlog_level;
}

void SetLogMessageHandler(LogMessageHandlerFunction handler) {
  g_log_message_handler = handler;
}

LogMessageHandlerFunction GetLogMessageHandler() {
  return g_log_message_handler;
}

bool ShouldCreateLogMessage(LogSeverity severity) {
  return severity >= g_min_log_level || severity >= LOGGING_FATAL;
}

SystemErrorCode GetLastSystemErrorCode() {
  return ::GetLastError();
}

std::string SystemErrorCodeToString(SystemErrorCode error) {
  wchar_t buffer[1024];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  error, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ')) {
    --length;
  }
  std::string text =
      length ? base::WideToUTF8(std::wstring_view(buffer, length)) : std::string("Unknown error");
  char code[32];
  std::snprintf(code, sizeof(code), " (0x%lX)", error);
  return text + code;
}

LogStream& LogStream::operator<<(std::wstring_view text) {
  out_ << base::WideToUTF8(text);
  return *this;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity), file_(file), line_(line) {
  WriteHeader();
}

LogMessage::LogMessage(const char* file, int line, const char* failed_condition)
    : severity_(LOGGING_FATAL), file_(file), line_(line) {
  WriteHeader();
  stream_ << "Check failed: " << failed_condition << ". ";
}

LogMessage::~LogMessage() {
  Flush();
}

void LogMessage::WriteHeader() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char header[160];
  std::snprintf(header, sizeof(header), "[%lu:%lu:%02u%02u/%02u%02u%02u.%03u:%s:%s(%d)] ",
                ::GetCurrentProcessId(), ::GetCurrentThreadId(), now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds, SeverityName(severity_).c_str(),
                BaseNameOf(file_), line_);
  stream_ << header;
  message_start_ = stream_.str().size();
}

void LogMessage::Flush() {
  if (flushed_)
    return;
  flushed_ = true;
  std::string text = stream_.str();
  if (text.empty() || text.back() != '\n')
    text += '\n';

  LogMessageHandlerFunction handler = g_log_message_handler;
  const bool swallowed = handler && handler(severity_, file_, line_, message_start_, text);
  if (!swallowed) {
    std::lock_guard<std::mutex> lock(g_log_lock);
    const unsigned int destination = g_logging_destination;
    if (destination & LOG_TO_SYSTEM_DEBUG_LOG)
      ::OutputDebugStringA(text.c_str());
    if (destination & LOG_TO_STDERR) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    }
    if ((destination & LOG_TO_FILE) && g_log_file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(g_log_file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      if (severity_ >= LOGGING_FATAL)
        ::FlushFileBuffers(g_log_file);
    }
  }
  if (severity_ >= LOGGING_FATAL)
    EndProcessAfterFatal();
}

LogMessageFatal::~LogMessageFatal() {
  Flush();
  EndProcessAfterFatal();
}

Win32ErrorLogMessage::~Win32ErrorLogMessage() {
  stream() << ": " << SystemErrorCodeToString(error_);
  Flush();
}

}  // namespace logging

std::ostream& operator<<(std::ostream& out, std::wstring_view text) {
  return out << base::WideToUTF8(text);
}

std::ostream& operator<<(std::ostream& out, const wchar_t* text) {
  return out << base::WideToUTF8(text ? std::wstring_view(text) : std::wstring_view());
}

std::ostream& operator<<(std::ostream& out, const std::wstring& text) {
  return out << base::WideToUTF8(text);
}
