#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_TABLES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_TABLES_H_

#include <cstddef>
#include <span>
#include <vector>

#include "base/debug/crash_logging.h"

namespace crash_reporter {

// Crash-key values are stored in pieces of at most this many characters.
inline constexpr size_t kChunkMaxLength = 63;

// The four crash-key tables, in order. The first three are the installer's; the fourth holds the
// browser's own keys, which take part in registration only.
extern const std::span<const base::debug::CrashKey> kCrashKeyTables[4];

// Every row of the four tables, in table order.
std::vector<base::debug::CrashKey> GetCrashKeyList();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_TABLES_H_
