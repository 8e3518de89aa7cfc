#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"

#include <windows.h>

#include "base/logging.h"
#include "base/win/file_in_folder.h"

bool ResponseWriter::Write(const char*, int) { return true; }

bool ResponseWriter::Restart() { return true; }

FileResponseWriter::~FileResponseWriter() = default;

bool FileResponseWriter::Open(const base::FilePath& path) {
  // Downloads go into folders that other users may add names to: whatever is at the name (a link
  // to someone's file, say) goes as itself and the file is made new, never written through.
  file_.Set(base::win::CreateFreshFile(path, GENERIC_WRITE, 0));
  if (!file_.is_valid()) {
    PLOG(ERROR) << "Could not open download file for writing";
    return false;
  }
  return true;
}

bool FileResponseWriter::Write(const char* data, int size) {
  DWORD written = 0;
  const bool ok = size >= 0 && file_.is_valid() &&
                  ::WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
                  written == static_cast<DWORD>(size);
  if (!ok) PLOG(ERROR) << "Failed writing response to downloading file";
  return ok;
}

void FileResponseWriter::Close() { file_.Close(); }

bool FileResponseWriter::Restart() {
  LARGE_INTEGER start = {};
  const bool ok = file_.is_valid() && ::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) &&
                  ::SetEndOfFile(file_.get());
  if (!ok) PLOG(ERROR) << "Could not empty the download file";
  return ok;
}

StringResponseWriter::StringResponseWriter(std::string* target) : target_(target) {
  CHECK(target_);
  target_->clear();
}

bool StringResponseWriter::Write(const char* data, int size) {
  if (size < 0) return false;
  target_->append(data, static_cast<size_t>(size));
  return true;
}

bool StringResponseWriter::Restart() {
  target_->clear();
  return true;
}
