/*
 * Implements FilePath's text operations by first measuring the root with DriveLetterLength and
 * RootLength, then working on what follows it. Most operations go through StripTrailing, so
 * trailing separators do not change a result and the root's own separator is kept. BaseName feeds
 * the extension functions, and GetComponents feeds IsParent and AppendRelativePath. Comparison
 * folds only the case of a leading drive letter.
 */
#include "base/files/file_path.h"

#include <algorithm>
#include <ostream>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {
namespace {

bool IsASCIIAlpha(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

wchar_t ToLowerASCIIChar(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Length of a leading "X:" (2) or 0.
size_t DriveLetterLength(std::wstring_view path) {
  // Any ASCII letter counts, so "1:" is not a drive; both "C:" alone and "C:a" give 2.
  return path.size() >= 2 && IsASCIIAlpha(path[0]) && path[1] == L':' ? 2 : 0;
}

// Length of the part that names the root and must survive stripping: "C:", "C:\", "\", or the
// "\\" that starts a UNC path.
size_t RootLength(std::wstring_view path) {
  const size_t drive = DriveLetterLength(path);
  size_t separators = 0;
  while (drive + separators < path.size() && FilePath::IsSeparator(path[drive + separators]))
    ++separators;
  // With a drive, at most one separator joins the root: "C:\\a" gives 3, as "C:\a" does.
  if (drive)
    return drive + std::min<size_t>(separators, 1);
  // Without a drive, exactly two separators make a UNC root and any other run counts as one:
  // "\\server" gives 2, "\\\a" gives 1, "a" gives 0.
  return separators == 2 ? 2 : std::min<size_t>(separators, 1);
}

std::wstring StripTrailing(std::wstring_view path) {
  const size_t root = RootLength(path);
  size_t end = path.size();
  // Stops at the root, so "C:\\" strips to "C:\", "\\" stays whole, and "C:\a\\" strips to "C:\a".
  while (end > root && FilePath::IsSeparator(path[end - 1]))
    --end;
  return std::wstring(path.substr(0, end));
}

size_t FindLastSeparator(std::wstring_view path) {
  return path.find_last_of(FilePath::kSeparators);
}

bool IsAllSeparators(std::wstring_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), FilePath::IsSeparator);
}

// Bare drive components such as "C:" and "c:" compare without case. Components made only of
// separators compare by count alone, so "\" equals "/". Everything else must match exactly.
bool ComponentsEqual(std::wstring_view a, std::wstring_view b) {
  if (DriveLetterLength(a) == 2 && a.size() == 2 && DriveLetterLength(b) == 2 && b.size() == 2)
    return ToLowerASCIIChar(a[0]) == ToLowerASCIIChar(b[0]);
  if (IsAllSeparators(a) && IsAllSeparators(b))
    return a.size() == b.size();
  return a == b;
}

bool IsDotOrDotDot(std::wstring_view name) {
  return name == FilePath::kCurrentDirectory || name == FilePath::kParentDirectory;
}

// Archive formats whose extension is only meaningful with the ".tar" in front of it.
bool IsTarCompressionExtension(std::wstring_view ext) {
  const std::wstring lower = ToLowerASCII(ext);
  return lower == L".gz" || lower == L".z" || lower == L".bz2" || lower == L".bz" ||
         lower == L".xz" || lower == L".zst";
}

std::wstring WithFoldedDriveLetter(const std::wstring& path) {
  std::wstring folded = path;
  if (DriveLetterLength(folded))
    folded[0] = ToLowerASCIIChar(folded[0]);
  return folded;
}

}  // namespace

FilePath FilePath::DirName() const {
  const std::wstring path = StripTrailing(path_);
  const size_t root = RootLength(path);
  // The text before the last separator is stripped again, so a doubled separator as in "aa\\bb"
  // still gives "aa".
  const size_t last = FindLastSeparator(path);
  std::wstring dir;
  // A separator that is missing or lies inside the root means the path is a root or a root
  // followed by a name: "C:aa" gives "C:", "C:\a" gives "C:\", and "aa" gives "", which then
  // becomes ".".
  if (last == std::wstring::npos || last < root)
    dir = path.substr(0, root);
  else
    dir = StripTrailing(std::wstring_view(path).substr(0, last));
  if (dir.empty())
    dir = kCurrentDirectory;
  return FilePath(dir);
}

