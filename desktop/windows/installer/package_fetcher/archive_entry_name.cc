/*
 * Checks the names of archive entries before they become paths under the unpack folder.
 * NormalizeArchiveEntryName converts '/' to '\', rejects any ':', then walks the parts between
 * separators and rejects any part that IsSafePart refuses. IsSafePart refuses parts made only of
 * dots and spaces, which includes empty parts, and device names, for which IsDeviceName compares
 * the text before the first dot against fixed names without regard to ASCII case. HasShortNamePart
 * walks the parts the same way and reports those shaped like 8.3 short names.
 */
#include "desktop/windows/installer/package_fetcher/archive_entry_name.h"

#include <utility>

namespace {

// Only a to z are folded to upper case, so the comparison does not depend on the locale.
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - L'a' + L'A');
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - L'a' + L'A');
    if (x != y)
      return false;
  }
  return true;
}

// Windows reserves these names in every folder, with any extension and trailing spaces.
bool IsDeviceName(std::wstring_view part) {
  // Text after the first dot is ignored and trailing spaces are dropped. Example: "con .txt" gives
  // "con", which matches CON.
  std::wstring_view base = part.substr(0, part.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  static constexpr std::wstring_view kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$",
                                                   L"CONOUT$"};
  for (std::wstring_view device : kDevices)
    if (EqualsIgnoringAsciiCase(base, device))
      return true;
  // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits Windows accepts there.
  if (base.size() == 4 && (EqualsIgnoringAsciiCase(base.substr(0, 3), L"COM") ||
                           EqualsIgnoringAsciiCase(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

bool IsSafePart(std::wstring_view part) {
  // Windows drops trailing dots and spaces, so ". ." or "..." would act as "..".
  const size_t significant = part.find_last_not_of(L". ");
  if (significant == std::wstring_view::npos)
    return false;
  return !IsDeviceName(part);
}

}  // namespace

bool NormalizeArchiveEntryName(std::wstring_view name, std::wstring* relative_path) {
  std::wstring normalized(name);
  for (wchar_t& c : normalized)
    if (c == L'/') c = L'\\';
  // Rejecting every ':' covers both drive letters ("C:x") and stream names ("a.txt:s").
  if (normalized.empty() || normalized.find(L':') != std::wstring::npos)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = normalized.find(L'\\', start);
    const std::wstring_view part =
        std::wstring_view(normalized).substr(start, end == std::wstring::npos ? end : end - start);
    // An empty first part is an absolute or UNC name; an empty later one a doubled separator.
    if (!IsSafePart(part))
      return false;
    if (end == std::wstring::npos)
      break;
    start = end + 1;
  }
  *relative_path = std::move(normalized);
  return true;
}

bool HasShortNamePart(std::wstring_view relative_path) {
  size_t start = 0;
  for (;;) {
    const size_t end = relative_path.find(L'\\', start);
    const std::wstring_view part =
        relative_path.substr(start, end == std::wstring_view::npos ? end : end - start);
    const size_t dot = part.find(L'.');
    const std::wstring_view base = part.substr(0, dot);
    const std::wstring_view extension =
        dot == std::wstring_view::npos ? std::wstring_view() : part.substr(dot + 1);
    // Example: "PROGRA~1" has a base of 8 characters with '~' and no extension, so it counts. For
    // "a~b.c.d" the extension "c.d" contains a dot, so it does not.
    if (!base.empty() && base.size() <= 8 && base.find(L'~') != std::wstring_view::npos &&
        extension.size() <= 3 && extension.find(L'.') == std::wstring_view::npos) {
      return true;
    }
    if (end == std::wstring_view::npos)
      return false;
    start = end + 1;
  }
}
