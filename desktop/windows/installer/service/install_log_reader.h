#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_READER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_READER_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/xml_reader.h"

// Reads "installation_status.xml". Needs a thread that has initialised COM as a single-threaded
// apartment.
class InstallLogReader {
 public:
  InstallLogReader();
  InstallLogReader(const InstallLogReader&) = delete;
  InstallLogReader& operator=(const InstallLogReader&) = delete;
  ~InstallLogReader();

  // Fills |log| from |path|, the log of the installation in the folder that holds it.
  // Stops at the first problem, logs it and returns false; |log| is then a default record, nothing
  // of the rejected file. An entry that no installation of this product writes there (see
  // install_log_validation.h) is such a problem, so that nothing can make an uninstallation reach
  // beyond the installation.
  bool ReadFromFile(InstallLog* log, const base::FilePath& path);
  // The same for a log that belongs to the installation of |scope| wherever it lies (an old log
  // kept in a subfolder of the install folder).
  bool ReadFromFile(InstallLog* log, const base::FilePath& path, const InstallLogScope& scope);

  // Why the last read failed.
  const std::string& error() const { return error_; }

 private:
  // Reads the document at path_ into |log| (a default record), checking the shape of each entry.
  bool Read(InstallLog* log);
  bool ReadRoot(InstallLog* log);
  bool ReadPath(InstallLog* log);
  // Reads the "file" children of the current element into |files|; |texts| are the error texts
  // for: no first child, a misnamed child, a child without text, a traversal error, no way back.
  bool ReadFileList(std::vector<base::FilePath>* files, const char* const (&texts)[5]);
  bool ReadRegistryKeys(std::vector<InstallLogRegistryKey>* keys);
  bool ReadRegistryValues(InstallLogRegistryKey* key);
  bool ReadShortcut(InstallLog* log);
  bool ReadComponents(InstallLog* log);
  bool ReadComponent(InstallLog* log);

  bool Fail(std::string error);
  // The current element's name; empty when it cannot be read.
  std::string CurrentName();

  XmlReader reader_;
  std::string error_;
  base::FilePath path_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_INSTALL_LOG_READER_H_