FilePath FilePath::BaseName() const {
  const std::wstring path = StripTrailing(path_);
  const size_t drive = DriveLetterLength(path);
  // A path that is only a root is returned without its drive: "C:\" gives "\", and "C:" gives "".
  if (path.size() == RootLength(path))
    return FilePath(std::wstring_view(path).substr(drive));
  const size_t last = FindLastSeparator(path);
  // Starting after the drive keeps "C:" out of a name that has no separator, so "C:aa" gives "aa".
  size_t start = drive;
  if (last != std::wstring::npos)
    start = std::max(start, last + 1);
  return FilePath(std::wstring_view(path).substr(start));
}

std::wstring FilePath::FinalExtension() const {
  const std::wstring base = BaseName().value();
  // Without this check ".." would yield "." as its extension, because the last dot is at index 1.
  if (IsDotOrDotDot(base))
    return std::wstring();
  const size_t dot = base.rfind(kExtensionSeparator);
  return dot == std::wstring::npos ? std::wstring() : base.substr(dot);
}

std::wstring FilePath::Extension() const {
  const std::wstring base = BaseName().value();
  if (IsDotOrDotDot(base))
    return std::wstring();
  const size_t last = base.rfind(kExtensionSeparator);
  if (last == std::wstring::npos)
    return std::wstring();
  // The check last > 0 keeps last - 1 from wrapping. The double form is kept only when the part
  // before is ".tar" in any case: "archive.tar.gz" gives ".tar.gz", while "data.gz" stays ".gz".
  if (last > 0 && IsTarCompressionExtension(std::wstring_view(base).substr(last))) {
    const size_t previous = base.rfind(kExtensionSeparator, last - 1);
    if (previous != std::wstring::npos &&
        ToLowerASCII(std::wstring_view(base).substr(previous, last - previous)) == L".tar") {
      return base.substr(previous);
    }
  }
  return base.substr(last);
}

FilePath FilePath::RemoveExtension() const {
  const std::wstring ext = Extension();
  if (ext.empty())
    return *this;
  // The extension is a suffix of the stripped path, so cutting its length off the stripped text is
  // exact: "C:\a\file.txt\" gives "C:\a\file".
  const std::wstring path = StripTrailing(path_);
  return FilePath(std::wstring_view(path).substr(0, path.size() - ext.size()));
}

FilePath FilePath::RemoveFinalExtension() const {
  const std::wstring ext = FinalExtension();
  if (ext.empty())
    return *this;
  const std::wstring path = StripTrailing(path_);
  return FilePath(std::wstring_view(path).substr(0, path.size() - ext.size()));
}

FilePath FilePath::AddExtension(std::wstring_view extension) const {
  if (extension.empty() || extension == L".")
    return *this;
  const std::wstring base = BaseName().value();
  // Paths with no real name ("", "C:", ".", "..") give an empty FilePath; this also guarantees
  // that path is non-empty for path.back() below.
  if (base.empty() || IsDotOrDotDot(base))
    return FilePath();
  std::wstring path = StripTrailing(path_);
  // A dot is added only when neither side has one, so "file" + "txt" and "file." + "txt" both give
  // "file.txt".
  if (extension[0] != kExtensionSeparator && path.back() != kExtensionSeparator)
    path += kExtensionSeparator;
  path += extension;
  return FilePath(path);
}

FilePath FilePath::ReplaceExtension(std::wstring_view extension) const {
  const std::wstring base = BaseName().value();
  if (base.empty() || IsDotOrDotDot(base))
    return FilePath();
  // The whole Extension() is replaced, so "file.tar.gz" with "zip" gives "file.zip".
  FilePath without = RemoveExtension();
  if (extension.empty() || extension == L".")
    return without;
  std::wstring path = without.path_;
  if (extension[0] != kExtensionSeparator)
    path += kExtensionSeparator;
  path += extension;
  return FilePath(path);
}

FilePath FilePath::Append(std::wstring_view component) const {
  if (component.empty())
    return *this;
  if (path_.empty() || path_ == kCurrentDirectory)
    return FilePath(component);
  std::wstring path = StripTrailing(path_);
  // A bare "C:" gets no separator, so "C:" + "b" stays drive-relative as "C:b". A kept root
  // separator ("C:\") or a leading separator in |component| also prevents a second one.
  const bool bare_drive = path.size() == 2 && DriveLetterLength(path) == 2;
  if (!IsSeparator(path.back()) && !IsSeparator(component.front()) && !bare_drive)
    path += L'\\';
  path += component;
  return FilePath(path);
}

