/*
 * Tests the resource image helpers against images embedded in the test program itself. The checks
 * cover three things: a loaded stream holds the whole resource, decoding yields 32-bit bitmaps of
 * the expected size with alpha where expected, and DrawAlphaBitmap lets a white canvas show
 * through transparent pixels. PixelAt reads single pixels back through GetDIBits for these checks.
 */
#include "desktop/windows/installer/ui/image_utils.h"

#include <windows.h>

#include <string>

#include "gtest/gtest.h"

namespace installer {
namespace {

struct Pixel {
  int r, g, b, a;
};

// The pixel at |x|, |y| (from the top) of a 32-bit bitmap.
Pixel PixelAt(HBITMAP bitmap, int x, int y) {
  // The bitmap's own width and height size both the request header and the pixel buffer.
  BITMAP info = {};
  ::GetObjectW(bitmap, sizeof(info), &info);
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks for top-down rows, so y counts from the top, matching the callers'
  // coordinates.
  header.bmiHeader.biHeight = -info.bmHeight;
  header.bmiHeader.biPlanes = 1;
  // With 32 bits and the zeroed BI_RGB compression, each pixel arrives as one DWORD laid out
  // 0xAARRGGBB.
  header.bmiHeader.biBitCount = 32;
  // The string serves only as a zero-filled buffer of width times height DWORDs.
  std::basic_string<DWORD> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight, 0);
  // GetDIBits needs a device context to convert through, so the screen's is borrowed and released
  // right after.
  HDC dc = ::GetDC(nullptr);
  ::GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, dc);
  // Row-major index: in a 96-wide image, x 48 and y 6 read element 6 * 96 + 48 = 624. For example,
  // a value of 0x80FF0000 gives r 255, g 0, b 0, a 128.
  const DWORD value = pixels[static_cast<size_t>(y) * info.bmWidth + x];
  return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
          static_cast<int>(value & 0xFF), static_cast<int>(value >> 24)};
}

// Reads the stream back to show that it holds the resource's bytes from the start and its full
// size, and checks that a wrong id or a wrong type gives nothing.
TEST(ImageUtilsTest, StreamHoldsACopyOfTheResource) {
  ScopedStream stream = LoadPngResource(MAKEINTRESOURCEW(140), L"PNG");
  ASSERT_TRUE(stream);
  char magic[8] = {};
  ULONG read = 0;
  ASSERT_EQ(S_OK, stream->Read(magic, sizeof(magic), &read));
  // The first eight bytes must equal the PNG signature, so the copy starts at the resource's first
  // byte.
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), std::string(magic, read));
  STATSTG stat = {};
  ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(140), L"PNG");
  // The stream's size equals the resource's size, so the whole resource was copied and nothing was
  // added.
  EXPECT_EQ(::SizeofResource(nullptr, resource), stat.cbSize.QuadPart);

  EXPECT_FALSE(LoadPngResource(MAKEINTRESOURCEW(199), L"PNG"));
  // The name exists but under another type, and the lookup matches on both name and type.
  EXPECT_FALSE(LoadPngResource(MAKEINTRESOURCEW(140), L"JPG"));
}

