// A minimal HTTP/1.0 client for one POST: connect, send, read the reply
// until the server closes, all within one time-out. Enough for the camera's
// web server, which answers and closes every connection.
#ifndef SIM_FORWARDER_HTTP_POST_H_
#define SIM_FORWARDER_HTTP_POST_H_

#include <stdint.h>

#include <string>

namespace forwarder {

struct HttpReply {
  int status = -1;    // status code of the reply; -1 when none was read
  std::string body;   // what followed the header
  std::string error;  // why status is -1 (the failed call and strerror)
};

// Posts `body` as application/json to http://host:port/path. `host` is a
// dotted IPv4 address. Never blocks longer than timeout_ms in total.
HttpReply HttpPost(const std::string& host, uint16_t port, const std::string& path,
                   const std::string& body, int timeout_ms);

}  // namespace forwarder

#endif  // SIM_FORWARDER_HTTP_POST_H_
