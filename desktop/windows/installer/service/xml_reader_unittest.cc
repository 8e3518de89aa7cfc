#include "desktop/windows/installer/service/xml_reader.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace {

class XmlReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }
  void TearDown() override { CoUninitialize(); }

  // Writes |contents| to a file and loads it into |reader|.
  bool Load(const std::string& contents, XmlReader* reader, std::string* error) {
    const base::FilePath path = temp_dir_.GetPath().Append(L"document.xml");
    EXPECT_TRUE(base::WriteFile(path, contents));
    return reader->LoadFile(path, error);
  }

  std::string CurrentName(const XmlReader& reader) {
    std::string name;
    EXPECT_TRUE(reader.GetName(&name));
    return name;
  }

  base::ScopedTempDir temp_dir_;
};

// One step of a walk: the move to make, its expected result and the name of the node after it.
struct Step {
  enum Move { kFirstChild, kNextSibling, kParent } move;
  XmlReader::MoveResult result;
  const char* name_after;
};

XmlReader::MoveResult Apply(XmlReader* reader, Step::Move move) {
  switch (move) {
    case Step::kFirstChild:
      return reader->FirstChild();
    case Step::kNextSibling:
      return reader->NextSibling();
    case Step::kParent:
      return reader->Parent();
  }
  return XmlReader::kMoveError;
}

TEST_F(XmlReaderTest, MovesSkipEverythingButElements) {
  const struct {
    const char* label;
    const char* document;
    std::vector<Step> steps;
  } kCases[] = {
      {"declaration and comment before the root",
       "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<root><a/></root>",
       {{Step::kFirstChild, XmlReader::kMoved, "root"},
        {Step::kFirstChild, XmlReader::kMoved, "a"}}},
      {"indentation, comments and processing instructions between siblings",
       "<root>\n  <a/>\n  <!-- c -->\n  <?pi data?>\n  text\n  <b/>\n</root>",
       {{Step::kFirstChild, XmlReader::kMoved, "root"},
        {Step::kFirstChild, XmlReader::kMoved, "a"},
        {Step::kNextSibling, XmlReader::kMoved, "b"},
        {Step::kNextSibling, XmlReader::kNoNode, "b"},
        {Step::kParent, XmlReader::kMoved, "root"}}},
      {"the root has no element parent",
       "<root/>",
       {{Step::kFirstChild, XmlReader::kMoved, "root"},
        {Step::kParent, XmlReader::kNoNode, "root"},
        {Step::kNextSibling, XmlReader::kNoNode, "root"}}},
      {"an element with only text has no child element",
       "<root>only text<!-- and a comment --></root>",
       {{Step::kFirstChild, XmlReader::kMoved, "root"},
        {Step::kFirstChild, XmlReader::kNoNode, "root"}}},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.label);
    XmlReader reader;
    std::string error;
    ASSERT_TRUE(Load(test_case.document, &reader, &error)) << error;
    for (size_t i = 0; i < test_case.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const Step& step = test_case.steps[i];
      EXPECT_EQ(step.result, Apply(&reader, step.move));
      EXPECT_EQ(step.name_after, CurrentName(reader));
    }
  }
}

TEST_F(XmlReaderTest, ReadsTextsAndAttributesAsUtf8) {
  // Cyrillic, CJK, an emoji (a surrogate pair in UTF-16) and escaped markup characters.
  const std::string kValue = "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 <&\">";
  XmlReader reader;
  std::string error;
  ASSERT_TRUE(Load("<root a=\"\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 "
                   "&lt;&amp;&quot;&gt;\" empty=\"\">"
                   "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 &lt;&amp;\"&gt;"
                   "</root>",
                   &reader, &error))
      << error;
  std::string value;
  // The document node is no element: it has no attributes.
  EXPECT_FALSE(reader.GetAttribute("a", &value));
  ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
  ASSERT_TRUE(reader.GetAttribute("a", &value));
  EXPECT_EQ(kValue, value);
  ASSERT_TRUE(reader.GetAttribute("empty", &value));
  EXPECT_EQ("", value);
  value = "untouched";
  EXPECT_FALSE(reader.GetAttribute("missing", &value));
  EXPECT_EQ("untouched", value);
  ASSERT_TRUE(reader.GetText(&value));
  EXPECT_EQ(kValue, value);
}

TEST_F(XmlReaderTest, TextIncludesDescendants) {
  XmlReader reader;
  std::string error;
  ASSERT_TRUE(Load("<root><a>one</a><b>two</b></root>", &reader, &error)) << error;
  ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
  std::string text;
  ASSERT_TRUE(reader.GetText(&text));
  EXPECT_EQ("onetwo", text);
}

