#ifndef DESKTOP_WINDOWS_INSTALLER_UI_IMAGE_UTILS_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_IMAGE_UTILS_H_

#include <windows.h>

#include <objidl.h>

#include <memory>

namespace installer {

struct StreamReleaser {
  void operator()(IStream* stream) const { stream->Release(); }
};
using ScopedStream = std::unique_ptr<IStream, StreamReleaser>;

// A stream on a copy of the resource |name| of |type| in the program's main module (the host), which
// frees the copy when released; none when the resource is missing.
ScopedStream LoadPngResource(const wchar_t* name, const wchar_t* type);

// The PNG or JPEG resource |name| of |type| of the main module as a 32-bit bitmap with its alpha
// channel (transparent where the image is); none when it is missing or cannot be decoded. The caller
// deletes it.
HBITMAP BitmapFromResource(const wchar_t* name, const wchar_t* type);

// Blends the |source| rectangle of |source_dc| over |destination| of |destination_dc| by the bitmap's
// per-pixel alpha, stretching it to fit.
bool DrawAlphaBitmap(HDC destination_dc, const RECT& destination, HDC source_dc, const RECT& source);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_IMAGE_UTILS_H_
