/*
 * Forwards crash key values to the set and clear functions a crash client installs, splitting long
 * registered values into numbered chunks. InitCrashKeys stores each key's maximum length and the
 * chunk size in file-level state. SetCrashKeyValue and ClearCrashKey read that state through
 * ChunkedMaxLength, then either pass the name on whole or walk its chunks. Until functions are
 * installed, both calls do nothing.
 */
#include "base/debug/crash_logging.h"

#include <map>
#include <string>

namespace base::debug {

namespace {

SetCrashKeyValueFunction g_set = nullptr;
ClearCrashKeyValueFunction g_clear = nullptr;
size_t g_chunk_max_length = 0;

// Registered keys by name: their maximum length. Written once at start-up, before other threads.
std::map<std::string, size_t, std::less<>>& Keys() {
  // Allocated once and never deleted; the transparent std::less<> lets find take a string_view
  // without building a std::string.
  static auto* keys = new std::map<std::string, size_t, std::less<>>();
  return *keys;
}

std::string ChunkName(std::string_view name, size_t number) {
  std::string result(name);
  result += '-';
  result += std::to_string(number);
  return result;
}

// The registered maximum length of a chunked key; 0 for a key that is passed on unchanged.
size_t ChunkedMaxLength(std::string_view name) {
  if (g_chunk_max_length == 0) return 0;
  const auto it = Keys().find(name);
  // A key no longer than one chunk is not split: with chunk size 63, a key of maximum 63 is passed
  // on whole, while one of 126 is split into two.
  if (it == Keys().end() || it->second <= g_chunk_max_length) return 0;
  return it->second;
}

}  // namespace

void SetCrashKeyReportingFunctions(SetCrashKeyValueFunction set, ClearCrashKeyValueFunction clear) {
  g_set = set;
  g_clear = clear;
}

size_t GetCrashKeyChunkCount(size_t max_length, size_t chunk_max_length) {
  if (chunk_max_length == 0) return 0;
  return (max_length + chunk_max_length - 1) / chunk_max_length;
}

size_t InitCrashKeys(const CrashKey* keys, size_t count, size_t chunk_max_length) {
  Keys().clear();
  g_chunk_max_length = chunk_max_length;
  // A repeated name keeps the last maximum length and counts once in the returned size.
  for (size_t i = 0; i < count; ++i) Keys()[keys[i].key_name] = keys[i].max_length;
  return Keys().size();
}

void SetCrashKeyValue(std::string_view name, std::string_view value) {
  if (!g_set) return;
  const size_t max_length = ChunkedMaxLength(name);
  if (max_length == 0) {
    g_set(name, value);
    return;
  }
  if (value.size() > max_length) value = value.substr(0, max_length);
  const size_t chunks = GetCrashKeyChunkCount(max_length, g_chunk_max_length);
  for (size_t number = 1; number <= chunks; ++number) {
    const size_t offset = (number - 1) * g_chunk_max_length;
    // With chunk size 63 and a 100-character value for a 252-character key, chunk 1 gets
    // characters 0 to 62 and chunk 2 the last 37. Chunks 3 and 4 (offsets 126 and 189) are
    // cleared, so no tail of a longer earlier value is left behind.
    if (offset < value.size()) {
      g_set(ChunkName(name, number), value.substr(offset, g_chunk_max_length));
    } else if (g_clear) {
      g_clear(ChunkName(name, number));
    }
  }
}

void ClearCrashKey(std::string_view name) {
  if (!g_clear) return;
  const size_t max_length = ChunkedMaxLength(name);
  if (max_length == 0) {
    g_clear(name);
    return;
  }
  const size_t chunks = GetCrashKeyChunkCount(max_length, g_chunk_max_length);
  for (size_t number = 1; number <= chunks; ++number) g_clear(ChunkName(name, number));
}

void ResetCrashLoggingForTesting() {
  g_set = nullptr;
  g_clear = nullptr;
  g_chunk_max_length = 0;
  Keys().clear();
}

}  // namespace base::debug
