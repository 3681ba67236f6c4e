#include "styled_json.h"

namespace jsontext {

// jsoncpp marks the classic writer and reader deprecated, but only the classic
// StyledWriter produces the form the bus peers and stored settings use
// (StreamWriterBuilder indents with tabs and puts nested braces on their own
// line).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string StyledJson(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

bool ParseJson(const char* data, size_t size, Json::Value* out) {
  if (data == nullptr && size != 0) return false;
  const char* begin = data ? data : "";
  try {
    Json::Reader reader;
    return reader.parse(begin, begin + size, *out, false);
  } catch (const std::exception&) {
    // The reader throws instead of failing on nesting deeper than it allows.
    return false;
  }
}

#pragma GCC diagnostic pop

}  // namespace jsontext
