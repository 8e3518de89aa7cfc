/*
 * Captures log messages for tests. The constructor installs the static Collect as the process's
 * log handler, and the destructor puts the earlier handler back. Messages live in one static list
 * behind one static mutex, shared by all instances and cleared only when a capture starts; Has and
 * All read that list.
 */
#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_TEST_LOG_CAPTURE_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_TEST_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/logging.h"

namespace rc_l10n {

// Collects (and swallows) the log messages written while it lives.
class ScopedLogCapture {
 public:
  ScopedLogCapture() : previous_(logging::GetLogMessageHandler()) {
    std::lock_guard<std::mutex> lock(Lock());
    Messages().clear();
    logging::SetLogMessageHandler(&Collect);
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  // Collected messages stay in the list after the capture ends, until the next capture starts.
  ~ScopedLogCapture() { logging::SetLogMessageHandler(previous_); }

  // True when a message at |severity| contains |text|.
  bool Has(logging::LogSeverity severity, std::string_view text) const {
    std::lock_guard<std::mutex> lock(Lock());
    for (const auto& [message_severity, message] : Messages())
      if (message_severity == severity && message.find(text) != std::string::npos) return true;
    return false;
  }

  std::string All() const {
    std::lock_guard<std::mutex> lock(Lock());
    std::string all;
    for (const auto& entry : Messages()) all += entry.second + "\n";
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::pair<int, std::string>>& Messages() {
    static std::vector<std::pair<int, std::string>> messages;
    return messages;
  }
  // Returning true marks the message as handled, so it goes nowhere else. Taking the text from
  // message_start on drops the log header, and trailing line ends are trimmed.
  static bool Collect(int severity, const char*, int, size_t message_start, const std::string& str) {
    std::lock_guard<std::mutex> lock(Lock());
    std::string message = str.substr(message_start);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    Messages().emplace_back(severity, std::move(message));
    return true;
  }

  logging::LogMessageHandlerFunction previous_;
};

}  // namespace rc_l10n

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_TEST_LOG_CAPTURE_H_
