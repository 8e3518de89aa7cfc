/*
 * Turns a crashed client's raw custom-information entries into a name-to-value map. Each entry is
 * validated first. A name of the form "<base>-<number>" is parked in a second map keyed by base
 * and then by number. After the pass, each base's parts are concatenated in ascending number and
 * inserted under the base. CrashKeyMap's insert-only rule keeps the first value of a repeated
 * plain name.
 */
#include "desktop/windows/crash_reporter/crash_key_map.h"

#include <cstdint>
#include <optional>

namespace {

// Only ASCII letters, digits, '.', '-' and '_' pass, so a character such as U+00E9 or U+4E2D makes
// the whole entry invalid.
bool IsNameCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'-' || c == L'_';
}

// The length of a terminated text within |capacity| characters, or nothing.
std::optional<size_t> TerminatedLength(const wchar_t* text, size_t capacity) {
  // Reads at most |capacity| characters, so an array with no terminator is never read past its
  // end: 64 non-zero characters give nothing.
  for (size_t i = 0; i < capacity; ++i) {
    if (text[i] == L'\0') return i;
  }
  return std::nullopt;
}

// The chunk number of a name "<base>-<digits>", or nothing.
std::optional<uint32_t> ChunkNumber(std::wstring_view name, size_t* dash) {
  *dash = name.rfind(L'-');
  // "foo" (no dash) and "foo-" (nothing after it) are plain keys. "-1" is a chunk of the empty
  // base name.
  if (*dash == std::wstring_view::npos || *dash + 1 == name.size()) return std::nullopt;
  // Accumulating in 64 bits and checking after every digit keeps the value from wrapping:
  // "4294967295" passes, while "4294967296" fails on its last digit.
  uint64_t number = 0;
  for (wchar_t c : name.substr(*dash + 1)) {
    if (c < L'0' || c > L'9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - L'0');
    if (number > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(number);
}

}  // namespace

bool IsValidCustomInfoEntry(const CustomInfoEntry& entry) {
  const std::optional<size_t> name_length =
      TerminatedLength(entry.name, CustomInfoEntry::kNameLength);
  // Together with the bounded scan, this limits a valid name to 1..63 characters. A value may be
  // empty.
  if (!name_length || *name_length == 0) return false;
  for (size_t i = 0; i < *name_length; ++i) {
    if (!IsNameCharacter(entry.name[i])) return false;
  }
  return TerminatedLength(entry.value, CustomInfoEntry::kValueLength).has_value();
}

std::wstring CrashKeyMap::Get(std::wstring_view name) const {
  const auto it = map_.find(std::wstring(name));
  return it == map_.end() ? std::wstring() : it->second;
}

bool CrashKeyMap::Contains(std::wstring_view name) const {
  return map_.find(std::wstring(name)) != map_.end();
}

bool CrashKeyMap::Insert(std::wstring_view name, std::wstring_view value) {
  return map_.emplace(std::wstring(name), std::wstring(value)).second;
}

CrashKeyMap BuildCrashKeyMap(const CustomInfoEntry* entries, size_t count) {
  CrashKeyMap keys;
  std::map<std::wstring, std::map<uint32_t, std::wstring>> chunks;
  for (size_t i = 0; entries && i < count; ++i) {
    const CustomInfoEntry& entry = entries[i];
    if (!IsValidCustomInfoEntry(entry)) continue;
    const std::wstring_view name(entry.name);
    const std::wstring_view value(entry.value);
    size_t dash = 0;
    if (const std::optional<uint32_t> number = ChunkNumber(name, &dash)) {
      const std::wstring base_name(name.substr(0, dash));
      // A chunk is dropped once a plain key of its base is in the map. For a repeated number, such
      // as "k-1" and "k-01", emplace keeps the first part.
      if (!keys.Contains(base_name)) chunks[base_name].emplace(*number, value);
      continue;
    }
    // A plain key is dropped once chunks of the same name were seen, so whichever form comes first
    // wins.
    if (chunks.count(std::wstring(name)) == 0) keys.Insert(name, value);
  }
  // The inner map iterates numbers in ascending order: "k-10", "k-9", "k-1" with values c, b, a
  // join to "abc". Gaps are joined with nothing in between.
  for (const auto& [base_name, parts] : chunks) {
    std::wstring joined;
    for (const auto& [number, part] : parts) joined += part;
    keys.Insert(base_name, joined);
  }
  return keys;
}
