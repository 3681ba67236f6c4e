#include "endpoint_table.h"

#include "http_text.h"

namespace webserver {

void EndpointTable::Add(std::string pattern, HttpHandler handler, bool streams_multipart) {
  endpoints_.push_back(Endpoint{std::move(pattern), std::move(handler), streams_multipart});
}

const EndpointTable::Endpoint* EndpointTable::Match(std::string_view uri) const {
  const Endpoint* best = nullptr;
  for (const Endpoint& e : endpoints_) {
    if (StartsWithIgnoreCase(uri, e.pattern) &&
        (!best || e.pattern.size() > best->pattern.size())) {
      best = &e;
    }
  }
  return best;
}

}  // namespace webserver
