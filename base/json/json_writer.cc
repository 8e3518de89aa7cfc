/*
 * Serializes a Value tree into JSON text with a recursive Writer that appends straight to one
 * output string. WriteValue dispatches on the value's type; dicts and lists call back into it with
 * depth one higher, and any false return unwinds the whole write at once. The public entry points
 * give Writer a private buffer and move it into the caller's string only after success, so a
 * failed write leaves the caller's string empty rather than partial.
 */
#include "base/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base/json/json_reader.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

constexpr char kIndent[] = "   ";

// Holds the two option flags and the destination; depth is passed down the calls rather than
// stored, so one Writer can start at any depth, as IsWritable does.
class Writer {
 public:
  Writer(int options, std::string* out)
      : pretty_(options & JSONWriter::OPTIONS_PRETTY_PRINT),
        omit_double_type_(options & JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION),
        out_(out) {}

  bool WriteValue(const Value& node, int depth) {
    switch (node.type()) {
      case Value::Type::NONE:
        out_->append("null");
        return true;
      case Value::Type::BOOLEAN:
        out_->append(node.GetBool() ? "true" : "false");
        return true;
      case Value::Type::INTEGER:
        out_->append(std::to_string(node.GetInt()));
        return true;
      case Value::Type::DOUBLE:
        // A double read from JSON text keeps that text and is written verbatim, so neither the
        // finite check nor the ".0" suffix applies to it.
        if (!node.json_number_text().empty()) {
          out_->append(node.json_number_text());
          return true;
        }
        return WriteDouble(node.GetDouble());
      case Value::Type::STRING:
        return WriteString(node.GetString());
      case Value::Type::DICT:
        return WriteDict(node.GetDict(), depth);
      case Value::Type::LIST:
        return WriteList(node.GetList(), depth);
    }
    return false;
  }

 private:
  bool WriteDouble(double value) {
    if (!std::isfinite(value)) return false;
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back to the same double, e.g.
    // 1.0 becomes "1" and 1e20 becomes "1e+20".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    if (ec != std::errc()) return false;
    const std::string_view text(buffer, end - buffer);
    out_->append(text);
    // Without a fraction or exponent the reader would take it for an int.
    if (!omit_double_type_ && text.find_first_of(".e") == std::string_view::npos) out_->append(".0");
    return true;
  }

  bool WriteString(std::string_view text) {
    // The UTF-8 check runs before any byte is written; bytes of 0x80 and up are then copied
    // unchanged, as are '/' and 0x7F.
    if (!IsStringUTF8(text)) return false;
    out_->push_back('"');
    for (char c : text) {
      switch (c) {
        case '"': out_->append("\\\""); break;
        case '\\': out_->append("\\\\"); break;
        case '\b': out_->append("\\b"); break;
        case '\f': out_->append("\\f"); break;
        case '\n': out_->append("\\n"); break;
        case '\r': out_->append("\\r"); break;
        case '\t': out_->append("\\t"); break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out_->append("\\u00");
            out_->push_back(kHex[c >> 4]);
            out_->push_back(kHex[c & 0xF]);
          } else {
            out_->push_back(c);
          }
      }
    }
    out_->push_back('"');
    return true;
  }

  bool WriteDict(const Value::Dict& dict, int depth) {
    // Only containers are checked, so a scalar is written at any depth; a container fails when
    // depth, the number of containers already around it, reaches kStackMaxDepth.
    if (TooDeep(depth)) return false;
    if (dict.empty()) {
      out_->append("{}");
      return true;
    }
    out_->push_back('{');
    bool first = true;
    for (const auto& [key, value] : dict) {
      if (!first) out_->push_back(',');
      first = false;
      // In pretty mode each member starts a new line one indent deeper than the brace, and the
      // closing brace returns to this dict's level, e.g. at depth 0 "{\n   \"a\": 1\n}".
      StartLine(depth + 1);
      if (!WriteString(key)) return false;
      out_->append(pretty_ ? ": " : ":");
      if (!WriteValue(value, depth + 1)) return false;
    }
    StartLine(depth);
    out_->push_back('}');
    return true;
  }

  bool WriteList(const Value::List& list, int depth) {
    if (TooDeep(depth)) return false;
    if (list.empty()) {
      out_->append("[]");
      return true;
    }
    out_->push_back('[');
    bool first = true;
    for (const Value& value : list) {
      if (!first) out_->push_back(',');
      first = false;
      StartLine(depth + 1);
      if (!WriteValue(value, depth + 1)) return false;
    }
    StartLine(depth);
    out_->push_back(']');
    return true;
  }

  // |depth| counts the containers around this one; the reader refuses more than kStackMaxDepth.
  static bool TooDeep(int depth) { return depth >= JSONReader::kStackMaxDepth; }

  void StartLine(int depth) {
    if (!pretty_) return;
    out_->push_back('\n');
    for (int i = 0; i < depth; ++i) out_->append(kIndent);
  }

  const bool pretty_;
  const bool omit_double_type_;
  std::string* const out_;
};

}  // namespace

// static
bool JSONWriter::Write(const Value& node, std::string* out) {
  return WriteWithOptions(node, 0, out);
}

// static
bool JSONWriter::IsWritable(const Value& node, int depth) {
  // The innermost enclosing container sits at depth - 1.
  if (depth < 0 || depth > JSONReader::kStackMaxDepth) return false;
  std::string scratch;
  // Options 0 suffice because neither flag changes whether a write succeeds: one only adds
  // whitespace, the other only drops a ".0" suffix.
  return Writer(0, &scratch).WriteValue(node, depth);
}

// static
bool JSONWriter::WriteWithOptions(const Value& node, int options, std::string* out) {
  std::string json;
  if (!Writer(options, &json).WriteValue(node, 0)) {
    out->clear();
    return false;
  }
  // The final newline is added only after success; a pretty scalar comes out as e.g. "1.0\n".
  if (options & OPTIONS_PRETTY_PRINT) json.push_back('\n');
  *out = std::move(json);
  return true;
}

}  // namespace base
