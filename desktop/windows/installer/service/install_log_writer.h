#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_WRITER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_WRITER_H_

#include <string>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/install_log.h"

// Writes "installation_status.xml". Needs a thread that has initialised COM as a single-threaded
// apartment.
class InstallLogWriter {
 public:
  InstallLogWriter();
  InstallLogWriter(const InstallLogWriter&) = delete;
  InstallLogWriter& operator=(const InstallLogWriter&) = delete;
  ~InstallLogWriter();

  // Replaces |path| with |log| as UTF-8 without a byte-order mark. The file is replaced in one
  // move from a temporary file beside it, so readers only ever see the old or the new whole log.
  // False (logged) when |log| holds an entry that InstallLogReader would reject, when the document
  // cannot be built, or when the file cannot be written; |path| is then unchanged.
  bool WriteToFile(const InstallLog& log, const base::FilePath& path);

  // The document that WriteToFile writes.
  static bool Serialize(const InstallLog& log, std::string* text);
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_WRITER_H_
