#include "http_request.h"

#include "http_text.h"

namespace webserver {

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.first, name)) return &h.second;
  }
  return nullptr;
}

}  // namespace webserver
