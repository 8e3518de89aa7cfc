#ifndef BASE_DEBUG_CRASH_LOGGING_H_
#define BASE_DEBUG_CRASH_LOGGING_H_

#include <cstddef>
#include <string_view>

// Crash keys: named values that travel with a crash report. The kit only splits and forwards; the
// process's crash client stores them (SetCrashKeyReportingFunctions).
namespace base::debug {

struct CrashKey {
  const char* key_name;
  size_t max_length;
};

using SetCrashKeyValueFunction = void (*)(std::string_view name, std::string_view value);
using ClearCrashKeyValueFunction = void (*)(std::string_view name);

// Where set and clear go; null functions drop them.
void SetCrashKeyReportingFunctions(SetCrashKeyValueFunction set, ClearCrashKeyValueFunction clear);

// Registers |keys| (replacing an earlier registration). A key longer than |chunk_max_length| is
// stored as the chunks "<name>-1", "<name>-2", ... each of at most |chunk_max_length| characters.
// Returns the number of keys registered.
size_t InitCrashKeys(const CrashKey* keys, size_t count, size_t chunk_max_length);

// A chunked key's value is cut to its maximum length and spread over its chunks from number 1 on;
// the chunks it no longer fills are cleared. Any other key is passed on as it is.
void SetCrashKeyValue(std::string_view name, std::string_view value);
void ClearCrashKey(std::string_view name);

// The chunk names of a key of |max_length|: "<name>-<n>" for n from 1 to the chunk count.
size_t GetCrashKeyChunkCount(size_t max_length, size_t chunk_max_length);

void ResetCrashLoggingForTesting();

}  // namespace base::debug

#endif  // BASE_DEBUG_CRASH_LOGGING_H_
