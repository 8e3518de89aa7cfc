#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_H_

#include <windows.h>

#include <cstdint>

// The data of a registry table row, by the row's type: a text template (REG_SZ, REG_EXPAND_SZ), the bytes
// of a narrow text (REG_BINARY) or a number (REG_DWORD).
struct RegOpData {
  const wchar_t* text = nullptr;
  const char* binary = nullptr;
  DWORD dword = 0;
};

constexpr RegOpData RegOpText(const wchar_t* text) { return {text, nullptr, 0}; }
constexpr RegOpData RegOpBinary(const char* bytes) { return {nullptr, bytes, 0}; }
constexpr RegOpData RegOpDword(DWORD value) { return {nullptr, nullptr, value}; }
constexpr RegOpData kRegOpNoData{};

// Row types beyond the Windows value types 0 (REG_NONE) to 4 (REG_DWORD).
constexpr int kRegOpDeleteKey = -2;    // the key with its subtree
constexpr int kRegOpDeleteValue = -1;

// Hive filters: any hive, or the only one a row applies to.
constexpr uint32_t kRegOpAnyHive = 0;
constexpr uint32_t kRegOpCurrentUser = 0x80000001;
constexpr uint32_t kRegOpLocalMachine = 0x80000002;

// One row of a static registry table. Templates hold "{Name}" placeholders.
struct RegOp {
  const wchar_t* key;         // under the hive, without a leading backslash
  const wchar_t* value_name;  // null or empty: the key's default value
  int type;
  RegOpData data;
  int min_windows_version;  // on the kit's scale: 1 XP ... 3 Vista ... 7 Windows 10
  uint32_t hive_filter;
  int min_stream;   // stream id; 0 = every stream
  int clean_level;  // 0: only the recorded values; n >= 1: the key (1) or its ancestor n - 1 levels up
  REGSAM extra_access;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_REG_OP_H_
