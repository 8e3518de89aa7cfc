/*
 * Parses JSON text by recursive descent. One Parser per call walks the input with a single byte
 * position: each Parse method consumes its token and advances pos_, and nested containers recurse
 * through ParseValue with a depth count. The first failure records a byte position and a static
 * message, and every caller returns at once, so that error is the one kept. GetError turns the
 * position into a line and column only when asked. The JSONReader entry points each build a
 * Parser, run ParseDocument, and either drop the error or convert it.
 */
#include "base/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr char kUnexpectedEnd[] = "Unexpected end of input.";
constexpr char kUnexpectedToken[] = "Unexpected token.";
constexpr char kUnexpectedDataAfterRoot[] = "Unexpected data after root element.";
constexpr char kTrailingComma[] = "Trailing comma not allowed.";
constexpr char kExpectedColon[] = "Expected ':' after object key.";
constexpr char kExpectedKey[] = "Expected a string as object key.";
constexpr char kTooDeep[] = "Nesting too deep.";
constexpr char kControlCharacter[] = "Unescaped control character in string.";
constexpr char kInvalidEscape[] = "Invalid escape sequence.";
constexpr char kInvalidUnicodeEscape[] = "Invalid \\u escape or unpaired surrogate.";
constexpr char kInvalidUTF8[] = "Invalid UTF-8.";
constexpr char kInvalidNumber[] = "Invalid number.";
constexpr char kNumberOutOfRange[] = "Number out of range.";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  Parser(std::string_view input, int options) : input_(input), options_(options) {}

  // Only one byte order mark is skipped; a second one reaches ParseValue and fails as an
  // unexpected token. After the root only whitespace may follow: for "1 2" the value ends at 1,
  // whitespace moves pos_ to 2, and 2 != 3 fails there.
  std::optional<Value> ParseDocument() {
    if (input_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
    SkipWhitespace();
    std::optional<Value> value = ParseValue(0);
    if (!value) return std::nullopt;
    SkipWhitespace();
    if (pos_ != input_.size()) return Fail(pos_, kUnexpectedDataAfterRoot);
    return value;
  }

  // The line counts the '\n' bytes before the error, so "\r\n" works and a lone '\r' is a column
  // on the same line. The column counts bytes that are not UTF-8 continuation bytes (10xxxxxx),
  // one per character. Example: "\"\xC3\xA9\xC3\xA9\x01\"" fails at byte 5; bytes 0 to 4 hold
  // three non-continuation bytes, so the column is 4.
  JSONReader::Error GetError() const {
    size_t line_start = input_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    int line = 1;
    for (size_t i = 0; i < error_pos_; ++i) {
      if (input_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    int column = 1;
    for (size_t i = line_start; i < error_pos_; ++i) {
      if ((static_cast<unsigned char>(input_[i]) & 0xC0) != 0x80) ++column;
    }
    JSONReader::Error error;
    error.line = line;
    error.column = column;
    error.message = "Line: " + std::to_string(line) + ", column: " + std::to_string(column) + ", " +
                    error_;
    return error;
  }

 private:
  bool AtEnd() const { return pos_ >= input_.size(); }
  // At the end '\0' matches no token any caller looks for, so running out of input takes the same
  // rejecting paths as a wrong byte; FailHere then uses AtEnd to tell the two apart.
  char Peek() const { return AtEnd() ? '\0' : input_[pos_]; }

  // Returns nullopt_t so that methods returning an optional can write return Fail(...).
  std::nullopt_t Fail(size_t pos, const char* message) {
    error_pos_ = pos;
    error_ = message;
    return std::nullopt;
  }

  bool Reject(size_t pos, const char* message) {
    Fail(pos, message);
    return false;
  }

  // The token expected at |pos_| is missing: either the input ended or something else is there.
  std::nullopt_t FailHere(const char* message) {
    return Fail(pos_, AtEnd() ? kUnexpectedEnd : message);
  }

  void SkipWhitespace() {
    while (!AtEnd()) {
      const char c = input_[pos_];
      // Only the four RFC whitespace bytes are skipped; '\v', '\f' and NUL stop here and then fail
      // as tokens.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Containers get depth + 1 and check it before consuming anything, while their members are
  // parsed at that same depth. The root container is therefore depth 1, and recursion stops at
  // kStackMaxDepth + 1 however deep the input goes: 100000 '[' fail at the 201st.
  std::optional<Value> ParseValue(int depth) {
    switch (Peek()) {
      case '{': return ParseObject(depth + 1);
      case '[': return ParseArray(depth + 1);
      case '"': {
        std::string text;
        if (!ParseString(&text)) return std::nullopt;
        return Value(std::move(text));
      }
      case 't': return ParseLiteral("true", Value(true));
      case 'f': return ParseLiteral("false", Value(false));
      case 'n': return ParseLiteral("null", Value());
      default:
        if (Peek() == '-' || IsDigit(Peek())) return ParseNumber();
        return FailHere(kUnexpectedToken);
    }
  }

  std::optional<Value> ParseObject(int depth) {
    // The check comes before ++pos_, so the error points at the brace that is one level too deep.
    if (depth > JSONReader::kStackMaxDepth) return Fail(pos_, kTooDeep);
    ++pos_;
    Value::Dict dict;
    SkipWhitespace();
    if (Peek() == '}') {
      ++pos_;
      return Value(std::move(dict));
    }
    while (true) {
      // This is reached for the first member and again after each comma, so "{,}" fails here.
      if (Peek() != '"') return FailHere(kExpectedKey);
      std::string key;
      if (!ParseString(&key)) return std::nullopt;
      SkipWhitespace();
      if (Peek() != ':') return FailHere(kExpectedColon);
      ++pos_;
      SkipWhitespace();
      std::optional<Value> member = ParseValue(depth);
      if (!member) return std::nullopt;
      dict.Set(key, std::move(*member));
      SkipWhitespace();
      if (Peek() == '}') {
        ++pos_;
        return Value(std::move(dict));
      }
      if (Peek() != ',') return FailHere(kUnexpectedToken);
      // The comma's position is kept because a trailing comma is reported there, not at the
      // closing brace.
      const size_t comma = pos_++;
      SkipWhitespace();
      // Only a closing brace after the comma makes a trailing comma. Anything else loops back and
      // must be a key, so "{\"a\":1,,}" fails even with the option.
      if (Peek() == '}') {
        if (!(options_ & JSON_ALLOW_TRAILING_COMMAS)) return Fail(comma, kTrailingComma);
        ++pos_;
        return Value(std::move(dict));
      }
    }
  }

  std::optional<Value> ParseArray(int depth) {
    if (depth > JSONReader::kStackMaxDepth) return Fail(pos_, kTooDeep);
    ++pos_;
    Value::List list;
    SkipWhitespace();
    if (Peek() == ']') {
      ++pos_;
      return Value(std::move(list));
    }
    while (true) {
      std::optional<Value> element = ParseValue(depth);
      if (!element) return std::nullopt;
      list.Append(std::move(*element));
      SkipWhitespace();
      if (Peek() == ']') {
        ++pos_;
        return Value(std::move(list));
      }
      // With "[1,,]" the second comma reaches ParseValue and fails as an unexpected token, with or
      // without the option.
      if (Peek() != ',') return FailHere(kUnexpectedToken);
      const size_t comma = pos_++;
      SkipWhitespace();
      if (Peek() == ']') {
        if (!(options_ & JSON_ALLOW_TRAILING_COMMAS)) return Fail(comma, kTrailingComma);
        ++pos_;
        return Value(std::move(list));
      }
    }
  }

  std::optional<Value> ParseLiteral(std::string_view word, Value value) {
    // The whole word must match. A shorter remainder such as "tru" at the end is an unexpected
    // token, not an unexpected end. "truex" parses "true" and leaves "x" to ParseDocument.
    if (input_.substr(pos_, word.size()) != word) return Fail(pos_, kUnexpectedToken);
    pos_ += word.size();
    return value;
  }

  std::optional<Value> ParseNumber() {
    // Every error is reported at the first byte of the number. The grammar is scanned by hand
    // before converting: "-", "1.", "1.e5" and "1e+" stop at a missing digit.
    const size_t start = pos_;
    if (Peek() == '-') ++pos_;
    if (Peek() == '0') {
      ++pos_;
      if (IsDigit(Peek())) return Fail(start, kInvalidNumber);  // Leading zero.
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++pos_;
    } else {
      return Fail(start, kInvalidNumber);
    }
    // Any fraction or exponent makes the number non-integral, so "1.0" and "1e2" become doubles
    // even though their values are whole.
    bool integral = true;
    if (Peek() == '.') {
      integral = false;
      ++pos_;
      if (!IsDigit(Peek())) return Fail(start, kInvalidNumber);
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) return Fail(start, kInvalidNumber);
      while (IsDigit(Peek())) ++pos_;
    }
    const std::string_view text = input_.substr(start, pos_ - start);
    const char* const first = text.data();
    const char* const last = text.data() + text.size();

    // An integral text that overflows int fails here and drops through to the double path:
    // "2147483648" becomes a double, while "-2147483648" still fits. "-0" yields int 0.
    if (integral) {
      int value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) return Value(value);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Example: for "1e-400" strtod gives 0 and the number is accepted; "1e400" becomes infinity
    // and is rejected.
    if (ec == std::errc::result_out_of_range) {
      // from_chars does not say which way; strtod rounds an underflow to zero and overflows to
      // infinity. The text is known to be a plain decimal number, so the locale cannot interfere.
      value = std::strtod(std::string(text).c_str(), nullptr);
      if (!std::isfinite(value)) return Fail(start, kNumberOutOfRange);
    } else if (ec != std::errc() || end != last) {
      return Fail(start, kInvalidNumber);
    }
    // Kept so that a number a double cannot hold exactly (a 64-bit integer) is written back as read.
    return Value::FromJSONNumber(value, text);
  }

  // Reads four hex digits after "\u" at |pos_| (which points at the backslash).
  bool ReadUnicodeEscape(char32_t* unit) {
    if (input_.substr(pos_, 2) != "\\u" || input_.size() - pos_ < 6) return false;
    char32_t result = 0;
    for (size_t i = pos_ + 2; i < pos_ + 6; ++i) {
      const int digit = HexDigitValue(input_[i]);
      if (digit < 0) return false;
      result = (result << 4) | static_cast<char32_t>(digit);
    }
    pos_ += 6;
    *unit = result;
    return true;
  }

  bool ParseString(std::string* out) {
    // Precondition: pos_ is on the opening quote. On success pos_ ends just past the closing
    // quote, and |out| holds the decoded bytes.
    ++pos_;  // Opening quote.
    while (true) {
      if (AtEnd()) return Reject(pos_, kUnexpectedEnd);
      const char c = input_[pos_];
      const unsigned char byte = static_cast<unsigned char>(c);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw bytes 0x00 to 0x1F, tab and NUL included, are rejected; the escapes below are the only
      // way to write them.
      if (byte < 0x20) return Reject(pos_, kControlCharacter);
      if (byte >= 0x80) {
        char32_t unused;
        const size_t length = DecodeUTF8Sequence(input_.substr(pos_), &unused);
        // A zero length means the sequence is invalid. A valid sequence is copied through
        // unchanged.
        if (length == 0) return Reject(pos_, kInvalidUTF8);
        out->append(input_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      if (c != '\\') {
        out->push_back(c);
        ++pos_;
        continue;
      }
      const size_t escape_start = pos_;
      // A backslash as the last byte reports the end at the position after it.
      if (pos_ + 1 >= input_.size()) return Reject(pos_ + 1, kUnexpectedEnd);
      char unescaped;
      switch (input_[pos_ + 1]) {
        case '"': unescaped = '"'; break;
        case '\\': unescaped = '\\'; break;
        case '/': unescaped = '/'; break;
        case 'b': unescaped = '\b'; break;
        case 'f': unescaped = '\f'; break;
        case 'n': unescaped = '\n'; break;
        case 'r': unescaped = '\r'; break;
        case 't': unescaped = '\t'; break;
        case 'u': {
          char32_t cp;
          if (!ReadUnicodeEscape(&cp)) return Reject(escape_start, kInvalidUnicodeEscape);
          // A low surrogate without a high one before it is unpaired.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Reject(escape_start, kInvalidUnicodeEscape);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low;
            if (!ReadUnicodeEscape(&low) || low < 0xDC00 || low > 0xDFFF)
              return Reject(escape_start, kInvalidUnicodeEscape);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUTF8(cp, out);
          // continue skips the shared pos_ += 2, because ReadUnicodeEscape has already advanced
          // past 6 or 12 bytes.
          continue;
        }
        default:
          return Reject(escape_start, kInvalidEscape);
      }
      out->push_back(unescaped);
      pos_ += 2;
    }
  }

  // This is a view only, so the input must outlive the Parser; each JSONReader call keeps its
  // Parser within its own scope.
  const std::string_view input_;
  const int options_;
  size_t pos_ = 0;
  size_t error_pos_ = 0;
  const char* error_ = "";
};

}  // namespace

JSONReader::ValueWithError::ValueWithError(Value value) : data_(std::move(value)) {}
JSONReader::ValueWithError::ValueWithError(Error error) : data_(std::move(error)) {}
JSONReader::ValueWithError::ValueWithError(ValueWithError&&) noexcept = default;
JSONReader::ValueWithError& JSONReader::ValueWithError::operator=(ValueWithError&&) noexcept = default;
JSONReader::ValueWithError::~ValueWithError() = default;

// static
std::optional<Value> JSONReader::Read(std::string_view json, int options) {
  // The temporary Parser and its error are discarded, so only the value or nullopt comes back.
  return Parser(json, options).ParseDocument();
}

// static
std::optional<Value::Dict> JSONReader::ReadDict(std::string_view json, int options) {
  std::optional<Value> value = Read(json, options);
  // A valid document that is not an object, such as "[]", also gives nullopt.
  if (!value || !value->is_dict()) return std::nullopt;
  return std::move(*value).TakeDict();
}

// static
JSONReader::ValueWithError JSONReader::ReadAndReturnValueWithError(std::string_view json,
                                                                   int options) {
  // The Parser is kept in a variable so that GetError can run after ParseDocument fails.
  Parser parser(json, options);
  std::optional<Value> value = parser.ParseDocument();
  if (!value) return ValueWithError(parser.GetError());
  return ValueWithError(std::move(*value));
}

}  // namespace base
