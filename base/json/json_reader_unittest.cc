/*
 * Tests JSONReader with tables of cases. Accepted documents must yield the expected value and
 * type. Forbidden ones must fail under both option sets, unless they are flagged as valid with the
 * trailing-comma option. Errors must carry the right line, column and message prefix, and nesting
 * must stop at kStackMaxDepth.
 */
#include "base/json/json_reader.h"

#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace base {
namespace {

using namespace std::string_literals;

Value ListOf(Value a, Value b) {
  Value::List list;
  list.Append(std::move(a));
  list.Append(std::move(b));
  return Value(std::move(list));
}

TEST(JSONReaderTest, ReadsEachTypeApart) {
  struct Case {
    std::string json;
    Value expected;
  };
  // The object is built in key order a, b. The JSON cases below list b first or repeat a, and must
  // still read back equal to it.
  Value::Dict object;
  object.Set("a", 1);
  object.Set("b", ListOf(Value(true), Value()));
  const Case kCases[] = {
      {"null", Value()},
      {"true", Value(true)},
      {"false", Value(false)},
      {"0", Value(0)},
      {"-0", Value(0)},
      {"1", Value(1)},
      {"-1", Value(-1)},
      {"2147483647", Value(2147483647)},
      {"-2147483648", Value(-2147483647 - 1)},
      // Integer literals past int32 become doubles.
      {"2147483648", Value(2147483648.0)},
      {"-2147483649", Value(-2147483649.0)},
      {"3000000000", Value(3000000000.0)},
      {"12345678901234567890", Value(12345678901234567890.0)},
      // Any fraction or exponent makes a double, even when the value is integral.
      {"1.0", Value(1.0)},
      {"0.0", Value(0.0)},
      {"-0.5", Value(-0.5)},
      {"1e2", Value(100.0)},
      {"1E2", Value(100.0)},
      {"1e+2", Value(100.0)},
      {"25e-1", Value(2.5)},
      {"0.1", Value(0.1)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      {"1e-400", Value(0.0)},  // Underflow rounds to zero.
      {R"("")", Value("")},
      {R"("text")", Value("text")},
      {R"("1")", Value("1")},
      {R"("true")", Value("true")},
      {R"("\"\\\/\b\f\n\r\t")", Value("\"\\/\b\f\n\r\t")},
      {R"("\u0041\u00e9\u20AC")", Value("A\xC3\xA9\xE2\x82\xAC")},
      {R"("\ud83d\ude00")", Value("\xF0\x9F\x98\x80")},
      {R"("\u0000")", Value("\0"s)},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"\"\x7F\"", Value("\x7F")},
      {"[]", Value(Value::List())},
      {"{}", Value(Value::Dict())},
      {"[true,null]", ListOf(Value(true), Value())},
      {R"({"b":[true,null],"a":1})", Value(object.Clone())},
      {" \t\r\n{ \"a\" : 1 , \"b\" : [ true , null ] } \t\r\n", Value(object.Clone())},
      {"\xEF\xBB\xBF{\"a\":1,\"b\":[true,null]}", Value(object.Clone())},
      {R"({"a":0,"b":[true,null],"a":1})", Value(object.Clone())},  // The last duplicate wins.
      {R"({"":""})", [] {
         Value::Dict d;
         d.Set("", "");
         return Value(std::move(d));
       }()},
  };
  // The type is checked on its own, so "1.0" must come back as DOUBLE and not just as an equal
  // number.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    JSONReader::ValueWithError result = JSONReader::ReadAndReturnValueWithError(c.json);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(c.expected.type(), result->type());
    EXPECT_EQ(c.expected, *result);
  }
}

