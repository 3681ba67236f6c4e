// The one place where the business server turns JSON values into text and
// back. Every reply, broadcast and stored setting it writes goes through
// StyledJson, so they all share one form: members sorted, three-blank
// indentation, short arrays of plain values on one line, final line feed.
#ifndef BUSINESSSERVER_SERVER_JSON_TEXT_H_
#define BUSINESSSERVER_SERVER_JSON_TEXT_H_

#include <json/json.h>
#include <stddef.h>

#include <string>

namespace businessserver {

std::string StyledJson(const Json::Value& value);

// Parses exactly `size` bytes. Returns false (and leaves *out unspecified)
// when they are not one JSON document; never throws.
bool ParseJson(const char* data, size_t size, Json::Value* out);

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_JSON_TEXT_H_
