/*
 * Tests the XML writer by building small documents and checking the saved text directly, or by
 * writing it to a temporary file and loading it back with the XML reader. SetUp puts the test
 * thread into a single-threaded COM apartment, as the writer needs, and TearDown leaves it again.
 * The file round trips check two things: the element tree that EndElement's stop at the root
 * produces, and that non-ASCII and markup characters in texts and attributes come back as the same
 * UTF-8 bytes.
 */
#include "desktop/windows/installer/service/xml_writer.h"

#include <objbase.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "desktop/windows/installer/service/xml_reader.h"
#include "gtest/gtest.h"

namespace {

class XmlWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, for a thread already in this apartment, also counts as success; each successful
    // call is balanced by the CoUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }
  void TearDown() override { CoUninitialize(); }

  base::ScopedTempDir temp_dir_;
};

// Checks the exact start of the text: the declaration, a single line feed and the root with its
// attribute, with no indentation before it.
TEST_F(XmlWriterTest, SavedTextHasTheDeclarationLineAndNoCarriageReturnsOrTabs) {
  XmlWriter writer;
  ASSERT_TRUE(writer.Create());
  ASSERT_TRUE(writer.AddElement("root"));
  ASSERT_TRUE(writer.SetAttribute("flag", "True"));
  ASSERT_TRUE(writer.AddElement("child"));
  ASSERT_TRUE(writer.SetText("text"));
  ASSERT_TRUE(writer.EndElement());
  ASSERT_TRUE(writer.AddElement("empty"));
  ASSERT_TRUE(writer.EndElement());
  std::string saved;
  ASSERT_TRUE(writer.SaveToString(&saved));

  // A position of zero means the saved text begins with exactly this sequence.
  EXPECT_EQ(0u, saved.find("<?xml version=\"1.0\"?>\n<root flag=\"True\">")) << saved;
  EXPECT_EQ(std::string::npos, saved.find('\r')) << saved;
  EXPECT_EQ(std::string::npos, saved.find('\t')) << saved;
  // None of the names or values used here contains the word, so any match could only come from an
  // encoding attribute in the declaration.
  EXPECT_EQ(std::string::npos, saved.find("encoding")) << saved;
  // Asserted first because back() on an empty string is undefined.
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ('\n', saved.back());
}

TEST_F(XmlWriterTest, EndElementStopsAtTheRoot) {
  XmlWriter writer;
  ASSERT_TRUE(writer.Create());
  // The document itself is no element.
  EXPECT_FALSE(writer.EndElement());
  ASSERT_TRUE(writer.AddElement("root"));
  // Fails because the root's parent is the document; the writer stays on the root.
  EXPECT_FALSE(writer.EndElement());
  // Still at the root: the next element is its child, not a second root.
  ASSERT_TRUE(writer.AddElement("child"));
  ASSERT_TRUE(writer.AddElement("grandchild"));
  ASSERT_TRUE(writer.EndElement());
  ASSERT_TRUE(writer.EndElement());
  // Back at the root after two successful calls, so the fourth call fails and second_child becomes
  // the root's second child.
  EXPECT_FALSE(writer.EndElement());
  ASSERT_TRUE(writer.AddElement("second_child"));
  std::string saved;
  ASSERT_TRUE(writer.SaveToString(&saved));
  const base::FilePath path = temp_dir_.GetPath().Append(L"saved.xml");
  ASSERT_TRUE(base::WriteFile(path, saved));

  XmlReader reader;
  std::string error;
  ASSERT_TRUE(reader.LoadFile(path, &error)) << error;
  std::string name;
  ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
  ASSERT_TRUE(reader.GetName(&name));
  EXPECT_EQ("root", name);
  // The root has no sibling, so the AddElement after the failed EndElement did not make a second
  // root.
  EXPECT_EQ(XmlReader::kNoNode, reader.NextSibling());
  ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
  ASSERT_TRUE(reader.GetName(&name));
  EXPECT_EQ("child", name);
  ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
  ASSERT_TRUE(reader.GetName(&name));
  EXPECT_EQ("grandchild", name);
  // Parent then NextSibling goes from grandchild to child to second_child, which shows the two
  // earlier EndElement calls returned to the root.
  ASSERT_EQ(XmlReader::kMoved, reader.Parent());
  ASSERT_EQ(XmlReader::kMoved, reader.NextSibling());
  ASSERT_TRUE(reader.GetName(&name));
  EXPECT_EQ("second_child", name);
}

