#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_MAP_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_MAP_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// The crash keys of one crashed client, as the reporter reads them.
//
// Use: the reporter reads the client's custom-information entries (an array of CustomInfoEntry out of
// the client's memory) and calls BuildCrashKeyMap(entries, count); the metadata builders
// (crash_report_metadata.h) then read the map. Keys longer than one entry arrive as chunks
// "<name>-1", "<name>-2", ... and come out of the map joined under "<name>".

// One custom-information entry: a name and a value of 64 wide characters each, both terminated.
struct CustomInfoEntry {
  static constexpr size_t kNameLength = 64;
  static constexpr size_t kValueLength = 64;
  wchar_t name[kNameLength];
  wchar_t value[kValueLength];
};
static_assert(sizeof(CustomInfoEntry) == 128 * sizeof(wchar_t));

// A name of 1 to 63 characters from [A-Za-z0-9._-] before its terminator, and a value terminated
// within its 64 characters.
bool IsValidCustomInfoEntry(const CustomInfoEntry& entry);

// Wide key names to wide values, in ordinal order of UTF-16 code units.
class CrashKeyMap {
 public:
  using Map = std::map<std::wstring, std::wstring>;

  // An empty text for a name that is not in the map.
  std::wstring Get(std::wstring_view name) const;
  bool Contains(std::wstring_view name) const;
  // Inserts only: the first value of a name stays. False when the name was there.
  bool Insert(std::wstring_view name, std::wstring_view value);

  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

 private:
  Map map_;
};

// In entry order: invalid entries are skipped; a name whose last '-' is followed by a decimal number
// that fits in 32 bits, and nothing else, is a chunk of the name before that '-'; the first of a plain
// key and a chunked key of one name wins; chunks are joined in ascending number.
CrashKeyMap BuildCrashKeyMap(const CustomInfoEntry* entries, size_t count);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_MAP_H_