// The host's images decode with their alpha channel; a missing one gives no bitmap.
TEST(ImageUtilsTest, BitmapsFromTheHostImages) {
  // Each case gives the expected size and whether the top-left pixel is fully transparent. The
  // JPEG has no alpha channel, so its corner must come out opaque at 255.
  const struct {
    int id;
    const wchar_t* type;
    int width, height;
    bool transparent_corner;
  } kCases[] = {
      {139, L"JPG", 160, 120, false},
      {140, L"PNG", 96, 96, true},
      {141, L"PNG", 32, 32, true},
  };
  for (const auto& c : kCases) {
    // Failures name the resource id, since the loop runs the same checks for every case.
    SCOPED_TRACE(c.id);
    HBITMAP bitmap = BitmapFromResource(MAKEINTRESOURCEW(c.id), c.type);
    ASSERT_TRUE(bitmap);
    BITMAP info = {};
    ASSERT_TRUE(::GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(c.width, info.bmWidth);
    EXPECT_EQ(c.height, info.bmHeight);
    EXPECT_EQ(32, info.bmBitsPixel);
    const Pixel corner = PixelAt(bitmap, 0, 0);
    // The alpha at 0,0 tells whether the conversion kept transparency: it must be 0 for the PNGs
    // and 255 for the JPEG.
    EXPECT_EQ(c.transparent_corner ? 0 : 255, corner.a);
    ::DeleteObject(bitmap);
  }
  // Coarse probes: the main image is red at its rim, the background nearly white at the top.
  HBITMAP product = BitmapFromResource(MAKEINTRESOURCEW(140), L"PNG");
  // A point near the top edge, horizontally centred, in the 96-pixel image.
  const Pixel rim = PixelAt(product, 48, 6);
  EXPECT_GT(rim.r, 150);
  EXPECT_LT(rim.g, 80);
  EXPECT_EQ(255, rim.a);
  ::DeleteObject(product);
  HBITMAP background = BitmapFromResource(MAKEINTRESOURCEW(139), L"JPG");
  // The centre of the top row of the 160-wide background.
  const Pixel top = PixelAt(background, 80, 0);
  EXPECT_GT(top.r, 235);
  EXPECT_GT(top.g, 235);
  EXPECT_GT(top.b, 235);
  ::DeleteObject(background);

  // With a missing id, no GDI+ work happens and the result is null.
  EXPECT_FALSE(BitmapFromResource(MAKEINTRESOURCEW(199), L"PNG"));
  // Not an image: the terms text.
  EXPECT_FALSE(BitmapFromResource(MAKEINTRESOURCEW(142), L"TXT"));
}

// Blends the decoded image onto a white 96 by 96 canvas. Pixels where the source is transparent
// must stay white, and opaque pixels must take the image's colour.
TEST(ImageUtilsTest, DrawsByPerPixelAlpha) {
  HBITMAP product = BitmapFromResource(MAKEINTRESOURCEW(140), L"PNG");
  ASSERT_TRUE(product);
  HDC screen = ::GetDC(nullptr);
  HDC source = ::CreateCompatibleDC(screen);
  HDC target = ::CreateCompatibleDC(screen);
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  // Same size as the image, so the blend copies pixel for pixel without stretching.
  header.bmiHeader.biWidth = 96;
  header.bmiHeader.biHeight = -96;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  // A DIB section gives a 32-bit surface whatever the screen's format is.
  HBITMAP canvas = ::CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  // GdiAlphaBlend reads from and writes to whatever is selected into the two contexts.
  HGDIOBJ old_source = ::SelectObject(source, product);
  HGDIOBJ old_target = ::SelectObject(target, canvas);
  // The same rectangle serves as both source and destination.
  RECT all = {0, 0, 96, 96};
  ::FillRect(target, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(DrawAlphaBitmap(target, all, source, all));
  ::SelectObject(source, old_source);
  ::SelectObject(target, old_target);

  // The transparent corner leaves the white, the disc covers it.
  const Pixel corner = PixelAt(canvas, 1, 1);
  // 1,1 lies in the image's transparent corner, so the white fill shows through unchanged.
  EXPECT_EQ(255, corner.r);
  EXPECT_EQ(255, corner.g);
  EXPECT_EQ(255, corner.b);
  // The same rim point PixelAt checked on the bitmap itself, now read from the canvas after the
  // blend.
  const Pixel rim = PixelAt(canvas, 48, 6);
  EXPECT_GT(rim.r, 150);
  EXPECT_LT(rim.g, 80);
  ::DeleteObject(canvas);
  ::DeleteObject(product);
  ::DeleteDC(source);
  ::DeleteDC(target);
}

}  // namespace
}  // namespace installer