// Without Create there is no document or current node, so every call fails.
TEST_F(XmlWriterTest, OperationsBeforeCreateFail) {
  XmlWriter writer;
  std::string saved = "untouched";
  EXPECT_FALSE(writer.AddElement("root"));
  EXPECT_FALSE(writer.SetAttribute("a", "b"));
  EXPECT_FALSE(writer.SetText("text"));
  // SaveToString leaves |out| as it was when it fails.
  EXPECT_FALSE(writer.SaveToString(&saved));
  EXPECT_EQ("untouched", saved);
}

TEST_F(XmlWriterTest, TextsAndAttributesSurviveAFileRoundTrip) {
  // Plain ASCII, multi-byte UTF-8, a four-byte character that needs a UTF-16 surrogate pair, and
  // characters that must be escaped in markup.
  const char* const kValues[] = {
      "plain",
      "C:\\Program Files\\\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80",  // Cyrillic
      "\xE4\xB8\xAD\xE6\x96\x87\\\xE6\x96\x87\xE4\xBB\xB6",                   // CJK
      "\xF0\x9F\x98\x80 emoji",                                               // surrogate pair
      "markup <&'\"> characters",
  };
  for (const char* value : kValues) {
    // Adds the failing value to any failure message from this iteration.
    SCOPED_TRACE(value);
    XmlWriter writer;
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.AddElement("root"));
    ASSERT_TRUE(writer.SetAttribute("value", value));
    ASSERT_TRUE(writer.SetText(value));
    std::string saved;
    ASSERT_TRUE(writer.SaveToString(&saved));
    // Each iteration writes the same file again, so the reader sees only this value's document.
    const base::FilePath path = temp_dir_.GetPath().Append(L"saved.xml");
    ASSERT_TRUE(base::WriteFile(path, saved));

    XmlReader reader;
    std::string error;
    ASSERT_TRUE(reader.LoadFile(path, &error)) << error;
    ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
    std::string read;
    ASSERT_TRUE(reader.GetAttribute("value", &read));
    EXPECT_EQ(value, read);
    ASSERT_TRUE(reader.GetText(&read));
    EXPECT_EQ(value, read);
  }
}

}  // namespace

// A long document is written whole: no piece of a name or value is lost or repeated where the
// serialising writer's output grows.
TEST_F(XmlWriterTest, LongDocumentsAreSavedExactly) {
  XmlWriter writer;
  ASSERT_TRUE(writer.Create());
  ASSERT_TRUE(writer.AddElement("root"));
  // Enough items that the saved text is much longer than a short document.
  constexpr int kItems = 400;
  for (int i = 0; i < kItems; ++i) {
    ASSERT_TRUE(writer.AddElement("item"));
    ASSERT_TRUE(writer.SetAttribute("path", "key_" + std::to_string(i)));
    ASSERT_TRUE(writer.SetAttribute("clean", std::to_string(i % 5)));
    ASSERT_TRUE(writer.SetText("text of item " + std::to_string(i)));
    ASSERT_TRUE(writer.EndElement());
  }
  std::string saved;
  ASSERT_TRUE(writer.SaveToString(&saved));
  size_t position = 0;
  for (int i = 0; i < kItems; ++i) {
    const std::string item = "<item path=\"key_" + std::to_string(i) + "\" clean=\"" +
                             std::to_string(i % 5) + "\">text of item " + std::to_string(i);
    // Each search starts where the previous item ended, so the items must also appear in the order
    // they were added.
    const size_t found = saved.find(item, position);
    ASSERT_NE(std::string::npos, found) << item << "\nafter " << saved.substr(position, 200);
    position = found + item.size();
  }
}
