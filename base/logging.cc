/*
 * Formats log messages, filters them by severity and sends each to a handler or to the debugger,
 * stderr and a log file. A LogMessage collects a header (ids, time, severity, file and line) and
 * the caller's text in its stream; Flush escapes control characters in the text part only, offers
 * the line to an installed handler and, unless the handler takes it, writes it under g_log_lock to
 * each chosen destination. InitLogging picks destinations and opens the file, which CloseLogFile
 * or a later InitLogging closes. A fatal message ends the process once written.
 */
#include "base/logging.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/logging_items.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/file_in_folder.h"

namespace logging {
namespace {

constexpr const char* kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
static_assert(std::size(kSeverityNames) == LOGGING_NUM_SEVERITIES);

// Settings are atomics so messages on any thread read them without the lock; only the file handle
// and its path need g_log_lock.
std::atomic<int> g_min_log_level{LOGGING_INFO};
std::atomic<int> g_vlog_level{0};
std::atomic<unsigned int> g_logging_destination{LOG_TO_SYSTEM_DEBUG_LOG};
std::atomic<LogMessageHandlerFunction> g_log_message_handler{nullptr};
std::atomic<bool> g_log_process_id{true};
std::atomic<bool> g_log_thread_id{true};
std::atomic<bool> g_log_time_stamp{true};
std::atomic<bool> g_log_tick_count{false};

// Guards the log file handle and its path and keeps each message's writes together.
std::mutex g_log_lock;
HANDLE g_log_file = INVALID_HANDLE_VALUE;
std::wstring g_log_file_path;

std::atomic<internal::HandleAttributesReader> g_attributes_reader_for_testing{nullptr};

// The caller must hold g_log_lock; the path is cleared even when no file was open, so
// GetLogFileFullPath reports empty after a close.
void CloseLogFileLocked() {
  if (g_log_file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(g_log_file);
    g_log_file = INVALID_HANDLE_VALUE;
  }
  g_log_file_path.clear();
}

std::wstring DefaultLogFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles until
  // a shorter length comes back, e.g. 260 then 520; zero means failure and falls back to a bare
  // "debug.log".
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

constexpr DWORD kLogFileShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// When the testing hook is set it replaces the system query, so tests can report any attributes
// for a handle.
bool ReadHandleAttributes(HANDLE handle, DWORD* attributes) {
  if (internal::HandleAttributesReader reader = g_attributes_reader_for_testing)
    return reader(handle, attributes);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return false;
  *attributes = info.dwFileAttributes;
  return true;
}

// The folder of a new log file, held as the kit holds it (see base::win::OpenPlainFolder); the file
// is made relative to this handle, so that no path is looked up again.
HANDLE OpenPlainFolder(const base::FilePath& folder) {
  return base::win::OpenPlainFolder(folder, &ReadHandleAttributes);
}

enum class NewFileResult { kCreated, kNameTaken, kFailed };

// Creates |name| in |folder| (a handle), failing when anything is there already, a link included.
NewFileResult CreateFileInFolder(HANDLE folder, const std::wstring& name, HANDLE* file) {
  const LONG status = base::win::OpenFileInFolder(
      folder, name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kLogFileShare, FILE_CREATE, file);
  // Any non-negative status is success; a name collision, a directory or a file pending deletion
  // counts as name taken, so the caller tries the next numbered name, while any other status stops
  // the search.
  if (status >= 0)
    return NewFileResult::kCreated;
  return status == base::win::kStatusObjectNameCollision ||
                 status == base::win::kStatusFileIsADirectory ||
                 status == base::win::kStatusDeletePending
             ? NewFileResult::kNameTaken
             : NewFileResult::kFailed;
}

// "<name>_<number><ext>".
std::wstring NumberedVariant(const base::FilePath& name, int number) {
  return name.RemoveFinalExtension().value() + L"_" + std::to_wstring(number) +
         name.FinalExtension();
}

// CREATE_NEW_LOG_FILE: a file that did not exist, at |path| or at the first free numbered variant;
// |path| receives the name chosen.
HANDLE CreateNewLogFile(std::wstring* path) {
  // Tries the name itself, then numbered variants up to 1000, e.g. debug.log, debug_2.log,
  // debug_3.log; the search stops at the first created file or the first error that is not a taken
  // name.
  constexpr int kMaxVariant = 1000;
  const base::FilePath wanted(*path);
  const base::FilePath folder_path = wanted.DirName();
  const base::FilePath name = wanted.BaseName();
  // A base name that is empty, "." or ".." names no file in the folder, so nothing is created.
  if (name.empty() || name.value() == L"." || name.value() == L"..")
    return INVALID_HANDLE_VALUE;
  const HANDLE folder = OpenPlainFolder(folder_path);
  if (folder == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int variant = 1; variant <= kMaxVariant; ++variant) {
    const std::wstring candidate = variant == 1 ? name.value() : NumberedVariant(name, variant);
    const NewFileResult result = CreateFileInFolder(folder, candidate, &file);
    if (result == NewFileResult::kCreated) {
      *path = folder_path.Append(candidate).value();
      break;
    }
    if (result == NewFileResult::kFailed)
      break;
  }
  ::CloseHandle(folder);
  // Every name taken, or a hard failure, leaves file invalid.
  if (file == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  DWORD attributes = 0;
  // The created handle is checked once more: a directory or reparse point is closed and reported
  // as ERROR_CANT_ACCESS_FILE.
  if (!ReadHandleAttributes(file, &attributes) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end, even when several
// processes share the file.
HANDLE OpenLogFile(std::wstring* path, OldFileDeletionState delete_old) {
  if (delete_old == CREATE_NEW_LOG_FILE)
    return CreateNewLogFile(path);
  if (delete_old == DELETE_OLD_LOG_FILE) {
    // The earlier file goes by its name, as itself: a link planted there is removed, never followed
    // and truncated. The new file is then made as CREATE_NEW_LOG_FILE makes it (a numbered variant
    // while another writer still holds the old one).
    const base::FilePath wanted(*path);
    const HANDLE folder = OpenPlainFolder(wanted.DirName());
    if (folder == INVALID_HANDLE_VALUE)
      return INVALID_HANDLE_VALUE;
    base::win::DeleteFileInFolder(folder, wanted.BaseName().value());
    ::CloseHandle(folder);
    return CreateNewLogFile(path);
  }
  // Any other state opens the file at path as given and appends, creating it when absent.
  return ::CreateFileW(path->c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kLogFileShare, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void ReadVlogLevelFromCommandLine() {
  if (!base::CommandLine::InitializedForCurrentProcess())
    return;
  const base::CommandLine* command_line = base::CommandLine::ForCurrentProcess();
  if (!command_line->HasSwitch("v"))
    return;
  const std::string value = command_line->GetSwitchValueASCII("v");
  char* end = nullptr;
  // Only a value that strtol reads to its end sets the level: "2" gives 2, while "2x" or an empty
  // value leaves it unchanged.
  const long level = std::strtol(value.c_str(), &end, 10);
  if (!value.empty() && end && *end == '\0')
    SetVlogLevel(static_cast<int>(level));
}

// Returns the text after the last '/' or '\\', so "a/b\\c.cc" gives "c.cc"; a name with no
// separator comes back whole.
const char* BaseNameOf(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\')
      base = p + 1;
  }
  return base;
}

std::string SeverityName(LogSeverity severity) {
  // Negative severities are verbose levels, e.g. -2 gives "VERBOSE2"; values past the table give
  // "UNKNOWN".
  if (severity < 0)
    return "VERBOSE" + std::to_string(-severity);
  if (severity < LOGGING_NUM_SEVERITIES)
    return kSeverityNames[severity];
  return "UNKNOWN";
}

// The character at the start of |text| when it is one that ends a line for readers that follow
// Unicode (the C1 controls with NEL, U+2028 and U+2029), with the length of its UTF-8 form; else 0.
char32_t UnicodeLineBreakAt(std::string_view text, size_t* length) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Bytes C2 followed by 80 to 9F encode the C1 controls, returned as their code point 0x80 to
  // 0x9F.
  if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) {
    *length = 2;
    return byte(1);
  }
  if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 &&
      (byte(2) == 0xA8 || byte(2) == 0xA9)) {
    *length = 3;
    // The low six bits of the third byte complete the code point: A8 gives 0x2000 | 0x28 = 0x2028.
    return 0x2000 | (byte(2) & 0x3F);
  }
  return 0;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view message) {
  // One trailing newline is dropped because Flush adds its own; any earlier newline is escaped.
  if (!message.empty() && message.back() == '\n')
    message.remove_suffix(1);
  std::string escaped;
  escaped.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    const unsigned char byte = static_cast<unsigned char>(c);
    size_t length = 0;
    if (const char32_t line_break = UnicodeLineBreakAt(message.substr(i), &length)) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\u%04X", static_cast<unsigned>(line_break));
      escaped += code;
      // Skips the rest of the multibyte break; the loop's increment moves past its first byte.
      i += length - 1;
    } else if (byte >= 0x20 || c == '\t') {
      // Tab and every byte from 0x20 up pass unchanged, 0x7F and UTF-8 that is not a line break
      // included.
      escaped += c;
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      char code[8];
      std::snprintf(code, sizeof(code), "\\x%02X", byte);
      escaped += code;
    }
  }
  return escaped;
}

namespace {

// _Exit follows in case TerminateProcess returns, so the function keeps its [[noreturn]] promise.
[[noreturn]] void EndProcessAfterFatal() {
  ::TerminateProcess(::GetCurrentProcess(), kFatalExitCode);
  std::_Exit(static_cast<int>(kFatalExitCode));
}

}  // namespace

bool InitLogging(const LoggingSettings& settings) {
  bool opened = true;
  {
    std::lock_guard<std::mutex> lock(g_log_lock);
    // Any earlier file is closed first, so a failed open leaves no file and an empty path; without
    // LOG_TO_FILE the call returns true.
    CloseLogFileLocked();
    g_logging_destination = settings.logging_dest;
    if (settings.logging_dest & LOG_TO_FILE) {
      std::wstring path =
          settings.log_file_path.empty() ? DefaultLogFilePath() : settings.log_file_path;
      g_log_file = OpenLogFile(&path, settings.delete_old);
      opened = g_log_file != INVALID_HANDLE_VALUE;
      if (opened)
        g_log_file_path = std::move(path);
    }
  }
  // The verbose level is read from the "v" switch on every call, after the lock is released.
  ReadVlogLevelFromCommandLine();
  return opened;
}

void CloseLogFile() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  CloseLogFileLocked();
}

