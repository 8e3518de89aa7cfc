#ifndef BASE_JSON_JSON_READER_H_
#define BASE_JSON_JSON_READER_H_

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/values.h"

namespace base {

enum JSONParserOptions {
  // Strict RFC 8259.
  JSON_PARSE_RFC = 0,
  // Accepts one comma after the last member of an object or element of a list.
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
};

// Parses UTF-8 JSON text. Beyond the grammar: invalid UTF-8 is an error, one leading byte order mark
// is skipped, containers nest at most kStackMaxDepth deep, a later duplicate key replaces an earlier
// one. A number without fraction or exponent that fits in 32 bits is an INTEGER, any other a DOUBLE
// that keeps its text (Value::json_number_text).
class JSONReader {
 public:
  static constexpr int kStackMaxDepth = 200;

  struct Error {
    // "Line: L, column: C, <what went wrong>"
    std::string message;
    // 1-based; the column counts characters, not bytes.
    int line = 0;
    int column = 0;
  };

  // Either the parsed value or the error, used like an optional that also explains its emptiness.
  class ValueWithError {
   public:
    explicit ValueWithError(Value value);
    explicit ValueWithError(Error error);
    ValueWithError(ValueWithError&&) noexcept;
    ValueWithError& operator=(ValueWithError&&) noexcept;
    ~ValueWithError();

    bool has_value() const { return data_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Precondition: has_value().
    Value& value() & { return *Checked(std::get_if<Value>(&data_)); }
    const Value& value() const& { return *Checked(std::get_if<Value>(&data_)); }
    Value&& value() && { return std::move(*Checked(std::get_if<Value>(&data_))); }
    Value& operator*() & { return value(); }
    const Value& operator*() const& { return value(); }
    Value* operator->() { return &value(); }
    const Value* operator->() const { return &value(); }

    // Precondition: !has_value().
    const Error& error() const { return *Checked(std::get_if<Error>(&data_)); }

   private:
    template <typename T>
    static T* Checked(T* alternative) {
      if (!alternative) std::abort();
      return alternative;
    }

    std::variant<Value, Error> data_;
  };

  JSONReader() = delete;

  static std::optional<Value> Read(std::string_view json, int options = JSON_PARSE_RFC);
  // Null unless |json| is an object.
  static std::optional<Value::Dict> ReadDict(std::string_view json, int options = JSON_PARSE_RFC);
  static ValueWithError ReadAndReturnValueWithError(std::string_view json,
                                                    int options = JSON_PARSE_RFC);
};

}  // namespace base

#endif  // BASE_JSON_JSON_READER_H_
