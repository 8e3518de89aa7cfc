#include "tests/ui_driver/ui_driver.h"

#include <commctrl.h>

#include "zlib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ui_driver {

namespace {

constexpr DWORD kPollMs = 10;
constexpr UINT kSendTimeoutMs = 5000;
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr int kMessageBoxTextId = 0xFFFF;

// SendMessage that gives up on a window whose thread does not answer.
LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kSendTimeoutMs, &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

bool IsDialogWindow(HWND window) {
  return ClassOf(window) == kDialogClass;
}

DWORD ProcessOf(HWND window) {
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  return process_id;
}

struct ChildDialogSearch {
  int id;
  HWND found;
};

BOOL CALLBACK FindInChildDialog(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ChildDialogSearch*>(param);
  if (!IsDialogWindow(child)) return TRUE;
  search->found = ::GetDlgItem(child, search->id);
  return search->found ? FALSE : TRUE;
}

struct TopLevelSearch {
  std::wstring_view caption;
  DWORD process_id;
  HWND exclude;
  bool dialogs_only;
  HWND found;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TopLevelSearch*>(param);
  if (window == search->exclude || !::IsWindowVisible(window)) return TRUE;
  if (search->process_id && ProcessOf(window) != search->process_id) return TRUE;
  if (search->dialogs_only && !IsDialogWindow(window)) return TRUE;
  if (!search->dialogs_only) {
    wchar_t caption[512] = {};
    ::GetWindowTextW(window, caption, 512);
    if (search->caption != caption) return TRUE;
  }
  search->found = window;
  return FALSE;
}

// The control that stands for |window| in its dialog: a control's own child (the edit field of a
// combo box) counts as the control.
HWND DialogControlOf(HWND window) {
  while (window) {
    HWND parent = ::GetParent(window);
    if (!parent || IsDialogWindow(parent)) return window;
    window = parent;
  }
  return nullptr;
}

// A usable control: present, shown, and enabled together with every window around it (a window
// disabled while its message box shows takes no clicks).
HWND ActionableControl(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  if (!control || !::IsWindowVisible(control)) return nullptr;
  for (HWND window = control; window; window = ::GetParent(window)) {
    if (!::IsWindowEnabled(window)) return nullptr;
    if (!(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)) break;
  }
  return control;
}

void NotifyParent(HWND control, WORD code) {
  ::PostMessageW(::GetParent(control), WM_COMMAND,
                 MAKEWPARAM(::GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// The edit field of |control|: the control itself when it is an edit control, else its edit child
// (that of a drop-down combo box).
HWND EditFieldOf(HWND control) {
  if (!control) return nullptr;
  if (_wcsicmp(ClassOf(control).c_str(), L"Edit") == 0) return control;
  return ::FindWindowExW(control, nullptr, L"Edit", nullptr);
}

bool WriteFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

void AppendBigEndian(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendLittleEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void AppendPngChunk(std::string* out, const char* type, const std::string& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out->append(typed);
  AppendBigEndian(out, static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(kPollMs);
  }
}

HWND FindTopLevelWindow(const std::wstring& caption, DWORD process_id) {
  TopLevelSearch search = {caption, process_id, nullptr, false, nullptr};
  ::EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForTopLevelWindow(const std::wstring& caption, DWORD process_id, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitFor([&] { return (found = FindTopLevelWindow(caption, process_id)) != nullptr; }, timeout_ms);
  return found;
}

bool WaitForWindowGone(HWND window, DWORD timeout_ms) {
  return WaitFor([window] { return !::IsWindow(window) || !::IsWindowVisible(window); }, timeout_ms);
}

HWND Control(HWND dialog, int id) {
  if (HWND control = ::GetDlgItem(dialog, id)) return control;
  ChildDialogSearch search = {id, nullptr};
  ::EnumChildWindows(dialog, &FindInChildDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool IsVisible(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  return control && ::IsWindowVisible(control);
}

bool IsEnabled(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  return control && ::IsWindowEnabled(control);
}

std::wstring Text(HWND window) {
  if (!window) return std::wstring();
  const LRESULT length = Send(window, WM_GETTEXTLENGTH);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return text;
}

std::wstring Text(HWND dialog, int id) {
  return Text(Control(dialog, id));
}

int FocusedControlId(HWND dialog) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus)
    return 0;
  if (!::IsChild(dialog, info.hwndFocus)) return 0;
  HWND control = DialogControlOf(info.hwndFocus);
  return control ? ::GetDlgCtrlID(control) : 0;
}

ProgressState Progress(HWND dialog, int id) {
  ProgressState state;
  HWND bar = Control(dialog, id);
  if (!bar) return state;
  state.position = static_cast<int>(Send(bar, PBM_GETPOS));
  state.low = static_cast<int>(Send(bar, PBM_GETRANGE, TRUE, 0));
  state.high = static_cast<int>(Send(bar, PBM_GETRANGE, FALSE, 0));
  state.marquee = (::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
  return state;
}

int ComboSelection(HWND dialog, int id) {
  HWND combo = Control(dialog, id);
  return combo ? static_cast<int>(Send(combo, CB_GETCURSEL)) : CB_ERR;
}

std::vector<std::wstring> ComboItems(HWND dialog, int id) {
  std::vector<std::wstring> items;
  HWND combo = Control(dialog, id);
  if (!combo) return items;
  const LRESULT count = Send(combo, CB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i));
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT copied =
        Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, std::max<LRESULT>(length, 0))));
    items.push_back(text);
  }
  return items;
}

std::wstring ComboEditText(HWND dialog, int id) {
  return Text(dialog, id);
}

int CheckState(HWND dialog, int id) {
  HWND button = Control(dialog, id);
  return button ? static_cast<int>(Send(button, BM_GETCHECK)) : BST_UNCHECKED;
}

TextSelection EditSelection(HWND dialog, int id) {
  HWND edit = EditFieldOf(Control(dialog, id));
  if (!edit) return TextSelection();
  // Without pointers the answer packs both ends into 16 bits each.
  const LRESULT packed = Send(edit, EM_GETSEL);
  if (packed == -1) return TextSelection();
  return TextSelection{LOWORD(packed), HIWORD(packed)};
}

bool Click(HWND dialog, int id) {
  HWND button = ActionableControl(dialog, id);
  return button && ::PostMessageW(button, BM_CLICK, 0, 0);
}

bool SelectComboItem(HWND dialog, int id, int index) {
  HWND combo = ActionableControl(dialog, id);
  if (!combo || Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index)) != index) return false;
  NotifyParent(combo, CBN_SELCHANGE);
  return true;
}

