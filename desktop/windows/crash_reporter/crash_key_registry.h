#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_REGISTRY_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_REGISTRY_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/synchronization/lock.h"
#include "desktop/windows/crash_reporter/kit/crash_kit_protocol.h"

namespace crash_reporter {

// The crash keys of this process as the reporter reads them: the custom-information block that the
// exception handler registers, and the entry names that may be set in it.
class CrashKeyRegistry {
 public:
  // |client_name| becomes the "ptype" entry.
  explicit CrashKeyRegistry(const std::wstring& client_name);
  CrashKeyRegistry(const CrashKeyRegistry&) = delete;
  CrashKeyRegistry& operator=(const CrashKeyRegistry&) = delete;

  // Names outside the registered set are dropped; a name without an entry takes the next free
  // one, and the value is dropped when there is none left. Name and value are cut to 63 characters.
  void SetKey(std::string_view name, std::string_view value);
  // Empties the value of the entry of |name|; the entry keeps its name and place.
  void ClearKey(std::string_view name);

  // The block handed to the exception handler; its storage never moves.
  crash_kit::CustomClientInfo GetCustomInfo() const;
  const std::vector<crash_kit::CustomInfoEntry>& entries() const { return entries_; }
  const std::set<std::string>& registered_names() const { return registered_names_; }

 private:
  static std::set<std::string> BuildRegisteredKeyNames();
  static void AddRegisteredKeyName(const char* name, size_t max_length, std::set<std::string>* names);

  std::vector<crash_kit::CustomInfoEntry> entries_;
  const std::set<std::string> registered_names_;
  base::Lock lock_;
};

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_REGISTRY_H_
