/*
 * Trims trailing white space, decodes the rest as Base64, and parses the span from the first '{'
 * to the last '}' as strict RFC JSON; any failure yields nullopt.
 */
#include "desktop/windows/installer/service/json_extract.h"

#include <string>

#include "base/base64.h"
#include "base/json/json_reader.h"

namespace {

constexpr std::string_view kTrailingWhitespace = " \t\n\v\f\r";

}  // namespace

std::optional<base::Value::Dict> ExtractJsonObject(std::string_view text) {
  const size_t last_kept = text.find_last_not_of(kTrailingWhitespace);
  text = last_kept == std::string_view::npos ? std::string_view() : text.substr(0, last_kept + 1);

  std::string decoded;
  if (!base::Base64Decode(text, &decoded))
    return std::nullopt;

  const size_t open = decoded.find('{');
  const size_t close = decoded.rfind('}');
  // E.g. a decoded "}{" gives open 1 and close 0, so close < open and no object is found.
  if (open == std::string::npos || close == std::string::npos || close < open)
    return std::nullopt;

  return base::JSONReader::ReadDict(
      std::string_view(decoded).substr(open, close - open + 1), base::JSON_PARSE_RFC);
}
