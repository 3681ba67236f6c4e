// The rules of who may reach what, apart from the server: trusted addresses,
// the Host and Origin tests, the setting's text, the login back-off.
#include "access_rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "http_request_parser.h"
#include "morvel_web_server_session.h"

namespace {

using webserver::AccessRules;

webserver::HttpRequest Request(const std::string& headers) {
  webserver::HttpRequestParser p(1 << 16);
  const std::string text = "GET / HTTP/1.0\r\n" + headers + "\r\n";
  p.Put(text);
  EXPECT_EQ(p.state(), webserver::HttpRequestParser::State::kDone) << text;
  return p.request();
}

TEST(AccessRules, TrustedAddresses) {
  AccessRules loopback({}, {}, "");
  AccessRules narrow({"127.0.0.1"}, {}, "");
  ASSERT_TRUE(narrow.SetTrusted("10.0.0.2, 10.0.0.3\nfe80::1"));
  struct Case {
    const char* peer;
    bool loopback, narrow;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},          {"127.0.0.9", true, false},
      {"::1", true, false},               {"::ffff:127.0.0.1", true, true},
      {"10.0.0.2", false, true},          {"::ffff:10.0.0.3", false, true},
      {"fe80:0:0::1", false, true},       {"10.0.0.4", false, false},
      {"", false, false},                 {"not an address", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(loopback.IsTrusted(c.peer), c.loopback);
    EXPECT_EQ(narrow.IsTrusted(c.peer), c.narrow);
  }
}

TEST(AccessRules, SettingTextIsCheckedStoredAndReadBack) {
  char dir[] = "/tmp/access-rules-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/trusted";
  std::string many;  // one address more than the setting holds
  for (size_t i = 0; i <= AccessRules::kMaxTrusted; ++i) many += "10.0.1." + std::to_string(i) + " ";
  struct Case {
    std::string text;
    bool ok;
    std::string stored;  // the setting afterwards
  };
  const Case cases[] = {
      {"10.0.0.2  10.0.0.3,10.0.0.4\r\n", true, "10.0.0.2 10.0.0.3 10.0.0.4"},
      {"10.0.0.2 10.0.0.300", false, "10.0.0.2 10.0.0.3 10.0.0.4"},
      {"host.example", false, "10.0.0.2 10.0.0.3 10.0.0.4"},
      {"::FFFF:10.0.0.9 2001:DB8::1", true, "10.0.0.9 2001:db8::1"},
      {many, false, "10.0.0.9 2001:db8::1"},
      {"", true, ""},
  };
  {
    AccessRules rules({}, {}, file);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(rules.SetTrusted(c.text), c.ok);
      EXPECT_EQ(rules.TrustedText(), c.stored);
      AccessRules reread({}, {}, file);
      EXPECT_EQ(reread.TrustedText(), c.stored);
    }
  }
  unlink(file.c_str());
  rmdir(dir);
}

TEST(AccessRules, HostMustNameTheCamera) {
  AccessRules rules({}, {"camera"}, "");
  struct Case {
    std::string headers;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},  // HTTP/1.0 without Host
      {"Host: 10.0.0.5\r\n", true},        {"Host: 10.0.0.5:80\r\n", true},
      {"Host: 10.0.0.6\r\n", false},       {"Host: Camera\r\n", true},
      {"Host: localhost:8080\r\n", true},  {"Host: 127.0.0.2\r\n", true},
      {"Host: [::1]:80\r\n", true},        {"Host: evil.example\r\n", false},
      {"Host: camera.evil.example\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(rules.HostAllowed(Request(c.headers), "10.0.0.5"), c.allowed);
  }
}

TEST(AccessRules, OriginAndThePagesHeader) {
  struct Case {
    std::string headers;
    bool foreign, own_page;
  };
  const Case cases[] = {
      {"Host: cam\r\n", false, false},
      {"Host: cam\r\nX-Parkcam-Page: 1\r\n", false, true},
      {"Host: cam\r\nAuthorization: Basic x\r\n", false, true},
      {"Host: cam\r\nOrigin: http://cam\r\n", false, true},
      {"Host: cam:8080\r\nOrigin: HTTP://CAM:8080\r\n", false, true},
      {"Host: cam\r\nOrigin: http://cam:8080\r\n", true, false},
      {"Host: cam\r\nOrigin: https://cam\r\n", true, false},
      {"Host: cam\r\nOrigin: null\r\nX-Parkcam-Page: 1\r\n", true, false},
      {"Host: cam\r\nOrigin: http://evil.example\r\nX-Parkcam-Page: 1\r\n", true, false},
      {"Origin: http://cam\r\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const webserver::HttpRequest r = Request(c.headers);
    EXPECT_EQ(AccessRules::ForeignOrigin(r), c.foreign);
    EXPECT_EQ(AccessRules::FromOwnPage(r), c.own_page);
  }
}

TEST(LoginBackOff, DelayAfterEachFailureInARow) {
  const double expected[] = {0, 0, 0, 1, 2, 4, 8, 8, 8};
  for (int n = 0; n < 9; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(webserver::MorvelWebServerSession::LoginDelay(n), expected[n]);
  }
  EXPECT_EQ(webserver::MorvelWebServerSession::LoginDelay(1000), 8.0);
}

}  // namespace
