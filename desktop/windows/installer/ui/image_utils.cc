/*
 * Loads images stored as resources in the program's main module, turns them into 32-bit GDI
 * bitmaps and draws such bitmaps by their alpha channel. LoadPngResource copies a resource into
 * movable global memory and wraps that copy in a COM stream. BitmapFromResource passes the stream
 * to GDI+ through its flat API and converts the decoded image into an HBITMAP. GetGdiplus looks up
 * the five GDI+ entry points once per process, and GDI+ is started and shut down around each
 * conversion. DrawAlphaBitmap does not depend on the other two: it blends whatever the caller has
 * selected into the two device contexts.
 */
#include "desktop/windows/installer/ui/image_utils.h"

#include <cstring>

#include "base/logging.h"
#include "base/win/system_library.h"

namespace installer {

namespace {

// The flat API of GDI+ 1.0, looked up at run time: gdiplus.dll is not one of Windows' known DLLs.
struct GdiplusStartupInput {
  // GdiplusStartup reads this through a pointer, so the layout must match the library's input.
  // BitmapFromResource passes version 1 with no callback and leaves the background thread and
  // external codecs enabled.
  UINT32 version;
  void* debug_event_callback;
  BOOL suppress_background_thread;
  BOOL suppress_external_codecs;
};
using GpBitmap = void;
using GdiplusStartupFunction = int(WINAPI*)(ULONG_PTR*, const GdiplusStartupInput*, void*);
using GdiplusShutdownFunction = void(WINAPI*)(ULONG_PTR);
using CreateBitmapFromStreamFunction = int(WINAPI*)(IStream*, GpBitmap**);
using CreateHbitmapFromBitmapFunction = int(WINAPI*)(GpBitmap*, HBITMAP*, DWORD);
using DisposeImageFunction = int(WINAPI*)(GpBitmap*);
// Every flat function returns this status on success, and any other value counts as failure.
constexpr int kGdiplusOk = 0;
// A fully transparent background for the converted bitmap.
constexpr DWORD kTransparent = 0x00000000;

// Entry points resolved from gdiplus.dll. Each one stays null if the library or that export is
// missing.
struct Gdiplus {
  GdiplusStartupFunction startup = nullptr;
  GdiplusShutdownFunction shutdown = nullptr;
  CreateBitmapFromStreamFunction create_bitmap_from_stream = nullptr;
  CreateHbitmapFromBitmapFunction create_hbitmap_from_bitmap = nullptr;
  DisposeImageFunction dispose_image = nullptr;

  // All five must be present: if even one lookup failed, BitmapFromResource returns no bitmap and
  // reads no resource.
  bool complete() const {
    return startup && shutdown && create_bitmap_from_stream && create_hbitmap_from_bitmap &&
           dispose_image;
  }
};

// GetProcAddress returns a generic FARPROC, so the cast goes through void* to reach the specific
// signature. A missing export yields null.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Because the function-local static is initialised once, the lookup runs a single time per
// process. If the library fails to load, every pointer stays null for the rest of the run and the
// load is never retried.
const Gdiplus& GetGdiplus() {
  static const Gdiplus gdiplus = [] {
    Gdiplus functions;
    HMODULE module = base::win::LoadSideBySideOrSystemLibrary(L"gdiplus.dll");
    if (!module) return functions;
    functions.startup = Lookup<GdiplusStartupFunction>(module, "GdiplusStartup");
    functions.shutdown = Lookup<GdiplusShutdownFunction>(module, "GdiplusShutdown");
    functions.create_bitmap_from_stream =
        Lookup<CreateBitmapFromStreamFunction>(module, "GdipCreateBitmapFromStream");
    functions.create_hbitmap_from_bitmap =
        Lookup<CreateHbitmapFromBitmapFunction>(module, "GdipCreateHBITMAPFromBitmap");
    functions.dispose_image = Lookup<DisposeImageFunction>(module, "GdipDisposeImage");
    return functions;
  }();
  return gdiplus;
}

}  // namespace

ScopedStream LoadPngResource(const wchar_t* name, const wchar_t* type) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(module, name, type);
  // A missing name, or a name stored under a different type, yields no stream.
  if (!resource) return nullptr;
  const DWORD size = ::SizeofResource(module, resource);
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  // An empty resource is treated the same as a missing one.
  if (!data || size == 0) return nullptr;

  // CreateStreamOnHGlobal needs memory from GlobalAlloc, and the resource's own data is not such
  // memory, so it is copied.
  HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  void* target = ::GlobalLock(copy);
  if (!target) {
    ::GlobalFree(copy);
    return nullptr;
  }
  std::memcpy(target, data, size);
  ::GlobalUnlock(copy);
  IStream* stream = nullptr;
  // TRUE hands the copy to the stream, which frees it on its last Release. Only when stream
  // creation fails does the copy still belong here and need freeing.
  if (FAILED(::CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    ::GlobalFree(copy);
    return nullptr;
  }
  return ScopedStream(stream);
}

HBITMAP BitmapFromResource(const wchar_t* name, const wchar_t* type) {
  const Gdiplus& gdiplus = GetGdiplus();
  // Checked first, so a machine without GDI+ never loads the resource.
  if (!gdiplus.complete()) return nullptr;
  ScopedStream stream = LoadPngResource(name, type);
  if (!stream) return nullptr;

  ULONG_PTR token = 0;
  const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  // The token ties this startup to the shutdown at the end. A failed startup returns before any
  // decoding.
  if (gdiplus.startup(&token, &input, nullptr) != kGdiplusOk) return nullptr;
  HBITMAP result = nullptr;
  GpBitmap* bitmap = nullptr;
  // A stream that is not a decodable image fails here, so result stays null and the function
  // reports no bitmap.
  if (gdiplus.create_bitmap_from_stream(stream.get(), &bitmap) == kGdiplusOk && bitmap) {
    // Pixels the image leaves transparent get the fully transparent background colour.
    if (gdiplus.create_hbitmap_from_bitmap(bitmap, &result, kTransparent) != kGdiplusOk)
      result = nullptr;
    gdiplus.dispose_image(bitmap);
  }
  // The stream is released while GDI+ is still running, before the token is shut down.
  stream.reset();
  gdiplus.shutdown(token);
  return result;
}

bool DrawAlphaBitmap(HDC destination_dc, const RECT& destination, HDC source_dc, const RECT& source) {
  // A constant alpha of 255 leaves each source pixel's own alpha unscaled, and AC_SRC_ALPHA makes
  // the blend use that per-pixel alpha.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return ::GdiAlphaBlend(destination_dc, destination.left, destination.top,
                         destination.right - destination.left, destination.bottom - destination.top,
                         source_dc, source.left, source.top, source.right - source.left,
                         source.bottom - source.top, blend) != FALSE;
}

}  // namespace installer
