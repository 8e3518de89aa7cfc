#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_JSON_EXTRACT_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_JSON_EXTRACT_H_

#include <optional>
#include <string_view>

#include "base/values.h"

// Decodes the tracking data found in the installer's payload: Base64 text (trailing white space
// allowed) whose decoded bytes hold a JSON object between the first '{' and the last '}', with
// anything before and after. Nullopt when the text is not Base64 or the braced part is not a JSON
// object.
std::optional<base::Value::Dict> ExtractJsonObject(std::string_view text);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_JSON_EXTRACT_H_