std::wstring GetLogFileFullPath() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  return g_log_file_path;
}

void SetMinLogLevel(LogSeverity level) {
  // The minimum is capped at LOGGING_FATAL, so fatal messages are never filtered out.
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

void SetLogItems(bool process_id, bool thread_id, bool time_stamp, bool tick_count) {
  g_log_process_id = process_id;
  g_log_thread_id = thread_id;
  g_log_time_stamp = time_stamp;
  g_log_tick_count = tick_count;
}

void SetLogMessageHandler(LogMessageHandlerFunction handler) {
  g_log_message_handler = handler;
}

LogMessageHandlerFunction GetLogMessageHandler() {
  return g_log_message_handler;
}

bool ShouldCreateLogMessage(LogSeverity severity) {
  // Fatal messages are created whatever the minimum, so they still end the process.
  return severity >= g_min_log_level || severity >= LOGGING_FATAL;
}

SystemErrorCode GetLastSystemErrorCode() {
  return ::GetLastError();
}

std::string SystemErrorCodeToString(SystemErrorCode error) {
  wchar_t buffer[1024];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  error, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // Trailing CR, LF and spaces are trimmed, so the result is the text followed by e.g. " (0x5)";
  // an empty message becomes "Unknown error".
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
  std::string header = "[";
  char item[64];
  if (g_log_process_id) {
    std::snprintf(item, sizeof(item), "%lu:", ::GetCurrentProcessId());
    header += item;
  }
  if (g_log_thread_id) {
    std::snprintf(item, sizeof(item), "%lu:", ::GetCurrentThreadId());
    header += item;
  }
  if (g_log_time_stamp) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::snprintf(item, sizeof(item), "%02u%02u/%02u%02u%02u.%03u:", now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    header += item;
  }
  if (g_log_tick_count) {
    std::snprintf(item, sizeof(item), "%lu:", ::GetTickCount());
    header += item;
  }
  stream_ << header << SeverityName(severity_) << ':' << BaseNameOf(file_) << '(' << line_
          << ")] ";
  // The header's length marks where the caller's text starts; Flush escapes only from here, and
  // the handler receives it as an offset.
  message_start_ = stream_.str().size();
}

void LogMessage::Flush() {
  // Flush can run from a derived destructor and again from the base one; the flag keeps the second
  // call from writing the line twice.
  if (flushed_)
    return;
  flushed_ = true;
  const std::string whole = stream_.str();
  std::string text = whole.substr(0, message_start_) +
                     EscapeControlCharacters(std::string_view(whole).substr(message_start_));
  text += '\n';

  LogMessageHandlerFunction handler = g_log_message_handler;
  // A handler returning true takes the message and no destination sees it, yet a fatal message
  // still ends the process below.
  const bool swallowed = handler && handler(severity_, file_, line_, message_start_, text);
  if (!swallowed) {
    // Holding the lock across all destinations keeps one message's writes together and the file
    // handle stable against InitLogging or CloseLogFile.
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
      // Fatal lines reach the disk before the process ends.
      if (severity_ >= LOGGING_FATAL)
        ::FlushFileBuffers(g_log_file);
    }
  }
  if (severity_ >= LOGGING_FATAL)
    EndProcessAfterFatal();
}

LogMessageFatal::~LogMessageFatal() {
  // The process ends here whatever severity the message holds; the base destructor never gets to
  // run its own Flush.
  Flush();
  EndProcessAfterFatal();
}

Win32ErrorLogMessage::~Win32ErrorLogMessage() {
  // The error text joins the stream before this Flush writes the line; once flushed_ is set, the
  // base destructor's Flush writes nothing more.
  stream() << ": " << SystemErrorCodeToString(error_);
  Flush();
}

namespace internal {

void SetHandleAttributesReaderForTesting(HandleAttributesReader reader) {
  g_attributes_reader_for_testing = reader;
}

}  // namespace internal

}  // namespace logging

std::ostream& operator<<(std::ostream& out, std::wstring_view text) {
  return out << base::WideToUTF8(text);
}

std::ostream& operator<<(std::ostream& out, const wchar_t* text) {
  // A null pointer prints as an empty string.
  return out << base::WideToUTF8(text ? std::wstring_view(text) : std::wstring_view());
}

std::ostream& operator<<(std::ostream& out, const std::wstring& text) {
  return out << base::WideToUTF8(text);
}
