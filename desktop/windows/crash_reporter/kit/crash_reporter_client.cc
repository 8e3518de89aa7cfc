/*
 * Builds the crash reporter's custom-information block and keeps the process-wide client that
 * supplies its product values. The base client's defaults report an unknown product, no dump or
 * metrics location, no crash keys, an unattended run and no consent. BuildCustomInfoBlock asks the
 * given client for product name, version, special build and channel. It lays these out as named
 * entries, followed by kFreeEntryCount entries named kFreeEntryName with empty values. Every name
 * and value passes through CopyToEntryField, which truncates and terminates it.
 */
#include "desktop/windows/crash_reporter/kit/crash_reporter_client.h"

#include <windows.h>

#include <cstring>

namespace crash_kit {

namespace {
// Written and read only through SetCrashReporterClient and GetCrashReporterClient; it is null
// until set, and nothing here deletes it.
CrashReporterClient* g_client = nullptr;
}  // namespace

void CrashReporterClient::GetProductNameAndVersion(const std::wstring&, std::wstring* product_name,
                                                   std::wstring* version,
                                                   std::wstring* special_build,
                                                   std::wstring* channel_name) {
  *product_name = L"unknown";
  *version = L"0.0.0.0";
  // Clearing matters, because BuildCustomInfoBlock adds the "special" entry only when
  // special_build is non-empty.
  special_build->clear();
  channel_name->clear();
}
bool CrashReporterClient::GetCrashDumpLocation(std::wstring*) { return false; }
bool CrashReporterClient::GetCrashMetricsLocation(std::wstring*) { return false; }
size_t CrashReporterClient::RegisterCrashKeys() { return 0; }
bool CrashReporterClient::IsRunningUnattended() { return true; }
bool CrashReporterClient::GetCollectStatsConsent() { return false; }

void SetCrashReporterClient(CrashReporterClient* client) { g_client = client; }
CrashReporterClient* GetCrashReporterClient() { return g_client; }

void CopyToEntryField(const std::wstring& text, wchar_t* field, size_t capacity) {
  // With capacity 64, a 100-character text copies 63 characters and writes the terminator at
  // field[63]; a 10-character text copies all 10 and terminates at field[10].
  const size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), length * sizeof(wchar_t));
  field[length] = L'\0';
}

std::vector<CustomInfoEntry> BuildCustomInfoBlock(CrashReporterClient* client,
                                                  const std::wstring& exe_path,
                                                  const std::wstring& process_type) {
  std::wstring product_name, version, special_build, channel;
  // A null client leaves all four strings empty, so their entries still appear, with empty values.
  if (client) {
    client->GetProductNameAndVersion(exe_path, &product_name, &version, &special_build, &channel);
  }
  std::vector<std::pair<std::wstring, std::wstring>> named = {
      {L"ver", version},
      {L"prod", product_name},
      {L"plat", L"Win32"},
      {L"ptype", process_type},
      {L"pid", std::to_wstring(::GetCurrentProcessId())},
      {L"channel", channel},
      {L"profile-type", L""},
  };
  // Appended after "profile-type", so a special build gives 8 named entries and a block of 8 + 256
  // = 264 entries.
  if (!special_build.empty()) named.emplace_back(L"special", special_build);

  std::vector<CustomInfoEntry> entries(named.size() + kFreeEntryCount);
  for (size_t i = 0; i < entries.size(); ++i) {
    CustomInfoEntry& entry = entries[i];
    if (i < named.size()) {
      CopyToEntryField(named[i].first, entry.name, kCustomInfoNameLength);
      CopyToEntryField(named[i].second, entry.value, kCustomInfoValueLength);
    } else {
      CopyToEntryField(kFreeEntryName, entry.name, kCustomInfoNameLength);
      entry.value[0] = L'\0';
    }
  }
  return entries;
}

}  // namespace crash_kit
