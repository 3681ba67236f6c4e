// Test support: a raw HTTP client over a TCP socket, so that tests see the
// reply bytes exactly as the server wrote them, and whether it closed.
#ifndef TESTS_WEBSERVER_HTTP_CLIENT_H_
#define TESTS_WEBSERVER_HTTP_CLIENT_H_

#include <string>

namespace webtest {

struct RawReply {
  bool connected = false;
  std::string bytes;    // everything read until the server closed or time ran out
  bool closed = false;  // the server closed (end of stream or reset)
};

// A blocking TCP socket connected to 127.0.0.1:`port`, or -1; `source`, when
// given, is the local address it is bound to (another 127.0.0.x plays another
// host).
int ConnectLoopback(unsigned short port, const char* source = nullptr);

// Sends `request` to 127.0.0.1:`port` and reads until the server closes the
// connection or `timeout_ms` pass.
RawReply Exchange(const std::string& request, int timeout_ms = 5000, unsigned short port = 80);
// The same from the local address `source` (null: any).
RawReply ExchangeFrom(const char* source, const std::string& request, int timeout_ms = 5000,
                      unsigned short port = 80);

// A POST with a body and optional extra header lines (each ending in CRLF).
std::string PostText(const std::string& path, const std::string& body,
                     const std::string& headers = "");
// A GET that asks the server to close after its reply.
std::string GetText(const std::string& path, const std::string& headers = "");

// The body after the header of a reply.
std::string BodyOf(const std::string& reply);
// The "korvane_parking" cookie set by a reply as a Cookie header line followed
// by the header line the camera's pages send with every request, or "".
std::string CookieLine(const std::string& reply);

}  // namespace webtest

#endif  // TESTS_WEBSERVER_HTTP_CLIENT_H_
