// Randomized round trips through JSONWriter and JSONReader, with a fixed seed so a failure repeats.

#include <windows.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/utf_string_conversion_utils.h"
#include "base/test/test_random.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Holds |text| so that its last byte ends a committed page and the next page is inaccessible:
// reading even one byte past the end faults instead of passing unnoticed.
class GuardedText {
 public:
  explicit GuardedText(std::string_view text) {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    page_ = info.dwPageSize;
    // Example with 4096-byte pages and 5000 bytes of text: data_pages = (5000 + 4095) / 4096 + 1 =
    // 3, size_ = 4 pages = 16384 bytes, the guard page starts at 12288 and the text at 12288 -
    // 5000 = 7288. Empty text still gets one readable page, and its empty view starts right at the
    // guard.
    const size_t data_pages = (text.size() + page_ - 1) / page_ + 1;
    size_ = (data_pages + 1) * page_;
    base_ = static_cast<char*>(::VirtualAlloc(nullptr, size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old_protect;
    // Everything is committed read-write and then only the last page is made inaccessible; any
    // failure aborts, because the test cannot run without the guard.
    if (!base_ || !::VirtualProtect(base_ + data_pages * page_, page_, PAGE_NOACCESS, &old_protect))
      std::abort();
    // Placing the text so its last byte is the final byte before the guard page turns any read
    // past the end into a fault.
    char* const begin = base_ + data_pages * page_ - text.size();
    std::memcpy(begin, text.data(), text.size());
    view_ = std::string_view(begin, text.size());
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  // MEM_RELEASE with size 0 frees the whole reservation, the guard page included.
  ~GuardedText() { ::VirtualFree(base_, 0, MEM_RELEASE); }

  std::string_view view() const { return view_; }

 private:
  size_t page_ = 0;
  size_t size_ = 0;
  char* base_ = nullptr;
  std::string_view view_;
};

// Equality that also tells -0.0 from 0.0 (operator== does not).
bool Identical(const Value& a, const Value& b) {
  // A type mismatch fails before any value is compared, so an INTEGER that comes back where a
  // DOUBLE was written counts as a difference even when the numbers are equal.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::DOUBLE:
      // Comparing bit patterns separates -0.0 from 0.0; RandomDouble only yields finite values, so
      // NaN never reaches this comparison.
      return std::bit_cast<uint64_t>(a.GetDouble()) == std::bit_cast<uint64_t>(b.GetDouble());
    case Value::Type::DICT: {
      const Value::Dict& x = a.GetDict();
      const Value::Dict& y = b.GetDict();
      if (x.size() != y.size()) return false;
      // Walks both dicts in step and compares each key and value pairwise; equal sizes let j run
      // without its own end check.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !Identical(i->second, j->second)) return false;
      }
      return true;
    }
    case Value::Type::LIST: {
      const Value::List& x = a.GetList();
      const Value::List& y = b.GetList();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!Identical(x[i], y[i])) return false;
      }
      return true;
    }
    default:
      // Every remaining type falls back to operator==.
      return a == b;
  }
}

