#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/files/file_path.h"

// Usage:
//   LOG(INFO) << "text " << 42 << L"wide text" << some_file_path;
//   LOG_IF(WARNING, size > limit) << ...;
//   VLOG(2) << ...;            // shown when the verbose level (the "v" switch) is 2 or more
//   PLOG(ERROR) << "CreateFile";   // adds ": <system message> (0xN)" for GetLastError()
//   CHECK(pointer) << ...;     // logs FATAL and ends the process when false
// Each message becomes one line:
//   [pid:tid:MMDD/HHMMSS.mmm:SEVERITY:file.cc(123)] message
// Control characters in the message (C0: CR, LF, NUL, ...) are written escaped as "\r", "\n" and
// "\xNN", and those that end a line for readers that follow Unicode (the C1 controls with NEL, and
// U+2028 and U+2029) as "\uNNNN", so that no logged value can end the line and forge another one.
// Tabs are kept: they cannot break a line. Backslashes are not escaped (paths stay readable), so
// the escaping is one-way.

namespace logging {

using LogSeverity = int;
constexpr LogSeverity LOGGING_VERBOSE = -1;
constexpr LogSeverity LOGGING_INFO = 0;
constexpr LogSeverity LOGGING_WARNING = 1;
constexpr LogSeverity LOGGING_ERROR = 2;
constexpr LogSeverity LOGGING_FATAL = 3;
constexpr LogSeverity LOGGING_NUM_SEVERITIES = 4;
// <windows.h> defines ERROR as 0; LOG(ERROR) then arrives here as LOG(0).
constexpr LogSeverity LOGGING_0 = LOGGING_ERROR;
#ifdef NDEBUG
constexpr LogSeverity LOGGING_DFATAL = LOGGING_ERROR;
#else
constexpr LogSeverity LOGGING_DFATAL = LOGGING_FATAL;
#endif

// Exit code of a process ended by a FATAL message (as a __fastfail ends it).
constexpr unsigned int kFatalExitCode = 0xC0000409;

enum LoggingDestination : unsigned int {
  LOG_NONE = 0,
  LOG_TO_FILE = 1 << 0,
  LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1,
  LOG_TO_STDERR = 1 << 2,
  LOG_TO_ALL = LOG_TO_FILE | LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR,
  LOG_DEFAULT = LOG_TO_FILE,
};

enum OldFileDeletionState {
  APPEND_TO_OLD_LOG_FILE,
  // Deletes a file of that name (a link as itself, never what it leads to), then creates the file as
  // CREATE_NEW_LOG_FILE does: nothing that was there is truncated or written through.
  DELETE_OLD_LOG_FILE,
  // Creates a file that did not exist before: |log_file_path| when that name is free, else the first
  // free one of "<name>_2<ext>", "<name>_3<ext>", ... (up to 1000). An existing file is never
  // opened or truncated, and nothing is created through a link: the folder must not be a reparse
  // point (junction, symbolic link), is held open without delete sharing and the file is created
  // relative to that handle; a link at a name counts as taken, and what was created is refused
  // unless it is a plain file. For processes that write their log into a folder that a less
  // privileged user can change.
  CREATE_NEW_LOG_FILE,
};

struct LoggingSettings {
  unsigned int logging_dest = LOG_DEFAULT;
  // Empty means "debug.log" beside the executable.
  std::wstring log_file_path;
  OldFileDeletionState delete_old = APPEND_TO_OLD_LOG_FILE;
};

// Opens the log file (when logging to a file) and reads the verbose level from the "v" switch of the
// process command line. May be called again to switch destinations. False when the file cannot be
// opened. Until the first call messages go to the system debug log only.
bool InitLogging(const LoggingSettings& settings);
// Closes the log file; later messages go to the remaining destinations.
void CloseLogFile();
// The file that messages are written to (with CREATE_NEW_LOG_FILE the name that was chosen); empty
// when there is none.
std::wstring GetLogFileFullPath();

// Messages below this severity are dropped (FATAL never is). VLOG is gated by the verbose level only.
void SetMinLogLevel(LogSeverity level);
LogSeverity GetMinLogLevel();
void SetVlogLevel(int level);
int GetVlogLevel();

// A message as the log writes it. Control characters would let a logged value end its line and
// start a forged one, so they are written as escapes (\n, \x01, \u2028); a single trailing line feed
// is the line's own end (as from std::endl) and is dropped, not escaped.
std::string EscapeControlCharacters(std::string_view message);

// Sees every message before it is written; returning true swallows it. |str| is the whole line,
// header included, and |message_start| is where the message text begins in it.
using LogMessageHandlerFunction = bool (*)(int severity, const char* file, int line,
                                           size_t message_start, const std::string& str);
void SetLogMessageHandler(LogMessageHandlerFunction handler);
LogMessageHandlerFunction GetLogMessageHandler();

bool ShouldCreateLogMessage(LogSeverity severity);
inline bool VlogIsOn(int verbose_level) {
  return verbose_level <= GetVlogLevel();
}

using SystemErrorCode = unsigned long;
SystemErrorCode GetLastSystemErrorCode();
// "<system message text> (0xN)".
std::string SystemErrorCodeToString(SystemErrorCode error);

// The stream behind a log message. Wide text goes in as UTF-8; everything else as std::ostream
// prints it.
class LogStream {
 public:
  LogStream& operator<<(std::wstring_view text);
  LogStream& operator<<(wchar_t c) { return *this << std::wstring_view(&c, 1); }
  LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(out_);
    return *this;
  }
  LogStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    manipulator(out_);
    return *this;
  }
  template <typename T>
    requires(!std::is_convertible_v<const T&, std::wstring_view>)
  LogStream& operator<<(const T& value) {
    out_ << value;
    return *this;
  }

  std::ostream& ostream() { return out_; }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // For CHECK: starts the message with "Check failed: <condition>. ".
  LogMessage(const char* file, int line, const char* failed_condition);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  virtual ~LogMessage();

  LogStream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }

 protected:
  // Writes the message once; a FATAL message then ends the process.
  void Flush();

 private:
  void WriteHeader();

  LogSeverity severity_;
  const char* file_;
  int line_;
  size_t message_start_ = 0;
  bool flushed_ = false;
  LogStream stream_;
};

