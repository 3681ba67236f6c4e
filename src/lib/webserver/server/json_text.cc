#include "json_text.h"

namespace webserver {

std::string StyledJson(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

bool ParseJson(const char* data, size_t size, Json::Value* out) {
  Json::Reader reader;
  try {
    return reader.parse(data, data + size, *out, false);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace webserver
