/*
 * Runs EnsureTls10Enabled against the real per-user Internet Settings key with a counting restart
 * function, saving the value before each test and putting it back after it.
 */
#include "legacy_installer/tls_setting.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

namespace brenlo {
namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kValue[] = L"SecureProtocols";

// Kept outside the fixture because RestartHostFunction is a plain function pointer that cannot
// carry state.
int restarts = 0;
bool CountRestart() {
  ++restarts;
  return true;
}

// Runs against the prefix's own setting (the test holds the prefix_registry lock) and puts back
// whatever was there.
class Tls10Test : public testing::Test {
 protected:
  void SetUp() override {
    restarts = 0;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0,
                                               KEY_READ | KEY_SET_VALUE, nullptr, &key_, nullptr));
    // The value is saved as raw bytes with its type, so a value of any type can be written back
    // unchanged in TearDown.
    saved_size_ = sizeof(saved_);
    had_value_ = ::RegQueryValueExW(key_, kValue, nullptr, &saved_type_, saved_, &saved_size_) ==
                 ERROR_SUCCESS;
  }
  void TearDown() override {
    // Without a saved value, whatever the test wrote is removed, which leaves the key as it was
    // found.
    if (had_value_)
      ::RegSetValueExW(key_, kValue, 0, saved_type_, saved_, saved_size_);
    else
      ::RegDeleteValueW(key_, kValue);
    ::RegCloseKey(key_);
  }
  void SetDword(DWORD value) {
    ::RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value));
  }
  std::optional<DWORD> ReadDword() {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    if (::RegQueryValueExW(key_, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
      return std::nullopt;
    }
    return value;
  }

  HKEY key_ = nullptr;
  bool had_value_ = false;
  DWORD saved_type_ = 0;
  BYTE saved_[64];
  DWORD saved_size_ = 0;
};

TEST_F(Tls10Test, ValuesWithoutTheTls10BitGetItAndRestartTheHost) {
  const struct {
    std::optional<DWORD> before;
    bool goes_on;
    DWORD after;
  } cases[] = {
      {0xA80, true, 0xA80},
      {0x80, true, 0x80},
      {0x28, false, 0xA8},
      {0x0, false, 0x80},
      {std::nullopt, false, 0xA0},  // missing: 0x20 is what Windows assumes
      {0x800, false, 0x880},        // only later protocols: large, but no TLS 1.0
  };
  // One fixture serves all cases, so restarts is reset and the value is set or removed for each
  // case.
  for (const auto& c : cases) {
    restarts = 0;
    if (c.before)
      SetDword(*c.before);
    else
      ::RegDeleteValueW(key_, kValue);
    // The starting value, in hex, names the failing case; ~0 stands for a missing one.
    EXPECT_EQ(c.goes_on, EnsureTls10Enabled(&CountRestart)) << std::hex << c.before.value_or(~0u);
    EXPECT_EQ(c.after, ReadDword().value_or(~0u)) << std::hex << c.before.value_or(~0u);
    // A restart happens exactly when the run is told to stop, because every case here can write
    // the value.
    EXPECT_EQ(c.goes_on ? 0 : 1, restarts) << std::hex << c.before.value_or(~0u);
  }
}

TEST_F(Tls10Test, AValueOfAnotherTypeIsLeftAlone) {
  const wchar_t text[] = L"40";
  ::RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
  EXPECT_TRUE(EnsureTls10Enabled(&CountRestart));
  EXPECT_EQ(0, restarts);
  // The text is still there, so the value still does not read as a DWORD.
  EXPECT_FALSE(ReadDword());
}

}  // namespace
}  // namespace brenlo