bool TypeComboText(HWND dialog, int id, const std::wstring& text) {
  HWND combo = ActionableControl(dialog, id);
  if (!combo) return false;
  // Typing leaves no entry selected.
  Send(combo, CB_SETCURSEL, static_cast<WPARAM>(-1));
  if (Send(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != TRUE) return false;
  NotifyParent(combo, CBN_EDITCHANGE);
  return true;
}

bool TypeKey(HWND dialog, int id, wchar_t key) {
  HWND edit = EditFieldOf(ActionableControl(dialog, id));
  return edit && ::PostMessageW(edit, WM_CHAR, key, 1) != FALSE;
}

bool SelectText(HWND dialog, int id, int start, int end) {
  HWND edit = EditFieldOf(ActionableControl(dialog, id));
  return edit && ::PostMessageW(edit, EM_SETSEL, start, end) != FALSE;
}

bool Close(HWND window) {
  return ::PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
}

HWND WaitForMessageBox(DWORD process_id, HWND exclude, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitFor(
      [&] {
        TopLevelSearch search = {L"", process_id, exclude, true, nullptr};
        ::EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
        found = search.found;
        return found != nullptr;
      },
      timeout_ms);
  return found;
}

std::wstring MessageBoxText(HWND box) {
  return Text(::GetDlgItem(box, kMessageBoxTextId));
}

bool AnswerMessageBox(HWND box, int button_id) {
  HWND button = ::GetDlgItem(box, button_id);
  if (!button || !::IsWindowVisible(button) || !::IsWindowEnabled(button)) return false;
  return ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

COLORREF Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

double Image::FractionNear(const RECT& rect, COLORREF color, int tolerance) const {
  const int left = std::max<int>(rect.left, 0), top = std::max<int>(rect.top, 0);
  const int right = std::min<int>(rect.right, width), bottom = std::min<int>(rect.bottom, height);
  if (left >= right || top >= bottom) return 0.0;
  int near_count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const COLORREF pixel = At(x, y);
      if (std::abs(GetRValue(pixel) - GetRValue(color)) <= tolerance &&
          std::abs(GetGValue(pixel) - GetGValue(color)) <= tolerance &&
          std::abs(GetBValue(pixel) - GetBValue(color)) <= tolerance) {
        ++near_count;
      }
    }
  }
  return static_cast<double>(near_count) / ((right - left) * (bottom - top));
}

