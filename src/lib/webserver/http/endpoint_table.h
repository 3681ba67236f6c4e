// Handlers registered for URI path patterns. A pattern matches the start of a
// path, letters compared without regard to case; the longest matching pattern
// wins, so "/upload" takes "/Upload?x" and "/uploads/a" alike.
#ifndef WEBSERVER_HTTP_ENDPOINT_TABLE_H_
#define WEBSERVER_HTTP_ENDPOINT_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "http_connection.h"

namespace webserver {

class EndpointTable {
 public:
  struct Endpoint {
    std::string pattern;
    HttpHandler handler;
    // A multipart body is handed to the handler in part events as it arrives
    // instead of being collected into the request.
    bool streams_multipart = false;
  };

  void Add(std::string pattern, HttpHandler handler, bool streams_multipart = false);
  // The endpoint for a decoded request path, or null when none matches.
  const Endpoint* Match(std::string_view uri) const;
  size_t size() const { return endpoints_.size(); }

 private:
  std::vector<Endpoint> endpoints_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_ENDPOINT_TABLE_H_
