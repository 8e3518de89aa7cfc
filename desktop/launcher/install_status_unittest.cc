#include "desktop/launcher/install_status.h"

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

using namespace std::string_literals;

namespace {

TEST(InstallStatusTest, ParsesTheTwoFacts) {
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* subfolder;
    bool all_users;
  };
  const Case cases[] = {
      {L"<?xml?><install_log all_users=\"True\" x=\"1\"><path subfolder=\"5.1\">C:\\V</path>", true,
       L"5.1", true},
      {L"<install_log all_users=\"False\"><path>C:\\V</path>", true, L"", false},
      // Case-sensitive value.
      {L"<install_log all_users=\"true\"><path subfolder=\"\">", true, L"", false},
      // A subfolder attribute of a later element does not count.
      {L"<install_log all_users=\"True\"><path><x subfolder=\"a\">", true, L"", true},
      // all_users outside the log element.
      {L"<install_log><a all_users=\"True\"><path>", false, L"", false},
      {L"<install_log all_users=\"True><path>", false, L"", false},
      {L"<install_log all_users=\"True\"><pathx", false, L"", false},
      {L"<install_log all_users=\"True\">", false, L"", false},
      {L"<install_log all_users=\"True\"", false, L"", false},
      {L"<path subfolder=\"a\"><install_log all_users=\"True\">", true, L"a", true},
      {L"<install_log all_users=\"True\"><path subfolder=\"a>", false, L"", false},
      // A closing quote past the end of the element, where a later attribute opens one.
      {L"<install_log all_users=\"True><path subfolder=\"a\">", false, L"", false},
      {L"<install_log all_users=\"True\"><path subfolder=\"a>b</path><x y=\"z\">", false, L"",
       false},
      {L"", false, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::wstring subfolder = L"unchanged";
    bool all_users = !c.all_users;
    EXPECT_EQ(launcher_internal::ParseInstallStatus(c.text, &subfolder, &all_users), c.ok);
    if (c.ok) {
      EXPECT_EQ(subfolder, c.subfolder);
      EXPECT_EQ(all_users, c.all_users);
    }
  }
}

class InstallStatusFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }
  base::FilePath Write(const std::string& contents) {
    const base::FilePath path = temp_.GetPath().Append(L"installation_status.xml");
    EXPECT_TRUE(base::WriteFile(path, contents));
    return path;
  }
  base::ScopedTempDir temp_;
};

TEST_F(InstallStatusFileTest, MissingEmptyAndGarbledFiles) {
  std::wstring subfolder;
  bool all_users = false;
  EXPECT_FALSE(ReadInstallStatus(temp_.GetPath().Append(L"none.xml"), &subfolder, &all_users));
  EXPECT_FALSE(ReadInstallStatus(Write(""), &subfolder, &all_users));
  EXPECT_FALSE(ReadInstallStatus(Write("\x01\xff garbage <install_log"), &subfolder, &all_users));
  // Invalid UTF-8 inside the head makes the whole text empty.
  EXPECT_FALSE(ReadInstallStatus(
      Write("<install_log all_users=\"True\"><path subfolder=\"a\xff\">"), &subfolder, &all_users));
  // A NUL ends the text.
  EXPECT_FALSE(ReadInstallStatus(Write("<install_log all_users=\"True\"\0><path>"s),
                                 &subfolder, &all_users));
}

// The head is cut after 1023 bytes; a non-ASCII path after the facts may put the cut inside a
// character, which costs that character only.
TEST_F(InstallStatusFileTest, HeadCutInsideACharacterKeepsTheFacts) {
  const std::string head = "<?xml version=\"1.0\"?>\n<install_log all_users=\"False\" app_id=\"1\">"
                           "<path subfolder=\"5.0\">";
  for (const std::string& character : {std::string("\xc3\xa9"), std::string("\xe2\x82\xac"),
                                       std::string("\xf0\x9f\x98\x80")}) {
    for (size_t shift = 0; shift < character.size(); ++shift) {
      SCOPED_TRACE(character.size() * 10 + shift);
      std::string text = head + std::string(1023 - head.size() - shift, 'x');
      while (text.size() < 1100)
        text += character;
      std::wstring subfolder;
      bool all_users = true;
      EXPECT_TRUE(ReadInstallStatus(Write(text), &subfolder, &all_users));
      EXPECT_EQ(subfolder, L"5.0");
      EXPECT_FALSE(all_users);
    }
  }
}

TEST(DecodeFileHeadTest, OnlyAnIncompleteLastCharacterIsDropped) {
  EXPECT_EQ(launcher_internal::DecodeFileHead("ab\xc3", true), L"ab");
  EXPECT_EQ(launcher_internal::DecodeFileHead("ab\xf0\x9f\x98", true), L"ab");
  EXPECT_EQ(launcher_internal::DecodeFileHead("ab\xc3\xa9", true), L"ab\u00e9");
  // Not at a cut, or broken elsewhere: invalid.
  EXPECT_EQ(launcher_internal::DecodeFileHead("ab\xc3", false), L"");
  EXPECT_EQ(launcher_internal::DecodeFileHead("a\xffz\xc3", true), L"");
  // A stray continuation byte is no incomplete character.
  EXPECT_EQ(launcher_internal::DecodeFileHead("ab\x80", true), L"");
}

}  // namespace