Image CaptureWindow(HWND window) {
  Image image;
  RECT rect;
  if (!::GetWindowRect(window, &rect)) return image;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return image;

  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    if (::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT)) {
      ::GdiFlush();
      const auto* source = static_cast<const uint32_t*>(bits);
      image.width = width;
      image.height = height;
      image.pixels.reserve(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        image.pixels.push_back(source[i] & 0x00FFFFFF);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return image;
}

bool SavePng(const Image& image, const std::wstring& path) {
  if (image.empty()) return false;
  std::string raw;
  raw.reserve(static_cast<size_t>(image.height) * (image.width * 3 + 1));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');  // no filter
    for (int x = 0; x < image.width; ++x) {
      const uint32_t pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
      raw.push_back(static_cast<char>((pixel >> 16) & 0xFF));
      raw.push_back(static_cast<char>((pixel >> 8) & 0xFF));
      raw.push_back(static_cast<char>(pixel & 0xFF));
    }
  }
  uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string compressed(compressed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9) != Z_OK)
    return false;
  compressed.resize(compressed_size);

  std::string header;
  AppendBigEndian(&header, static_cast<uint32_t>(image.width));
  AppendBigEndian(&header, static_cast<uint32_t>(image.height));
  header.append({8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, not interlaced
  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendPngChunk(&png, "IHDR", header);
  AppendPngChunk(&png, "IDAT", compressed);
  AppendPngChunk(&png, "IEND", std::string());
  return WriteFile(path, png);
}

bool SaveBmp(const Image& image, const std::wstring& path) {
  if (image.empty()) return false;
  const uint32_t data_size = static_cast<uint32_t>(image.pixels.size() * 4);
  std::string bmp = "BM";
  AppendLittleEndian(&bmp, 14 + 40 + data_size, 4);
  AppendLittleEndian(&bmp, 0, 4);
  AppendLittleEndian(&bmp, 14 + 40, 4);
  AppendLittleEndian(&bmp, 40, 4);
  AppendLittleEndian(&bmp, static_cast<uint32_t>(image.width), 4);
  AppendLittleEndian(&bmp, static_cast<uint32_t>(-image.height), 4);  // top-down rows
  AppendLittleEndian(&bmp, 1, 2);
  AppendLittleEndian(&bmp, 32, 2);
  AppendLittleEndian(&bmp, BI_RGB, 4);
  AppendLittleEndian(&bmp, data_size, 4);
  for (int i = 0; i < 4; ++i) AppendLittleEndian(&bmp, 0, 4);
  for (uint32_t pixel : image.pixels) AppendLittleEndian(&bmp, pixel, 4);
  return WriteFile(path, bmp);
}

RECT ControlRect(HWND dialog, int id) {
  RECT rect = {};
  RECT window_rect;
  HWND control = Control(dialog, id);
  if (!control || !::GetWindowRect(control, &rect) || !::GetWindowRect(dialog, &window_rect))
    return RECT{};
  ::OffsetRect(&rect, -window_rect.left, -window_rect.top);
  return rect;
}

}  // namespace ui_driver
