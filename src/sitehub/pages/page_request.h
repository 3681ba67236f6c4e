// One HTTP request to the site's pages and its answer, apart from the wire.
#ifndef SITEHUB_PAGES_PAGE_REQUEST_H_
#define SITEHUB_PAGES_PAGE_REQUEST_H_

#include <string>

namespace sitehub {

struct PageRequest {
  std::string method;
  std::string target;  // path and query
  std::string cookie;  // the Cookie header
  std::string body;
  std::string peer;  // the client's address
};

struct PageAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string set_cookie;  // a Set-Cookie header when not empty
  bool stream = false;     // true: the server goes on with the live event stream
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_PAGE_REQUEST_H_
