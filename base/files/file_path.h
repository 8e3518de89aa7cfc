#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A Windows path held as wide text. Pure string manipulation: nothing here touches the file system.
// Both '\' and '/' count as separators; '\' is the one inserted.
class FilePath {
 public:
  using StringType = std::wstring;
  using CharType = wchar_t;

  static constexpr wchar_t kSeparators[] = L"\\/";
  static constexpr size_t kSeparatorsLength = 2;
  static constexpr wchar_t kCurrentDirectory[] = L".";
  static constexpr wchar_t kParentDirectory[] = L"..";
  static constexpr wchar_t kExtensionSeparator = L'.';

  FilePath() = default;
  explicit FilePath(std::wstring_view path) : path_(path) {}
  FilePath(const FilePath&) = default;
  FilePath(FilePath&&) noexcept = default;
  FilePath& operator=(const FilePath&) = default;
  FilePath& operator=(FilePath&&) noexcept = default;

  static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

  const std::wstring& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  void clear() { path_.clear(); }

  // The path with its last component removed: "C:\a\b" -> "C:\a", "C:\a" -> "C:\", "a" -> ".".
  FilePath DirName() const;
  // The last component: "C:\a\b.txt" -> "b.txt". A root stays a root ("C:\" -> "\").
  FilePath BaseName() const;

  // The extension with its dot, "" when there is none. Extension() keeps well-known double
  // extensions together (".tar.gz"); FinalExtension() is only the part after the last dot.
  std::wstring Extension() const;
  std::wstring FinalExtension() const;
  FilePath RemoveExtension() const;
  FilePath RemoveFinalExtension() const;
  // Adds |extension| (with or without its leading dot) after any existing one.
  FilePath AddExtension(std::wstring_view extension) const;
  // Replaces Extension() by |extension|; an empty |extension| removes it.
  FilePath ReplaceExtension(std::wstring_view extension) const;

  // Joins |component| with one separator in between. Appending to "" or "." gives |component|.
  FilePath Append(std::wstring_view component) const;
  FilePath Append(const FilePath& component) const;
  FilePath AppendASCII(std::string_view component) const;

  // "C:\..." or "\\server\..." (also "\\?\..."); "\a" and "C:a" are relative to a drive/folder.
  bool IsAbsolute() const;
  bool EndsWithSeparator() const;
  FilePath AsEndingWithSeparator() const;

  // True when |child| lies below this path (component-wise; the drive letter ignores case).
  bool IsParent(const FilePath& child) const;
  // When |child| is below this path, appends the part of |child| under it to |path| (may be null).
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;

  // Root first ("C:", "\", "\\"), then each name: "C:\a\b" -> {"C:", "\", "a", "b"}.
  std::vector<std::wstring> GetComponents() const;

  // Removes separators at the end, never the ones that make the root ("C:\", "\", "\\").
  FilePath StripTrailingSeparators() const;
  FilePath NormalizePathSeparators() const;
  // True when any component is ".." (trailing spaces ignored, as Windows ignores them).
  bool ReferencesParent() const;

  std::string AsUTF8Unsafe() const;
  static FilePath FromUTF8Unsafe(std::string_view utf8);
  // The path as ASCII, or "" when it has any other character.
  std::string MaybeAsASCII() const;

  // Equality ignores the case of the drive letter only; the rest is compared as written.
  bool operator==(const FilePath& other) const;
  bool operator!=(const FilePath& other) const { return !(*this == other); }
  bool operator<(const FilePath& other) const;

 private:
  std::wstring path_;
};

// Prints the path as UTF-8 (logging, test failure messages).
std::ostream& operator<<(std::ostream& out, const FilePath& path);

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_H_
