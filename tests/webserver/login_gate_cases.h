// Test support: the login gate, one table for the server object with a
// scripted bus and for the real webportal. The login page itself is an
// endpoint of the HTTP listener, so only the real webportal can ask for it.
#ifndef TESTS_WEBSERVER_LOGIN_GATE_CASES_H_
#define TESTS_WEBSERVER_LOGIN_GATE_CASES_H_

#include <string>
#include <vector>

namespace webtest {

// What a request carries to pass the gate.
enum class GateCredential {
  kNone,
  kSession,     // the Cookie line of a logged-in session
  kBadSession,  // a Cookie line naming no session
  kToken,       // an Authorization line: `scheme`, a space, the user's token
};

// What the gate does with it.
enum class GateOutcome {
  kRedirect,   // the login redirect, then the connection closes
  kExpired,    // the login-expired page, then the connection closes
  kServed,     // a file from the root; the reply starts with `served`
  kForwarded,  // the bus request's answer is the reply
  kPushed,     // published on "BUS_NET_PUSH" and answered {"state":200}
};

struct GateCase {
  std::string name;
  std::string path;
  std::string body;  // empty: a GET
  GateCredential credential;
  std::string scheme;  // of a kToken credential
  GateOutcome outcome;
  std::string served;
};

inline std::vector<GateCase> LoginGateCases() {
  using C = GateCredential;
  using O = GateOutcome;
  const std::string any = "{}";
  const std::string bus = "/bus_request_message.php";
  return {
      {"root", "/", "", C::kNone, "", O::kRedirect, ""},
      {"root with session", "/", "", C::kSession, "", O::kRedirect, ""},
      {"page", "/index.html", "", C::kNone, "", O::kExpired, ""},
      {"page with session", "/index.html", "", C::kSession, "", O::kServed,
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\n"},
      {"asset", "/html/css/style.css", "", C::kNone, "", O::kServed,
       "HTTP/1.1 200 OK\r\nContent-Type: text/css"},
      {"gated path", bus, any, C::kNone, "", O::kExpired, ""},
      {"gated path with cookie", bus, any, C::kSession, "", O::kForwarded, ""},
      {"bad cookie", bus, any, C::kBadSession, "", O::kExpired, ""},
      {"token without cookie", bus, any, C::kToken, "Basic", O::kForwarded, ""},
      {"scheme word too short", bus, any, C::kToken, "Bas", O::kExpired, ""},
      // A long scheme word moves the token window along: a value of 261
      // bytes still ends in the whole token, one of 262 bytes is ignored.
      {"261-byte value", bus, any, C::kToken, std::string(236, 'B'), O::kForwarded, ""},
      {"262-byte value ignored", bus, any, C::kToken, std::string(237, 'B'), O::kExpired, ""},
      {"open external control", "/external_control_message.php", any, C::kNone, "", O::kForwarded,
       ""},
      {"open avs root", "/avs_request_message_root.php", any, C::kNone, "", O::kForwarded, ""},
      {"open bus root", "/bus_request_message_root.php", any, C::kNone, "", O::kForwarded, ""},
      {"open http root", "/http__root.php", "{\"type\":\"del_sdk_server\",\"body\":{\"s_id\":1}}",
       C::kNone, "", O::kForwarded, ""},
      {"open net push", "/net_push.php", "{\"n\":1}", C::kNone, "", O::kPushed, ""},
  };
}

}  // namespace webtest

#endif  // TESTS_WEBSERVER_LOGIN_GATE_CASES_H_
