/*
 * Wraps handles from the fresh-file and own-file helpers as C streams, so crash files are written
 * with stdio. Each handle's ownership passes to its stream.
 */
#include "desktop/windows/crash_reporter/crash_file_stream.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "base/win/file_in_folder.h"

namespace crash_reporter {

namespace {

// |file| as a C stream that owns it; the handle is closed when no stream can be made.
FILE* StreamOf(HANDLE file, int flags, const char* mode) {
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  // Before a descriptor exists the handle is closed here; once one exists, closing the descriptor
  // closes the handle.
  if (descriptor == -1) {
    ::CloseHandle(file);
    return nullptr;
  }
  FILE* stream = _fdopen(descriptor, mode);
  if (!stream) _close(descriptor);
  return stream;
}

}  // namespace

FILE* CreateFreshCrashFile(const base::FilePath& path, bool binary,
                           base::win::FileIdentity* made) {
  const HANDLE file = base::win::CreateFreshFile(path, GENERIC_WRITE, FILE_SHARE_READ, made);
  return StreamOf(file, _O_WRONLY | (binary ? _O_BINARY : _O_TEXT), binary ? "wb" : "w");
}

FILE* AppendToOwnCrashFile(const base::FilePath& path, const base::win::FileIdentity& made) {
  const HANDLE file = base::win::OpenOwnFile(path, made, FILE_APPEND_DATA, FILE_SHARE_READ);
  // FILE_APPEND_DATA together with _O_APPEND makes every write land at the end of the file.
  return StreamOf(file, _O_WRONLY | _O_APPEND | _O_TEXT, "a");
}

}  // namespace crash_reporter
