#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOGGER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOGGER_H_

#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"

namespace crash_reporter {

// Collects the log messages of one thread while that thread writes a text crash report, so that
// they can be appended to the report. Attached per thread; the previous collector comes back on
// detach.
class CrashLogger {
 public:
  CrashLogger();
  CrashLogger(const CrashLogger&) = delete;
  CrashLogger& operator=(const CrashLogger&) = delete;
  ~CrashLogger();

  void Attach();
  void Detach();
  // The collector of the calling thread, or null.
  static CrashLogger* Current();

  // One message: "<file base name>:<line>:<text>".
  void Add(std::string_view file, int line, std::string_view text);
  const std::string& text() const { return text_; }

  // Appends "\nCrash Logger:\n" and the collected text to |log|, the file the reporter made
  // (|made|), in text mode; empties the collector on success. Nothing to append is a success.
  bool AppendToFile(const base::FilePath& log, const base::win::FileIdentity& made);

 private:
  std::string text_;
  CrashLogger* previous_ = nullptr;
  bool attached_ = false;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_LOGGER_H_
