/*
 * Runs ExtractJsonObject over a table of Base64 inputs and checks each result either against the
 * expected JSON as parsed by JSONReader, or against nullopt.
 */
#include "desktop/windows/installer/service/json_extract.h"

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/json/json_reader.h"
#include "gtest/gtest.h"

namespace {

// The cases show that the braced span runs from the first '{' to the last '}'. A stray '}' after
// the object makes that span invalid JSON, while a list holding one object yields that object,
// because '[' and ']' fall outside the span.
TEST(JsonExtractTest, ExtractsTheBracedObject) {
  const struct {
    const char* name;
    std::string text;
    const char* expected_json;  // Null: no object.
  } kCases[] = {
      {"plain object", base::Base64Encode(R"({"a": 1})"), R"({"a": 1})"},
      {"garbage around", base::Base64Encode("xx{\"a\": {\"b\": \"c\"}}yy"), R"({"a": {"b": "c"}})"},
      {"binary garbage around", base::Base64Encode(std::string("\x00\xff{}\x01", 5)), "{}"},
      {"trailing white space",
       base::Base64Encode(R"({"t": true})") + " \t\r\n\v\f", R"({"t": true})"},
      {"stray closing brace after the object", base::Base64Encode(R"(z{"o": {}}z})"), nullptr},
      {"only }{", base::Base64Encode("}{"), nullptr},
      {"no closing brace", base::Base64Encode(R"({"a": 1)"), nullptr},
      {"no opening brace", base::Base64Encode("a}"), nullptr},
      {"no braces", base::Base64Encode("true"), nullptr},
      {"braced list inside", base::Base64Encode("{[1]}"), nullptr},
      {"not base64", "not base64!", nullptr},
      {"base64 of a list", base::Base64Encode("[1, 2]"), nullptr},
      {"list of two objects", base::Base64Encode(R"([{"a": 1}, {"b": 2}])"), nullptr},
      {"list of one object counts as garbage around it", base::Base64Encode(R"([{"a": 1}])"),
       R"({"a": 1})"},
      {"leading white space", " e30=", nullptr},
      {"missing padding", "e30", nullptr},
      {"empty", "", nullptr},
      {"white space only", " \n\t", nullptr},
      {"trailing comma is not strict JSON", base::Base64Encode(R"({"a": 1,})"), nullptr},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    std::optional<base::Value::Dict> result = ExtractJsonObject(test_case.text);
    if (!test_case.expected_json) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    // Comparing with a parsed dictionary rather than with text makes the white space and key order
    // of the expected JSON irrelevant.
    EXPECT_EQ(base::JSONReader::ReadDict(test_case.expected_json), result);
  }
}

}  // namespace
