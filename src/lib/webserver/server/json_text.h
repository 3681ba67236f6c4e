// JSON text of the web server: every JSON reply it renders goes through
// StyledJson (members sorted, three-blank indentation, final line feed).
#ifndef WEBSERVER_SERVER_JSON_TEXT_H_
#define WEBSERVER_SERVER_JSON_TEXT_H_

#include <json/json.h>
#include <stddef.h>

#include <string>

namespace webserver {

std::string StyledJson(const Json::Value& value);

// Parses `size` bytes as one JSON document with the bus peers' parser.
// Returns false when they are not JSON; never throws.
bool ParseJson(const char* data, size_t size, Json::Value* out);
inline bool ParseJson(const std::string& text, Json::Value* out) {
  return ParseJson(text.data(), text.size(), out);
}

}  // namespace webserver

#endif  // WEBSERVER_SERVER_JSON_TEXT_H_