FilePath FilePath::Append(const FilePath& component) const {
  return Append(std::wstring_view(component.path_));
}

FilePath FilePath::AppendASCII(std::string_view component) const {
  return Append(std::wstring_view(ASCIIToWide(component)));
}

bool FilePath::IsAbsolute() const {
  if (DriveLetterLength(path_))
    return path_.size() > 2 && IsSeparator(path_[2]);
  return path_.size() >= 2 && IsSeparator(path_[0]) && IsSeparator(path_[1]);
}

bool FilePath::EndsWithSeparator() const {
  return !path_.empty() && IsSeparator(path_.back());
}

FilePath FilePath::AsEndingWithSeparator() const {
  if (path_.empty() || EndsWithSeparator())
    return *this;
  return FilePath(path_ + L'\\');
}

std::vector<std::wstring> FilePath::GetComponents() const {
  std::vector<std::wstring> components;
  const size_t drive = DriveLetterLength(path_);
  const size_t root = RootLength(path_);
  if (drive)
    components.push_back(path_.substr(0, drive));
  // Root separators are kept as one component exactly as written ("\", "/" or "\\"), and
  // ComponentsEqual compares them by count.
  if (root > drive)
    components.push_back(path_.substr(drive, root - drive));
  size_t start = root;
  while (start < path_.size()) {
    size_t end = path_.find_first_of(kSeparators, start);
    if (end == std::wstring::npos)
      end = path_.size();
    if (end > start)
      components.push_back(path_.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

bool FilePath::IsParent(const FilePath& child) const {
  return AppendRelativePath(child, nullptr);
}

bool FilePath::AppendRelativePath(const FilePath& child, FilePath* path) const {
  const std::vector<std::wstring> parent_components = GetComponents();
  const std::vector<std::wstring> child_components = child.GetComponents();
  // An empty parent, or one with at least as many components as the child, is never a parent; this
  // also stops a path from being its own parent.
  if (parent_components.empty() || parent_components.size() >= child_components.size())
    return false;
  for (size_t i = 0; i < parent_components.size(); ++i) {
    if (!ComponentsEqual(parent_components[i], child_components[i]))
      return false;
  }
  if (path) {
    // The existing value of *path is the base onto which the remaining child components are
    // appended, one "\" apart.
    FilePath result = *path;
    for (size_t i = parent_components.size(); i < child_components.size(); ++i)
      result = result.Append(std::wstring_view(child_components[i]));
    *path = result;
  }
  return true;
}

FilePath FilePath::StripTrailingSeparators() const {
  return FilePath(StripTrailing(path_));
}

FilePath FilePath::NormalizePathSeparators() const {
  std::wstring path = path_;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return FilePath(path);
}

bool FilePath::ReferencesParent() const {
  for (const std::wstring& component : GetComponents()) {
    // Trailing spaces are trimmed before comparing, so ".. " counts; a component made only of
    // spaces gives npos and is skipped.
    const size_t end = component.find_last_not_of(L' ');
    if (end != std::wstring::npos &&
        std::wstring_view(component).substr(0, end + 1) == kParentDirectory) {
      return true;
    }
  }
  return false;
}

std::string FilePath::AsUTF8Unsafe() const {
  return WideToUTF8(path_);
}

FilePath FilePath::FromUTF8Unsafe(std::string_view utf8) {
  return FilePath(UTF8ToWide(utf8));
}

std::string FilePath::MaybeAsASCII() const {
  return IsStringASCII(std::wstring_view(path_)) ? WideToASCII(path_) : std::string();
}

bool FilePath::operator==(const FilePath& other) const {
  if (path_.size() != other.path_.size())
    return false;
  // Folding applies only when both sides start with a drive letter; separators are not normalized,
  // so "C:\a" differs from "C:/a".
  if (DriveLetterLength(path_) && DriveLetterLength(other.path_))
    return WithFoldedDriveLetter(path_) == WithFoldedDriveLetter(other.path_);
  return path_ == other.path_;
}

bool FilePath::operator<(const FilePath& other) const {
  // Folding both sides the same way keeps < consistent with ==: two equal paths are never ordered
  // either way, and two paths neither of which is less are equal.
  return WithFoldedDriveLetter(path_) < WithFoldedDriveLetter(other.path_);
}

std::ostream& operator<<(std::ostream& out, const FilePath& path) {
  return out << path.AsUTF8Unsafe();
}

}  // namespace base