TEST(JSONReaderTest, RejectsWhatRFC8259Forbids) {
  struct Case {
    std::string json;
    bool accepted_with_trailing_commas;
  };
  const Case kCases[] = {
      // Trailing commas: only the option lets one through.
      {"[1,]", true},
      {"[1 , ]", true},
      {R"({"a":1,})", true},
      {"[[],]", true},
      {"[1,,]", false},
      {"[,]", false},
      {"[,1]", false},
      {"{,}", false},
      {R"({"a":1,,})", false},
      {"[1,2", false},
      // Empty or incomplete documents.
      {"", false},
      {" \n", false},
      {"\xEF\xBB\xBF", false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "1", false},
      {"[", false},
      {"]", false},
      {"{", false},
      {R"({"a")", false},
      {R"({"a":)", false},
      {R"({"a":1)", false},
      {R"("abc)", false},
      {R"("abc\)", false},
      // Structure.
      {"[1 2]", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {R"({"a"::1})", false},
      {"{1:1}", false},
      {"{a:1}", false},
      {"{null:1}", false},
      {R"({"a":1}})", false},
      {"1 2", false},
      {"[] []", false},
      {"1\0"s, false},
      // Literals.
      {"truex", false},
      {"True", false},
      {"nul", false},
      {"NULL", false},
      {"NaN", false},
      {"Infinity", false},
      {"-Infinity", false},
      {"undefined", false},
      // Numbers.
      {"01", false},
      {"-01", false},
      {"00", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"-", false},
      {"1e", false},
      {"1e+", false},
      {"1.e5", false},
      {"0x10", false},
      {"1e400", false},
      {"-1e400", false},
      // Other quoting and comments.
      {"'a'", false},
      {"{'a':1}", false},
      {"// c\n1", false},
      {"/* c */ 1", false},
      {"1 // c", false},
      {"# c\n1", false},
      // Strings: control characters, escapes, surrogates.
      {"\"a\tb\"", false},
      {"\"a\nb\"", false},
      {"\"\x01\"", false},
      {"\"\0\""s, false},
      {R"("\x41")", false},
      {R"("\v")", false},
      {R"("\'")", false},
      {R"("\U0041")", false},
      {R"("\u12")", false},
      {R"("\u12G4")", false},
      {R"("\ud800")", false},
      {R"("\udc00")", false},
      {R"("\ude00\ud83d")", false},
      {R"("\ud800\u0041")", false},
      {R"("\ud800\ud800")", false},
      {R"("\ud800x")", false},
      // Invalid UTF-8, inside and outside strings.
      {"\"\xFF\"", false},
      {"\"\x80\"", false},
      {"\"\xC3\"", false},
      {"\"\xC3(\"", false},
      {"\"\xC0\xAF\"", false},      // Overlong '/'.
      {"\"\xE0\x80\xAF\"", false},  // Overlong '/'.
      {"\"\xED\xA0\x80\"", false},  // Encoded surrogate.
      {"\"\xF4\x90\x80\x80\"", false},  // Past U+10FFFF.
      {"\xC3\xA9", false},
      {"[1]\xC3\xA9", false},
  };
  for (const Case& c : kCases) {
    // The size is printed because NUL and raw high bytes do not show in the trace.
    SCOPED_TRACE(testing::Message() << "\"" << c.json << "\" (" << c.json.size() << " bytes)");
    // Each input is read three ways: with default options, with explicit JSON_PARSE_RFC, and with
    // the trailing-comma option, which must accept exactly the flagged cases.
    EXPECT_FALSE(JSONReader::Read(c.json));
    EXPECT_FALSE(JSONReader::Read(c.json, JSON_PARSE_RFC));
    EXPECT_EQ(c.accepted_with_trailing_commas,
              JSONReader::Read(c.json, JSON_ALLOW_TRAILING_COMMAS).has_value());
    JSONReader::ValueWithError result = JSONReader::ReadAndReturnValueWithError(c.json);
    ASSERT_FALSE(result.has_value());
    // Every rejection must also come with a message through ReadAndReturnValueWithError.
    EXPECT_NE("", result.error().message);
  }
}

TEST(JSONReaderTest, TrailingCommaOptionKeepsTheContent) {
  // Trailing commas at two levels are dropped, which leaves a list of two elements.
  std::optional<Value> value = JSONReader::Read(R"({"a":[1,2,],})", JSON_ALLOW_TRAILING_COMMAS);
  ASSERT_TRUE(value);
  Value::Dict expected;
  expected.Set("a", ListOf(Value(1), Value(2)));
  EXPECT_EQ(Value(std::move(expected)), *value);
}

TEST(JSONReaderTest, NestingLimit) {
  const int kMax = JSONReader::kStackMaxDepth;
  // kMax nested lists put the innermost at depth kMax, which passes; one more level exceeds the
  // limit.
  EXPECT_TRUE(JSONReader::Read(std::string(kMax, '[') + std::string(kMax, ']')));
  EXPECT_FALSE(JSONReader::Read(std::string(kMax + 1, '[') + std::string(kMax + 1, ']')));

  std::string objects;
  // Each {"a": opens one object level; the failing case wraps kMax objects in one more.
  for (int i = 0; i < kMax; ++i) objects += R"({"a":)";
  // The string 1 is written once, and kMax braces close what the loop opened.
  EXPECT_TRUE(JSONReader::Read(objects + "1" + std::string(kMax, '}')));
  EXPECT_FALSE(JSONReader::Read(R"({"a":)" + objects + "1" + std::string(kMax + 1, '}')));

  // Deep input far past the limit fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(JSONReader::Read(std::string(100000, '[')));
}

TEST(JSONReaderTest, ErrorCarriesLineAndColumn) {
  struct Case {
    std::string json;
    int line;
    int column;
  };
  const Case kCases[] = {
      {"", 1, 1},
      {"x", 1, 1},
      {"[1,]", 1, 3},  // Points at the trailing comma.
      {"[1 2]", 1, 4},
      {"{\n  \"a\": 1,\n  \"b\": tru\n}", 3, 8},
      {"{\r\n  \"a\": 01\r\n}", 2, 8},
      {"[\n\n\n  \"\\q\"]", 4, 4},
      {"\"\xC3\xA9\xC3\xA9\x01\"", 1, 4},  // Columns count characters, not bytes.
      {"\xEF\xBB\xBF[x]", 1, 2},           // The byte order mark takes no column.
      {"1\n\n x", 3, 2},
      {"[1,\n", 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    JSONReader::ValueWithError result = JSONReader::ReadAndReturnValueWithError(c.json);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(c.line, result.error().line);
    EXPECT_EQ(c.column, result.error().column);
    const std::string position =
        "Line: " + std::to_string(c.line) + ", column: " + std::to_string(c.column) + ", ";
    // The message must start with the position and then add a description after it.
    EXPECT_TRUE(result.error().message.starts_with(position)) << result.error().message;
    EXPECT_GT(result.error().message.size(), position.size());
  }
}

TEST(JSONReaderTest, ReadDictWantsAnObject) {
  std::optional<Value::Dict> dict = JSONReader::ReadDict(R"({"k":"v"})");
  ASSERT_TRUE(dict);
  EXPECT_EQ("v", *dict->FindString("k"));
  // "[]" parses but is not an object, and "{" does not parse at all; both give nullopt.
  EXPECT_FALSE(JSONReader::ReadDict("[]"));
  EXPECT_FALSE(JSONReader::ReadDict("{"));
}

}  // namespace
}  // namespace base
