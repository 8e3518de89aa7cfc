#ifndef BASE_JSON_JSON_WRITER_H_
#define BASE_JSON_JSON_WRITER_H_

#include <string>

#include "base/values.h"

namespace base {

// Writes a Value as JSON that JSONReader reads back into an equal Value. Dict members come out in
// key order; strings are UTF-8 with quotes, backslashes and control characters escaped; a double
// read from JSON text is written as that text.
class JSONWriter {
 public:
  enum Options {
    // One member or element per line, three-space indent, "\n" line ends and a final newline.
    OPTIONS_PRETTY_PRINT = 1 << 0,
    // Writes a double with an integral value as "1" instead of "1.0"; it then reads back as an int.
    // A double read from JSON text is still written as that text.
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
  };

  JSONWriter() = delete;

  // Fail, leaving |out| empty, when |node| holds a NaN or infinite double or a string (value or key)
  // that is not valid UTF-8 (JSON cannot carry them), or nests containers deeper than
  // JSONReader::kStackMaxDepth (the reader would refuse the text).
  static bool Write(const Value& node, std::string* out);
  static bool WriteWithOptions(const Value& node, int options, std::string* out);

  // Whether Write would succeed for a document that holds |node| inside |depth| containers (a
  // member at a dotted path of |depth| components).
  static bool IsWritable(const Value& node, int depth = 0);
};

}  // namespace base

#endif  // BASE_JSON_JSON_WRITER_H_
