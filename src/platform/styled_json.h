// The one place where the camera's processes turn JSON values into text and
// back. Every reply, broadcast, request and stored setting goes through
// StyledJson, so they all share one form: members sorted, three-blank
// indentation, short arrays of plain values on one line, final line feed.
#ifndef PLATFORM_STYLED_JSON_H_
#define PLATFORM_STYLED_JSON_H_

#include <json/json.h>
#include <stddef.h>

#include <string>

namespace jsontext {

std::string StyledJson(const Json::Value& value);

// Parses exactly `size` bytes as one JSON document. Returns false (and leaves
// *out unspecified) when they are not one JSON document; never throws.
bool ParseJson(const char* data, size_t size, Json::Value* out);
inline bool ParseJson(const std::string& text, Json::Value* out) {
  return ParseJson(text.data(), text.size(), out);
}

}  // namespace jsontext

#endif  // PLATFORM_STYLED_JSON_H_
