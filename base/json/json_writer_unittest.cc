/*
 * Checks JSONWriter output byte for byte in compact, pretty and integral-double modes, its failure
 * on NaN, infinity, invalid UTF-8 and over-deep nesting, and that the reader rebuilds an equal
 * Value. Failure tests run every combination of the two option flags and seed the output string
 * with "stale" to show it is cleared. Round-trip tests pass the writer's text through JSONReader,
 * including numbers read as doubles whose source text must survive unchanged.
 */
#include "base/json/json_writer.h"

#include <cfloat>
#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using namespace std::string_literals;

// Records a test failure rather than aborting when the write fails; the string returned is then
// empty, since a failed write clears it.
std::string WriteOrDie(const Value& value, int options = 0) {
  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(value, options, &json));
  return json;
}

// Members are inserted b, a, c but expected as a, b, c, so every expectation built on this also
// checks the dict's key order; the list holds an int and one empty container of each kind.
Value Nested() {
  Value::List list;
  list.Append(1);
  list.Append(Value::Dict());
  list.Append(Value::List());
  Value::Dict inner;
  inner.Set("x", "y");
  Value::Dict dict;
  dict.Set("b", std::move(list));
  dict.Set("a", std::move(inner));
  dict.Set("c", Value());
  return Value(std::move(dict));
}