int RandomInt(test::TestRandom& random) {
  // Half the draws come from this list: zero, sign and digit-count edges around 10, and the int
  // limits that the reader must still read back as INTEGER.
  static constexpr int kEdges[] = {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
  if (random.OneIn(2)) return random.Pick(kEdges);
  return static_cast<int>(random.Next());
}

double RandomDouble(test::TestRandom& random) {
  // Signed zero, the int32 and 2^32 boundaries where the reader switches between INTEGER and
  // DOUBLE, large and small powers of ten, 2^53, and the extremes of the double range.
  // 9007199254740993.0 cannot be represented and rounds to the same double as 2^53.
  static constexpr double kEdges[] = {0.0, -0.0, 1.0, -1.0, 100.0, 0.5, 2147483647.0, 2147483648.0,
                                      -2147483648.0, -2147483649.0, 4294967296.0, 1e15, 1e16, 1e17,
                                      1e21, 1e22, 1e-7, 9007199254740992.0, 9007199254740993.0,
                                      DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN,
                                      DBL_EPSILON, 0.1, 1.0 / 3};
  switch (random.Below(4)) {
    case 0: return random.Pick(kEdges);
    case 1: return static_cast<double>(RandomInt(random));  // Integral values.
    // A random integer scaled by a power of two, so fractions and large magnitudes both appear.
    case 2: return std::ldexp(static_cast<double>(random.Next()), static_cast<int>(random.Below(80)) - 40);
    default: {
      // Any finite bit pattern, subnormals included.
      double d;
      do {
        // The loop redraws until the pattern is finite, so NaN and infinity, which JSON cannot
        // spell, never reach the writer.
        d = std::bit_cast<double>((static_cast<uint64_t>(random.Next()) << 32) | random.Next());
      } while (!std::isfinite(d));
      return d;
    }
  }
}

// Well-formed UTF-8 heavy in what needs escaping.
std::string RandomString(test::TestRandom& random) {
  // 0xD7FF and 0xE000 bracket the surrogates and none are listed, so AppendUTF8 always yields
  // well-formed text. The rest mixes characters the writer must escape (quote, backslash,
  // controls) with 0x7F, noncharacters, the byte order mark, U+2028, U+2029 and the one- to
  // four-byte encoding boundaries.
  static constexpr char32_t kCodePoints[] = {
      U'a',    U'Z',    U'0',    U' ',     U'"',     U'\\',    U'/',     U'\0',    U'\b',
      U'\f',   U'\n',   U'\r',   U'\t',    0x01,     0x1F,     0x7F,     0x80,     0xE9,
      0x7FF,   0x800,   0x2028,  0x2029,   0xD7FF,   0xE000,   0xFEFF,   0xFFFD,   0xFFFE,
      0xFFFF,  0x10000, 0x1F600, 0x10FFFF, U'{',     U'}',     U'[',     U']',     U':',
      U',',    U'u',    U'e'};
  std::string text;
  // A length of 0 is possible, so empty strings and empty keys occur often.
  const size_t length = random.Below(12);
  for (size_t i = 0; i < length; ++i) AppendUTF8(random.Pick(kCodePoints), &text);
  return text;
}

Value RandomValue(test::TestRandom& random, int depth) {
  // Seven kinds cover every case of the switch; five leave out the dict and list cases, so
  // containers stop nesting once depth reaches 6.
  const size_t kinds = depth >= 6 ? 5 : 7;
  switch (random.Below(kinds)) {
    case 0: return Value();
    case 1: return Value(random.OneIn(2));
    case 2: return Value(RandomInt(random));
    case 3: return Value(RandomDouble(random));
    case 4: return Value(RandomString(random));
    case 5: {
      Value::Dict dict;
      const size_t size = random.Below(5);
      // Short random keys often repeat, and Set keeps only the last value, so a dict can end up
      // smaller than |size|.
      for (size_t i = 0; i < size; ++i) dict.Set(RandomString(random), RandomValue(random, depth + 1));
      return Value(std::move(dict));
    }
    default: {
      Value::List list;
      const size_t size = random.Below(5);
      for (size_t i = 0; i < size; ++i) list.Append(RandomValue(random, depth + 1));
      return Value(std::move(list));
    }
  }
}

TEST(JSONRandomTest, WrittenValuesReadBackIdentical) {
  // The fixed seed makes every case number name the same value on each run.
  test::TestRandom random(20240611);
  for (int i = 0; i < 3000; ++i) {
    const Value value = RandomValue(random, 0);
    // Each value is written both compactly and pretty-printed, and both forms must read back the
    // same way.
    for (int options : {0, static_cast<int>(JSONWriter::OPTIONS_PRETTY_PRINT)}) {
      std::string json;
      ASSERT_TRUE(JSONWriter::WriteWithOptions(value, options, &json)) << "case " << i;
      // Reading from the guarded copy makes any read past the last byte fault.
      const GuardedText guarded(json);
      JSONReader::ValueWithError read = JSONReader::ReadAndReturnValueWithError(guarded.view());
      ASSERT_TRUE(read.has_value()) << "case " << i << ": " << read.error().message << "\n" << json;
      // Identical requires the type to survive: for example, Value(1.0) must come back as DOUBLE
      // and -0.0 must keep its sign.
      ASSERT_TRUE(Identical(value, *read)) << "case " << i << "\n" << json;
    }
  }
}

// Without type preservation an integral double may come back as an int, but never as another number.
TEST(JSONRandomTest, OmittingDoubleTypeKeepsTheNumber) {
  test::TestRandom random(7);
  for (int i = 0; i < 3000; ++i) {
    const double d = RandomDouble(random);
    std::string json;
    ASSERT_TRUE(JSONWriter::WriteWithOptions(Value(d), JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION,
                                             &json));
    // Read uses the default strict options on text the writer produced.
    const std::optional<Value> read = JSONReader::Read(json);
    ASSERT_TRUE(read) << json;
    ASSERT_TRUE(read->is_int() || read->is_double()) << json;
    EXPECT_EQ(d, read->GetDouble()) << json;
    // -0.0 compares equal to 0 and passes the check above, but its sign keeps it out here, so it
    // may come back as either type. Example: 5.0 must come back INTEGER, while 2147483648.0 fails
    // d <= INT_MAX and may stay DOUBLE.
    const bool fits_int = d == std::trunc(d) && d >= INT_MIN && d <= INT_MAX && !std::signbit(d);
    if (fits_int) {
      EXPECT_TRUE(read->is_int()) << json;
    }
  }
}

// Text that is almost JSON: fragments of valid documents cut, spliced and sprinkled with bytes that
// are special to the reader.
std::string RandomAlmostJSON(test::TestRandom& random) {
  // The NUL token is built with an explicit length because a plain "\0" converts to an empty view.
  // The other tokens include lone and out-of-range surrogates, overlong and truncated UTF-8, a
  // byte order mark, comments and non-JSON literals.
  static constexpr std::string_view kTokens[] = {
      "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\uD800", "\\uDC00", "\\uDBFF\\uDFFF",
      "\\u00", "\\x", "\\\"", "\\n", "0", "-", "-0", "1", "9", ".", "e", "E", "+", "e-",
      "2147483647", "-2147483648", "2147483648", "-2147483649", "1e400", "-1e400", "1e-400",
      "4.9e-324", "00", "01", "1.", ".5", "true", "false", "null", "tru", "nul", " ", "\t", "\n",
      "\r", "\v", "\f", std::string_view("\0", 1), "\x7F", "\xC3\xA9", "\xC3", "\xA9", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xFF", "\xC0\x80", "\"k\":", "//",
      "/*", "NaN", "Infinity"};
  std::string text;
  if (random.OneIn(2)) {
    // A real document, then damaged.
    const Value value = RandomValue(random, 2);
    JSONWriter::Write(value, &text);
    const size_t edits = random.Below(4);
    // The loop stops early once a truncation leaves the text empty.
    for (size_t e = 0; e < edits && !text.empty(); ++e) {
      // |at| may equal the size: truncation then keeps everything, insertion appends, and the
      // overwrite below is skipped.
      const size_t at = random.Below(text.size() + 1);
      switch (random.Below(3)) {
        case 0: text.resize(at); break;
        case 1: text.insert(at, random.Pick(kTokens)); break;
        default:
          if (at < text.size()) text[at] = static_cast<char>(random.Next());
      }
    }
    return text;
  }
  const size_t count = random.Below(16);
  for (size_t i = 0; i < count; ++i) text.append(random.Pick(kTokens));
  return text;
}

// Input that is rejected must report a line and column of at least 1 and a non-empty message.
// Input that is accepted must write back, reread Identical and rewrite to the same bytes, so one
// round trip reaches a fixed point.
void ExpectReadIsSafeAndStable(std::string_view input, int options) {
  const GuardedText guarded(input);
  JSONReader::ValueWithError read = JSONReader::ReadAndReturnValueWithError(guarded.view(), options);
  if (!read.has_value()) {
    EXPECT_GE(read.error().line, 1);
    EXPECT_GE(read.error().column, 1);
    EXPECT_FALSE(read.error().message.empty());
    return;
  }
  std::string json;
  ASSERT_TRUE(JSONWriter::Write(*read, &json)) << "accepted but cannot be written";
  // The written text is reread with strict default options, whatever options accepted the input.
  const std::optional<Value> again = JSONReader::Read(json);
  ASSERT_TRUE(again) << json;
  EXPECT_TRUE(Identical(*read, *again)) << json;
  std::string json_again;
  ASSERT_TRUE(JSONWriter::Write(*again, &json_again));
  EXPECT_EQ(json, json_again);
}

TEST(JSONRandomTest, MalformedInputFailsCleanlyOrReadsStably) {
  test::TestRandom random(1234567);
  for (int i = 0; i < 4000; ++i) {
    const std::string input = RandomAlmostJSON(random);
    SCOPED_TRACE(testing::Message() << "case " << i);
    // Each case uses one of the two options at random.
    ExpectReadIsSafeAndStable(input, random.OneIn(2) ? JSON_PARSE_RFC : JSON_ALLOW_TRAILING_COMMAS);
    // An ASSERT in the helper returns only from the helper, so the loop checks for a fatal failure
    // and stops at the first one instead of flooding the log.
    if (HasFatalFailure()) return;
  }
}

TEST(JSONRandomTest, RandomBytesFailCleanlyOrReadStably) {
  test::TestRandom random(99);
  for (int i = 0; i < 3000; ++i) {
    // Between zero and a few random bytes, so most inputs are short and fail early.
    std::string input(random.Below(12), '\0');
    for (char& c : input) c = static_cast<char>(random.Next());
    SCOPED_TRACE(testing::Message() << "case " << i);
    ExpectReadIsSafeAndStable(input, JSON_PARSE_RFC);
    if (HasFatalFailure()) return;
  }
}

// Every prefix of a document ends somewhere inside a token: an escape, a surrogate pair, a UTF-8
// sequence, a literal, a number.
TEST(JSONRandomTest, EveryTruncationFailsWithoutOverrun) {
  // The last byte is the object's closing brace, so every shorter prefix leaves the object open
  // and must fail. The cut points land inside escapes, a surrogate pair, multi-byte UTF-8,
  // literals and numbers.
  const std::string json =
      "{\"a\\u00e9\\uD83D\\uDE00\\n\\\"\": [true, false, null, -0, 1e2, -2147483648, 2.5E-3, "
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"], \"b\": {\"c\": []}}";
  // The full document must parse first, so any failure below comes from the truncation.
  ASSERT_TRUE(JSONReader::Read(json));
  // Length 0 is included; each prefix is copied so that it ends at the guard page.
  for (size_t length = 0; length < json.size(); ++length) {
    const GuardedText guarded(std::string_view(json).substr(0, length));
    EXPECT_FALSE(JSONReader::Read(guarded.view())) << length;
  }
}

TEST(JSONRandomTest, NumberClassificationAtTheBoundaries) {
  const struct {
    const char* json;
    Value::Type type;
    double value;
  } kCases[] = {
      {"2147483647", Value::Type::INTEGER, 2147483647.0},
      {"-2147483648", Value::Type::INTEGER, -2147483648.0},
      {"2147483648", Value::Type::DOUBLE, 2147483648.0},
      {"-2147483649", Value::Type::DOUBLE, -2147483649.0},
      {"0", Value::Type::INTEGER, 0.0},
      {"-0", Value::Type::INTEGER, 0.0},
      {"-0.0", Value::Type::DOUBLE, -0.0},
      {"1e2", Value::Type::DOUBLE, 100.0},
      {"1E+2", Value::Type::DOUBLE, 100.0},
      {"1.0", Value::Type::DOUBLE, 1.0},
      {"99999999999999999999", Value::Type::DOUBLE, 1e20},
      {"1e-400", Value::Type::DOUBLE, 0.0},
      {"4.9e-324", Value::Type::DOUBLE, DBL_TRUE_MIN},
      {"1.7976931348623157e308", Value::Type::DOUBLE, DBL_MAX},
  };
  for (const auto& c : kCases) {
    const std::optional<Value> read = JSONReader::Read(c.json);
    ASSERT_TRUE(read) << c.json;
    // "-0" has no fraction, so it reads as INTEGER 0, while "-0.0" stays DOUBLE. EXPECT_EQ on
    // doubles cannot see the sign, so only the type separates these two cases.
    EXPECT_EQ(c.type, read->type()) << c.json;
    EXPECT_EQ(c.value, read->GetDouble()) << c.json;
  }
  // 1.8e308 is above DBL_MAX and overflows to infinity, so it fails like 1e309.
  for (const char* out_of_range : {"1e309", "-1e309", "1.8e308"}) EXPECT_FALSE(JSONReader::Read(out_of_range));
}

}  // namespace
}  // namespace base