TEST_F(XmlReaderTest, LoadFailuresGiveTheLoaderReason) {
  const struct {
    const char* label;
    const char* contents;  // null: no file at all
  } kCases[] = {
      {"missing file", nullptr},
      {"empty file", ""},
      {"not XML", "this is no XML"},
      {"truncated", "<?xml version=\"1.0\"?>\n<root><a>"},
      {"two roots", "<a/><b/>"},
      {"invalid UTF-8", "<root>\xC3\x28</root>"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.label);
    const base::FilePath path = temp_dir_.GetPath().Append(L"broken.xml");
    base::DeleteFile(path);
    if (test_case.contents) {
      ASSERT_TRUE(base::WriteFile(path, test_case.contents));
    }
    XmlReader reader;
    std::string error;
    EXPECT_FALSE(reader.LoadFile(path, &error));
    EXPECT_EQ("Cannot load the document from file", error);
    EXPECT_EQ(XmlReader::kMoveError, reader.FirstChild());
    std::string name;
    EXPECT_FALSE(reader.GetName(&name));
  }
}

// A document is read only up to the size limit: a valid one of the largest size loads, one byte more
// and it is refused unread.
TEST_F(XmlReaderTest, FilesAboveTheSizeLimitAreRefused) {
  const std::string kRoot = "<root/>";
  std::string largest = kRoot;
  largest.resize(XmlReader::kMaxFileSize, ' ');
  XmlReader reader;
  std::string error;
  ASSERT_TRUE(Load(largest, &reader, &error)) << error;
  ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
  EXPECT_EQ("root", CurrentName(reader));

  EXPECT_FALSE(Load(largest + " ", &reader, &error));
  EXPECT_EQ("Cannot load the document from file", error);
  EXPECT_EQ(XmlReader::kMoveError, reader.FirstChild());
}

// The bytes of |text| (ASCII) in units of |width| bytes, little- or big-endian.
std::string Units(std::string_view text, size_t width, bool big_endian) {
  std::string bytes;
  for (char c : text) {
    std::string unit(width, '\0');
    unit[big_endian ? width - 1 : 0] = c;
    bytes += unit;
  }
  return bytes;
}

std::string Utf16(std::string_view text, bool big_endian) {
  return Units(text, 2, big_endian);
}

// A document type declaration is refused on the document's bytes, whatever the parser would make
// of it; documents without one load in UTF-8 and UTF-16.
TEST_F(XmlReaderTest, DocumentTypeDeclarationsAreRefused) {
  const std::string kDeclared = "The document has a document type declaration";
  const std::string kUnreadable = "Cannot load the document from file";
  const std::string kEntities =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<root>&b;</root>";
  const struct {
    const char* label;
    std::string contents;
    std::string error;  // empty: loads
  } kCases[] = {
      {"entities", kEntities, kDeclared},
      {"lower case", "<!doctype root SYSTEM \"x.dtd\"><root/>", kDeclared},
      {"after the root", "<root/>\n<!DOCTYPE root>", kDeclared},
      {"UTF-16 with a byte-order mark",
       "\xFF\xFE" + Utf16("<?xml version=\"1.0\"?><!DOCTYPE root><root/>", false), kDeclared},
      {"UTF-16 big-endian without a mark", Utf16("<!DOCTYPE root><root/>", true), kDeclared},
      {"UTF-32 with a byte-order mark",
       std::string("\xFF\xFE\0\0", 4) + Units("<!DOCTYPE root><root/>", 4, false), kDeclared},
      {"UTF-32 big-endian without a mark", Units("<!DOCTYPE root><root/>", 4, true), kDeclared},
      {"an encoding in which markup has other bytes",
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-+ACE-DOCTYPE root+AD4-<root/>",
       kUnreadable},
      {"no markup at the start", "\x4C\x6F\xA7\x94", kUnreadable},
      // The parser reads this one, but the check does not know its bytes.
      {"an encoding other than UTF-8 and UTF-16",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root/>", kUnreadable},
      {"plain", "<?xml version=\"1.0\"?>\n<root>DOCTYPE &lt;!DOCTYPE</root>", ""},
      {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><root/>", ""},
      {"UTF-16 with a byte-order mark, no declaration",
       "\xFF\xFE" + Utf16("<?xml version=\"1.0\"?><root/>", false), ""},
      {"white space first", "\n  <root/>", ""},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.label);
    XmlReader reader;
    std::string error;
    EXPECT_EQ(test_case.error.empty(), Load(test_case.contents, &reader, &error));
    EXPECT_EQ(test_case.error, error);
    if (test_case.error.empty()) {
      ASSERT_EQ(XmlReader::kMoved, reader.FirstChild());
      EXPECT_EQ("root", CurrentName(reader));
    }
  }
}

}  // namespace
