/*
 * Holds this process's custom-information block and writes crash-key values into it. The
 * constructor builds the block, with the process entries and then free ones, through crash_kit. It
 * also builds the allowed names from the first three tables, with long keys expanded to numbered
 * chunk names. SetKey and ClearKey only write into existing elements under lock_ and never resize
 * entries_, so the pointer that GetCustomInfo hands out stays valid.
 */
#include "desktop/windows/crash_reporter/crash_key_registry.h"

#include <windows.h>

#include <cwchar>

#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_key_tables.h"
#include "desktop/windows/crash_reporter/kit/crash_reporter_client.h"

namespace crash_reporter {

namespace {

std::wstring ExecutablePath() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A zero length is a failed call, and a length of MAX_PATH means the path was cut. Both give an
  // empty path.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(path, length);
}

// The text cut to 63 characters, widened.
std::wstring EntryText(std::string_view text) {
  // The cut counts UTF-8 bytes, so the widened text has at most 63 UTF-16 code units and fits an
  // entry with its terminator.
  if (text.size() > kChunkMaxLength) text = text.substr(0, kChunkMaxLength);
  return base::UTF8ToWide(text);
}

}  // namespace

// entries_ is declared before registered_names_, so it is built first.
CrashKeyRegistry::CrashKeyRegistry(const std::wstring& client_name)
    : entries_(crash_kit::BuildCustomInfoBlock(crash_kit::GetCrashReporterClient(),
                                               ExecutablePath(), client_name)),
      registered_names_(BuildRegisteredKeyNames()) {}

std::set<std::string> CrashKeyRegistry::BuildRegisteredKeyNames() {
  std::set<std::string> names;
  // The browser's own table is left out: the installer never sets those keys.
  for (int table = 0; table < 3; ++table) {
    for (const auto& key : kCrashKeyTables[table])
      AddRegisteredKeyName(key.key_name, key.max_length, &names);
  }
  return names;
}

void CrashKeyRegistry::AddRegisteredKeyName(const char* name, size_t max_length,
                                            std::set<std::string>* names) {
  // A key of at most 63 characters is registered under its own name with no chunk suffix.
  if (max_length <= kChunkMaxLength) {
    names->insert(name);
    return;
  }
  // The tests show 252 gives chunks "-1" to "-4" and 1008 gives "-1" to "-16". The bare base name
  // of a chunked key is not registered.
  const size_t chunks = base::debug::GetCrashKeyChunkCount(max_length, kChunkMaxLength);
  for (size_t number = 1; number <= chunks; ++number)
    names->insert(std::string(name) + "-" + std::to_string(number));
}

void CrashKeyRegistry::SetKey(std::string_view name, std::string_view value) {
  // The check uses the narrow name before widening. Names outside the set, including the fourth
  // table's, are dropped silently.
  if (registered_names_.find(std::string(name)) == registered_names_.end()) return;
  const std::wstring wide_name = EntryText(name);
  const std::wstring wide_value = EntryText(value);
  // Scanning and claiming under one lock keeps two setters from taking the same free entry.
  base::AutoLock lock(lock_);
  crash_kit::CustomInfoEntry* free_entry = nullptr;
  for (auto& entry : entries_) {
    if (wide_name == entry.name) {
      crash_kit::CopyToEntryField(wide_value, entry.value, crash_kit::kCustomInfoValueLength);
      return;
    }
    // Remembers the first free entry during the same pass. It is used only when no entry already
    // has this name.
    if (!free_entry && std::wcscmp(entry.name, crash_kit::kFreeEntryName) == 0) free_entry = &entry;
  }
  if (!free_entry) return;
  crash_kit::CopyToEntryField(wide_name, free_entry->name, crash_kit::kCustomInfoNameLength);
  crash_kit::CopyToEntryField(wide_value, free_entry->value, crash_kit::kCustomInfoValueLength);
}

void CrashKeyRegistry::ClearKey(std::string_view name) {
  const std::wstring wide_name = EntryText(name);
  base::AutoLock lock(lock_);
  for (auto& entry : entries_) {
    if (wide_name == entry.name) {
      // Only the value is emptied, so the name keeps the entry claimed and a later SetKey of the
      // same name reuses it.
      entry.value[0] = L'\0';
      return;
    }
  }
}

crash_kit::CustomClientInfo CrashKeyRegistry::GetCustomInfo() const {
  return {entries_.data(), static_cast<uint32_t>(entries_.size())};
}

}  // namespace crash_reporter
