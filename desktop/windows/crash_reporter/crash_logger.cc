/*
 * Keeps a per-thread chain of CrashLogger objects through a thread_local pointer. Attach pushes a
 * collector onto the chain, and Detach sets the thread's pointer back to that collector's previous
 * one, whatever is current, so collectors must detach in the reverse order of their Attach calls.
 * Add accumulates one newline-ended line per message, and AppendToFile writes the lines under a
 * heading to the reporter's own log file.
 */
#include "desktop/windows/crash_reporter/crash_logger.h"

#include <cstdio>

#include "desktop/windows/crash_reporter/crash_file_stream.h"

namespace crash_reporter {

namespace {
thread_local CrashLogger* t_current = nullptr;
}  // namespace

CrashLogger::CrashLogger() = default;

CrashLogger::~CrashLogger() {
  if (attached_) Detach();
}

void CrashLogger::Attach() {
  if (attached_) return;
  previous_ = t_current;
  t_current = this;
  attached_ = true;
}

void CrashLogger::Detach() {
  if (!attached_) return;
  t_current = previous_;
  previous_ = nullptr;
  attached_ = false;
}

CrashLogger* CrashLogger::Current() { return t_current; }

void CrashLogger::Add(std::string_view file, int line, std::string_view text) {
  const size_t slash = file.find_last_of("\\/");
  // Only the text after the last slash or backslash is kept: "C:\src\crash.cc" becomes "crash.cc".
  if (slash != std::string_view::npos) file = file.substr(slash + 1);
  text_.append(file);
  text_ += ':';
  text_ += std::to_string(line);
  text_ += ':';
  text_.append(text);
  // Each message ends with exactly one newline of its own: "x.cc:12:boom" gains '\n', while
  // "x.cc:12:boom\n" is left as it is.
  if (text_.empty() || text_.back() != '\n') text_ += '\n';
}

bool CrashLogger::AppendToFile(const base::FilePath& log, const base::win::FileIdentity& made) {
  if (text_.empty()) return true;
  FILE* file = AppendToOwnCrashFile(log, made);
  if (!file) return false;
  bool ok = std::fputs("\nCrash Logger:\n", file) >= 0 &&
            std::fwrite(text_.data(), 1, text_.size(), file) == text_.size();
  // fclose runs even after a failed write, so the FILE is always released. On failure the text
  // stays, so a later call can try again.
  ok = std::fclose(file) == 0 && ok;
  if (ok) text_.clear();
  return ok;
}

}  // namespace crash_reporter
