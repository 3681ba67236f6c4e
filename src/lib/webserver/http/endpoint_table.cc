#include "endpoint_table.h"

#include <algorithm>

#include "http_text.h"

namespace webserver {

// Kept longest pattern first (in order of addition among equal lengths), so
// that the first match is the longest one.
void EndpointTable::Add(std::string pattern, HttpHandler handler, bool streams_multipart) {
  auto at = std::find_if(endpoints_.begin(), endpoints_.end(),
                         [&](const Endpoint& e) { return e.pattern.size() < pattern.size(); });
  endpoints_.insert(at, Endpoint{std::move(pattern), std::move(handler), streams_multipart});
}

const EndpointTable::Endpoint* EndpointTable::Match(std::string_view uri) const {
  for (const Endpoint& e : endpoints_) {
    if (StartsWithIgnoreCase(uri, e.pattern)) return &e;
  }
  return nullptr;
}

}  // namespace webserver