// A FATAL message whose end the compiler can see (NOTREACHED in a function that returns a value).
class LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line) : LogMessage(file, line, LOGGING_FATAL) {}
  [[noreturn]] ~LogMessageFatal() override;
};

// Appends the system message of an error code taken before the message's arguments were evaluated.
class Win32ErrorLogMessage : public LogMessage {
 public:
  Win32ErrorLogMessage(const char* file, int line, LogSeverity severity, SystemErrorCode error)
      : LogMessage(file, line, severity), error_(error) {}
  ~Win32ErrorLogMessage() override;

 private:
  SystemErrorCode error_;
};

// Lets the LOG macros be used as a statement that returns void on both branches of ?:.
class LogMessageVoidify {
 public:
  void operator&(LogStream&) {}
};

namespace internal {
// Reads the file attributes of what a handle refers to; CREATE_NEW_LOG_FILE decides with it whether
// a folder or a new file may be used. Tests replace it to present links that the system under test
// cannot make; null puts the real one back.
using HandleAttributesReader = bool (*)(void* handle, unsigned long* attributes);
void SetHandleAttributesReaderForTesting(HandleAttributesReader reader);
}  // namespace internal

}  // namespace logging

// Wide text on ordinary std::ostreams (gtest messages, string streams), as UTF-8.
std::ostream& operator<<(std::ostream& out, std::wstring_view text);
std::ostream& operator<<(std::ostream& out, const wchar_t* text);
std::ostream& operator<<(std::ostream& out, const std::wstring& text);

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) (::logging::ShouldCreateLogMessage(::logging::LOGGING_##severity))
#define LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOGGING_##severity).stream()

#define LOG(severity) \
  LAZY_STREAM(LOG_STREAM(severity), ::logging::ShouldCreateLogMessage(::logging::LOGGING_##severity))
#define LOG_IF(severity, condition)                                                           \
  LAZY_STREAM(LOG_STREAM(severity),                                                           \
              ::logging::ShouldCreateLogMessage(::logging::LOGGING_##severity) && (condition))

#define VLOG_IS_ON(verbose_level) (::logging::VlogIsOn(verbose_level))
#define VLOG(verbose_level)                                                        \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream(), \
              VLOG_IS_ON(verbose_level))
#define VLOG_IF(verbose_level, condition)                                          \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream(), \
              VLOG_IS_ON(verbose_level) && (condition))

#define PLOG_STREAM(severity)                                                 \
  ::logging::Win32ErrorLogMessage(__FILE__, __LINE__, ::logging::LOGGING_##severity, \
                                  ::logging::GetLastSystemErrorCode())         \
      .stream()
#define PLOG(severity) \
  LAZY_STREAM(PLOG_STREAM(severity), ::logging::ShouldCreateLogMessage(::logging::LOGGING_##severity))
#define PLOG_IF(severity, condition)                                                          \
  LAZY_STREAM(PLOG_STREAM(severity),                                                          \
              ::logging::ShouldCreateLogMessage(::logging::LOGGING_##severity) && (condition))

#define CHECK(condition) \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, #condition).stream(), !(condition))
#define PCHECK(condition)                                                          \
  LAZY_STREAM(PLOG_STREAM(FATAL) << "Check failed: " #condition ". ", !(condition))
#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_LT(a, b) CHECK((a) < (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))

#define NOTREACHED() \
  ::logging::LogMessageVoidify() & ::logging::LogMessageFatal(__FILE__, __LINE__).stream() << "NOTREACHED hit. "

#ifdef NDEBUG
#define DCHECK_IS_ON() false
#else
#define DCHECK_IS_ON() true
#endif

// Compiled in every build (so their arguments stay valid code) but only run when DCHECK_IS_ON().
#define DLOG(severity) LAZY_STREAM(LOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity))
#define DLOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity) && (condition))
#define DVLOG(verbose_level)                                                       \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream(), \
              DCHECK_IS_ON() && VLOG_IS_ON(verbose_level))
#define DPLOG(severity) LAZY_STREAM(PLOG_STREAM(severity), DCHECK_IS_ON() && LOG_IS_ON(severity))
#define DCHECK(condition)                                                            \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, #condition).stream(), \
              DCHECK_IS_ON() && !(condition))

#endif  // BASE_LOGGING_H_
