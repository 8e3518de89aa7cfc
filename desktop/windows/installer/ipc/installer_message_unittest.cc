/*
 * Checks the byte layout of installer messages against fixed bytes. Also checks that
 * CreateInstallerErrorMessage keeps each error message within kMaxInstallerMessageSize by cutting
 * only the text at character boundaries, and returns null once the path alone is too long.
 */
#include "desktop/windows/installer/ipc/installer_message.h"

#include <string>

#include "base/pickle.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
#include "gtest/gtest.h"

namespace {

using namespace std::string_literals;

std::string Bytes(const base::Pickle& pickle) {
  return std::string(pickle.data(), pickle.size());
}

// Each string is a 4-byte count followed by its text padded to a multiple of 4. The 19-character
// signature takes 4 + 20 bytes, and with the 4-byte type the payload is 28, the value in the first
// 4 bytes.
TEST(InstallerMessageTest, GoldenBytes) {
  const std::string signature = "\x13\0\0\0:Installer message:\0"s;
  EXPECT_EQ("\x1C\0\0\0"s + signature + "\x04\0\0\0"s,
            Bytes(*CreateInstallerMessage(IPC_MESSAGE_STEP)));

  std::unique_ptr<base::Pickle> total = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  total->WriteInt(133);
  EXPECT_EQ("\x20\0\0\0"s + signature + "\x03\0\0\0\x85\0\0\0"s, Bytes(*total));
}

TEST(InstallerMessageTest, ErrorMessageIsCutToFitTheMailslot) {
  // An e with acute accent and the euro sign take two and three bytes in UTF-8.
  const std::string long_text = std::string(4000, 'a');
  // The leading x puts each two-byte character at an odd offset. With the 26-character path, 1952
  // bytes are left for the text; offset 1952 is even and falls on a continuation byte, so the cut
  // backs up to 1951.
  const std::string accented = std::string(1, 'x') + [] {
    std::string s;
    for (int i = 0; i < 1000; ++i)
      s += "\xC3\xA9";
    return s;
  }();
  const std::string euros = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i)
      s += "\xE2\x82\xAC";
    return s;
  }();
  const std::wstring path = L"C:\\Program Files\\Varnu \u00e9t\u00e9";
  struct Case {
    const char* name;
    std::wstring path;
    std::string message;
  } const kCases[] = {
      {"short", path, "Could not copy files"},
      {"empty", L"", ""},
      {"long ASCII", path, long_text},
      {"two-byte characters across the limit", path, accented},
      {"three-byte characters across the limit", path, euros},
      {"a long path leaves less room", std::wstring(900, L'p'), long_text},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<base::Pickle> message = CreateInstallerErrorMessage(37055, c.path, c.message);
    ASSERT_TRUE(message);
    EXPECT_LE(message->size(), kMaxInstallerMessageSize);
    base::PickleIterator it(*message);
    std::string signature;
    int type = 0, code = 0;
    std::wstring read_path;
    std::string text;
    ASSERT_TRUE(it.ReadString(&signature) && it.ReadInt(&type) && it.ReadInt(&code) &&
                it.ReadString16(&read_path) && it.ReadString(&text));
    EXPECT_EQ(IPC_MESSAGE_ERROR, type);
    EXPECT_EQ(37055, code);
    EXPECT_EQ(c.path, read_path);
    EXPECT_TRUE(base::IsStringUTF8(text));
    ASSERT_LE(text.size(), c.message.size());
    EXPECT_EQ(c.message.substr(0, text.size()), text);
    // Cut no more than the character that did not fit: the message then fills the mailslot.
    if (text.size() < c.message.size()) {
      // The room left for the text is a multiple of 4 and a cut drops at most 3 bytes, which the
      // padding refills: 1951 or 1950 text bytes still pad to 1952.
      EXPECT_EQ(kMaxInstallerMessageSize, message->size());
    }
  }
}

TEST(InstallerMessageTest, ErrorMessageWithAPathTooLongForTheMailslotIsNotMade) {
  EXPECT_FALSE(CreateInstallerErrorMessage(37055, std::wstring(1100, L'p'), "x"));
  // The longest path that fits leaves an empty message.
  const size_t header_and_fields = 4 + 4 + 20 + 4 + 4 + 4 + 4;
  const std::wstring longest((kMaxInstallerMessageSize - header_and_fields) / 2, L'p');
  std::unique_ptr<base::Pickle> message = CreateInstallerErrorMessage(37055, longest, "text");
  ASSERT_TRUE(message);
  EXPECT_EQ(kMaxInstallerMessageSize, message->size());
  // Two more characters add 4 bytes and overflow the limit even with an empty message.
  EXPECT_FALSE(CreateInstallerErrorMessage(37055, longest + L"pp", ""));
}

}  // namespace
