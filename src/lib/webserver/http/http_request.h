// One parsed HTTP request as the handlers see it.
#ifndef WEBSERVER_HTTP_HTTP_REQUEST_H_
#define WEBSERVER_HTTP_HTTP_REQUEST_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webserver {

struct HttpRequest {
  std::string method;
  std::string target;  // as received: path and query
  // The path of the target, percent-decoded and with "." and ".." segments
  // resolved (never above "/"). Every routing decision uses this form, so a
  // path means the same to the login gate, the endpoint table and the file
  // server.
  std::string uri;
  std::string query;                                         // after the first "?", not decoded
  int version = 11;                                          // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;
  std::string raw;  // request line, header and body exactly as received
  bool keep_alive = false;

  // The value of the first header named `name` (compared without regard to
  // case), or null.
  const std::string* Header(std::string_view name) const;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_REQUEST_H_