TEST(JSONWriterTest, CompactOutput) {
  struct Case {
    Value value;
    const char* expected;
  };
  const Case kCases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(0), "0"},
      {Value(-42), "-42"},
      {Value(INT_MIN), "-2147483648"},
      {Value(1.0), "1.0"},
      {Value(-3.0), "-3.0"},
      {Value(0.0), "0.0"},
      {Value(1.5), "1.5"},
      {Value(0.1), "0.1"},
      {Value(1e20), "1e+20"},
      {Value(""), R"("")"},
      {Value("a\"b\\c/d"), R"("a\"b\\c/d")"},
      {Value("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
      {Value("\x01\x1f\x7f"), "\"\\u0001\\u001f\x7f\""},
      {Value("\0"s), R"("\u0000")"},
      {Value("\xC3\xA9\xF0\x9F\x98\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {Value(Value::Dict()), "{}"},
      {Value(Value::List()), "[]"},
      {Nested(), R"({"a":{"x":"y"},"b":[1,{},[]],"c":null})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    std::string json;
    ASSERT_TRUE(JSONWriter::Write(c.value, &json));
    EXPECT_EQ(c.expected, json);
  }
}

TEST(JSONWriterTest, EscapesKeys) {
  Value::Dict dict;
  dict.Set("q\"\n", 1);
  EXPECT_EQ(R"({"q\"\n":1})", WriteOrDie(Value(std::move(dict))));
}

TEST(JSONWriterTest, OmitDoubleTypePreservation) {
  // Under this flag integral doubles lose ".0", 1.5 is unchanged, and an int is never affected.
  const int kOmit = JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION;
  EXPECT_EQ("1", WriteOrDie(Value(1.0), kOmit));
  EXPECT_EQ("-7", WriteOrDie(Value(-7.0), kOmit));
  EXPECT_EQ("1.5", WriteOrDie(Value(1.5), kOmit));
  EXPECT_EQ("5", WriteOrDie(Value(5), kOmit));
}

TEST(JSONWriterTest, PrettyPrint) {
  // Empty containers stay "{}" and "[]" on one line, each member sits three spaces deeper than its
  // container, and a final newline follows even a lone scalar.
  EXPECT_EQ(
      "{\n"
      "   \"a\": {\n"
      "      \"x\": \"y\"\n"
      "   },\n"
      "   \"b\": [\n"
      "      1,\n"
      "      {},\n"
      "      []\n"
      "   ],\n"
      "   \"c\": null\n"
      "}\n",
      WriteOrDie(Nested(), JSONWriter::OPTIONS_PRETTY_PRINT));
  EXPECT_EQ("1.0\n", WriteOrDie(Value(1.0), JSONWriter::OPTIONS_PRETTY_PRINT));
  EXPECT_EQ("[]\n", WriteOrDie(Value(Value::List()), JSONWriter::OPTIONS_PRETTY_PRINT));
}

// JSON has no way to carry these; writing something the reader would reject is worse than failing.
TEST(JSONWriterTest, FailsOnWhatJSONCannotHold) {
  const double kInf = std::numeric_limits<double>::infinity();
  // Besides bare infinities, NaN and two strings that are not valid UTF-8, the list covers an
  // infinity inside a list, a NaN two dicts deep and a bad key, so failure must surface through
  // nested calls.
  std::vector<Value> values;
  values.emplace_back(kInf);
  values.emplace_back(-kInf);
  values.emplace_back(std::numeric_limits<double>::quiet_NaN());
  values.emplace_back("\xFF");
  values.emplace_back("\xED\xA0\x80");
  Value::List in_list;
  in_list.Append(1);
  in_list.Append(kInf);
  values.emplace_back(std::move(in_list));
  Value::Dict in_dict;
  in_dict.SetByDottedPath("a.b", Value(std::numeric_limits<double>::quiet_NaN()));
  values.emplace_back(std::move(in_dict));
  Value::Dict bad_key;
  bad_key.Set("\xC3", 1);
  values.emplace_back(std::move(bad_key));

  for (const Value& value : values) {
    // Options 0 to 3 cover each combination of the pretty and omit flags, which are bits 1 and 2.
    for (int options : {0, 1, 2, 3}) {
      std::string json = "stale";
      EXPECT_FALSE(JSONWriter::WriteWithOptions(value, options, &json));
      EXPECT_EQ("", json);
    }
  }
}

// Nesting the reader refuses would make a file that cannot be read back (a preference store would
// lose every setting on its next start); writing must fail instead.
TEST(JSONWriterTest, NestingTheReaderRefusesFails) {
  // Wraps the int 1 in depth containers, all dicts keyed "a" or all lists.
  const auto nest = [](int depth, bool dicts) {
    Value value(1);
    for (int i = 0; i < depth; ++i) {
      if (dicts) {
        Value::Dict dict;
        dict.Set("a", std::move(value));
        value = Value(std::move(dict));
      } else {
        Value::List list;
        list.Append(std::move(value));
        value = Value(std::move(list));
      }
    }
    return value;
  };
  for (bool dicts : {false, true}) {
    // With kStackMaxDepth containers the innermost is entered at depth kStackMaxDepth - 1, so
    // every TooDeep check passes; one more puts the innermost at kStackMaxDepth and the write
    // fails.
    const Value deepest_readable = nest(JSONReader::kStackMaxDepth, dicts);
    std::string json;
    ASSERT_TRUE(JSONWriter::Write(deepest_readable, &json));
    const std::optional<Value> read = JSONReader::Read(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(deepest_readable, *read);

    const Value too_deep = nest(JSONReader::kStackMaxDepth + 1, dicts);
    for (int options : {0, 1, 2, 3}) {
      json = "stale";
      EXPECT_FALSE(JSONWriter::WriteWithOptions(too_deep, options, &json)) << dicts;
      EXPECT_EQ("", json);
    }
  }
}

// A number the program did not change goes back out as it came in: a double cannot hold every
// 64-bit integer, and rewriting 1700000000123 as 1700000000123.0 changes its type for other readers.
TEST(JSONWriterTest, NumbersReadAsDoublesAreWrittenAsRead) {
  for (const char* number :
       {"1700000000123", "9007199254740993", "-9223372036854775808", "18446744073709551616",
        "2147483648", "1.10", "1E5", "1e-400", "-0.0", "0.1"}) {
    SCOPED_TRACE(number);
    // The number sits before "other" in key order, so a comma follows it, which the member search
    // below relies on.
    const std::string document = std::string(R"({"n": )") + number + R"(, "other": 1})";
    std::optional<Value::Dict> dict = JSONReader::ReadDict(document);
    ASSERT_TRUE(dict);
    ASSERT_TRUE(dict->Find("n")->is_double());
    // Changing another member shows that editing the dict does not drop the number's text.
    dict->Set("other", 2);
    for (int options : {0, 1, 2, 3}) {
      const std::string json = WriteOrDie(Value(dict->Clone()), options);
      // Bit 1 is pretty printing, which writes ": " after a key instead of ":".
      const std::string member = std::string(options & 1 ? ": " : ":") + number + ",";
      EXPECT_NE(std::string::npos, json.find(member)) << json;
      const std::optional<Value::Dict> again = JSONReader::ReadDict(json);
      ASSERT_TRUE(again) << json;
      EXPECT_EQ(*dict, *again);
      // The text survives a second read as well, not just the first.
      EXPECT_EQ(number, again->Find("n")->json_number_text());
    }
  }
  // Replacing the number drops its text; the program's double is written as before.
  std::optional<Value::Dict> dict = JSONReader::ReadDict(R"({"n": 1700000000123})");
  ASSERT_TRUE(dict);
  // Set stores a plain double with no text, so it goes through to_chars and gets ".0".
  dict->Set("n", 1700000000124.0);
  EXPECT_EQ(R"({"n":1700000000124.0})", WriteOrDie(Value(std::move(*dict))));
}

TEST(JSONWriterTest, IsWritableAtDepth) {
  const int kMax = JSONReader::kStackMaxDepth;
  Value::Dict bad_key;
  bad_key.Set("\xC3", 1);
  // Depth counts the containers around the value: a scalar may sit inside kMax of them, a
  // container only inside kMax - 1, and depths above kMax or below 0 are refused outright.
  const struct {
    const char* name;
    Value value;
    int depth;
    bool writable;
  } kCases[] = {
      {"scalar at the root", Value(1), 0, true},
      {"scalar in the deepest container", Value(1), kMax, true},
      {"scalar below the deepest container", Value(1), kMax + 1, false},
      {"container at the deepest level", Value(Value::Dict()), kMax - 1, true},
      {"container one too deep", Value(Value::List()), kMax, false},
      {"negative depth", Value(1), -1, false},
      {"NaN", Value(std::numeric_limits<double>::quiet_NaN()), 1, false},
      {"infinity", Value(-std::numeric_limits<double>::infinity()), 1, false},
      {"invalid UTF-8", Value("\xC3("), 1, false},
      {"key not UTF-8", Value(std::move(bad_key)), 1, false},
      {"number read from text", Value::FromJSONNumber(1e20, "1e20"), 3, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.writable, JSONWriter::IsWritable(c.value, c.depth));
  }
}

TEST(JSONWriterTest, ReadBackGivesEqualValue) {
  std::vector<Value> values;
  values.emplace_back();
  values.emplace_back(true);
  values.emplace_back(false);
  for (int i : {0, 1, -1, 2147483647, INT_MIN}) values.emplace_back(i);
  // Integral doubles come back as doubles only because the writer appends ".0" or keeps an
  // exponent; the type check below would catch them read back as ints.
  for (double d : {0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3, -2.5, 1e20, 1e21, 123456789012.0,
                   3000000000.0, -2147483649.0, 1e300, -1e-300, 5e-324, DBL_MAX, -DBL_MAX, DBL_MIN,
                   9007199254740993.0}) {
    values.emplace_back(d);
  }
  for (std::string s : {""s, "plain"s, "\"\\/\b\f\n\r\t"s, "\x01\x1f\x7f"s, "nul\0in"s,
                        "\xC3\xA9t\xC3\xA9"s, "\xE2\x82\xAC"s, "\xF0\x9F\x98\x80"s, "\xEF\xBF\xBD"s,
                        "\xE2\x80\xA8"s}) {
    values.emplace_back(std::move(s));
  }
  values.emplace_back(Value::Dict());
  values.emplace_back(Value::List());
  values.push_back(Nested());
  {
    Value::Dict dict;
    dict.Set("", "empty key");
    dict.Set("\xC3\xA9", 1.0);
    dict.Set("quote\"key", -0.5);
    dict.SetByDottedPath("deep.er.est", Value(Value::List()));
    Value::List list;
    list.Append(Value::List());
    list.Append(Value::Dict());
    list.Append(Nested());
    list.Append(1e-7);
    dict.Set("list", std::move(list));
    values.emplace_back(std::move(dict));
  }

  for (const Value& value : values) {
    for (int options : {0, static_cast<int>(JSONWriter::OPTIONS_PRETTY_PRINT)}) {
      std::string json;
      ASSERT_TRUE(JSONWriter::WriteWithOptions(value, options, &json));
      SCOPED_TRACE(json);
      JSONReader::ValueWithError read = JSONReader::ReadAndReturnValueWithError(json);
      ASSERT_TRUE(read.has_value()) << read.error().message;
      // Comparing the type catches an integral double that read back as an int.
      EXPECT_EQ(value.type(), read->type());
      EXPECT_EQ(value, *read);
    }
  }
}

}  // namespace
}  // namespace base
