#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_RESPONSE_WRITER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_RESPONSE_WRITER_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

// Where a downloader puts the bytes of a response. The base class drops them (for requests whose
// answer does not matter).
class ResponseWriter {
 public:
  ResponseWriter() = default;
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;
  virtual ~ResponseWriter() = default;

  // Appends |size| bytes; false when they could not all be kept.
  virtual bool Write(const char* data, int size);
  virtual void Close() {}
  // Forgets everything written so far, for a server that answers a resumed request with the whole
  // response again.
  virtual bool Restart();
};

// Writes the response into a file, made new by Open (whatever was at its name goes first, a link
// as itself).
class FileResponseWriter : public ResponseWriter {
 public:
  FileResponseWriter() = default;
  ~FileResponseWriter() override;

  bool Open(const base::FilePath& path);

  bool Write(const char* data, int size) override;
  void Close() override;
  bool Restart() override;

 private:
  base::win::ScopedHandle file_;
};

// Writes the response into the caller's string, which must outlive the writer. The string is
// emptied at construction.
class StringResponseWriter : public ResponseWriter {
 public:
  explicit StringResponseWriter(std::string* target);

  bool Write(const char* data, int size) override;
  bool Restart() override;

 private:
  std::string* const target_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_RESPONSE_WRITER_H_
