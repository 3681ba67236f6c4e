// The server object with a scripted bus: the login gate, reply templates,
// forwarding and its failure reports, the token, sessions on an injected
// clock, and the result cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "expected_pages.h"
#include "fake_bus.h"
#include "fake_connection.h"
#include "http_request_parser.h"
#include "json_text.h"
#include "login_gate_cases.h"
#include "morvel_web_server.h"
#include "services.h"

namespace {

using webserver::MorvelWebServer;
using webserver::MorvelWebServerSession;
using webtest::FakeBus;
using webtest::FakeConnection;

const char kJsonHead[] =
    "HTTP/1.0 200 OK\r\nContent-Length: %zu\r\nConnection: keep-alive\r\nCache-Control: "
    "no-store, no-cache, must-revalidate, post-check=0, pre-check=0\r\nContent-Type: "
    "application/json; charset=utf-8\r\n\r\n";

std::string JsonReply(const std::string& text) {
  char head[256];
  snprintf(head, sizeof head, kJsonHead, text.size());
  return head + text;
}

using webtest::kLoginExpired;
using webtest::kLoginRedirect;

// Base64 of MD5 over "admin:pw" zero-padded to 128 bytes, computed with
// Python's hashlib and base64.
const char kAdminToken[] = "/D5/1WhReNOHW5xaWtHb2Q==";

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("webroot");
    mkdir((root_ + "/html").c_str(), 0755);
    WriteFile(root_ + "/style.css", "body{}");
    WriteFile(root_ + "/index.html", "<p>index</p>");
    settings_.document_root = root_;
    settings_.listen_address = "0.0.0.0";
    settings_.listen_port = "0";
    settings_.host_names = {"cam", "camera"};
    bus_.script = [this](const std::string& name, const std::string& data) {
      return Answer(name, data);
    };
    server_ = std::make_unique<MorvelWebServer>(settings_, &bus_);
    ASSERT_TRUE(server_->StartHttp());
    server_->session_mgr().SetClock([this] { return now_; });
    server_->session_mgr().SetRandom([this] { return ++random_; });
    server_->SetCommandRunner([this](const std::string& c) { commands_.push_back(c); });
    MorvelWebServerSession::uploading_ = false;
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  // The system service (credentials admin / pw), the session-end notices and
  // whatever a test put into answers_.
  FakeBus::Answer Answer(const std::string& name, const std::string& data) {
    if (answers_.count(name)) return answers_[name];
    if (name == "HTTP_REQUEST_MESSAGE") return {FakeBus::Mode::kReply, "{\"state\":200}"};
    if (name != "SYS_REQUEST_MESSAGE") return {};
    Json::Value req;
    if (!webserver::ParseJson(data.c_str(), strlen(data.c_str()), &req)) return {};
    if (req["type"] == "get_user_pass") {
      return {FakeBus::Mode::kReply,
              "{\"state\":200,\"body\":{\"user\":\"admin\",\"password\":\"pw\"}}"};
    }
    bool ok = req["body"]["user"] == "admin" && req["body"]["password"] == "pw";
    return {FakeBus::Mode::kReply, ok ? "{\"state\":200}" : "{\"state\":400}"};
  }

  static webserver::HttpRequest Parse(const std::string& text) {
    webserver::HttpRequestParser p(1 << 20);
    size_t used = 0;
    while (used < text.size() && p.state() != webserver::HttpRequestParser::State::kDone &&
           p.state() != webserver::HttpRequestParser::State::kError) {
      size_t n = p.Put(std::string_view(text).substr(used));
      if (n == 0) break;
      used += n;
    }
    EXPECT_EQ(p.state(), webserver::HttpRequestParser::State::kDone) << text;
    return p.request();
  }

  static std::string Post(const std::string& path, const std::string& body,
                          const std::string& headers = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: cam\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  FakeConnection Handle(const std::string& text) {
    FakeConnection conn;
    server_->ProcessHttpRequest(&conn, Parse(text));
    return conn;
  }

  FakeConnection Login(const std::string& body) {
    FakeConnection conn;
    webserver::HttpRequest req = Parse(Post("/logincheck.php", body));
    webserver::HttpEventData data;
    data.request = &req;
    server_->session_mgr().OnLoginHandle(conn, webserver::HTTP_EV_REQUEST, data);
    return conn;
  }

  // Checks what the gate did with `request`: `served` is the start of a file's
  // reply.
  void CheckGate(const std::string& request, webtest::GateOutcome outcome,
                 const std::string& served) {
    bus_.calls.clear();
    FakeConnection conn = Handle(request);
    switch (outcome) {
      case webtest::GateOutcome::kRedirect:
      case webtest::GateOutcome::kExpired:
        EXPECT_EQ(conn.out,
                  outcome == webtest::GateOutcome::kRedirect ? kLoginRedirect : kLoginExpired);
        EXPECT_TRUE(conn.closing);
        break;
      case webtest::GateOutcome::kServed:
        EXPECT_EQ(conn.out.substr(0, served.size()), served);
        break;
      case webtest::GateOutcome::kForwarded:
        // The last bus call is the request itself, answered once.
        ASSERT_FALSE(bus_.calls.empty());
        EXPECT_TRUE(bus_.calls.back().request);
        EXPECT_NE(bus_.calls.back().name, "SYS_REQUEST_MESSAGE");
        EXPECT_EQ(conn.sends, 1);
        break;
      case webtest::GateOutcome::kPushed:
        EXPECT_EQ(conn.out, JsonReply("{\"state\":200}"));
        ASSERT_FALSE(bus_.calls.empty());
        EXPECT_EQ(bus_.calls.back().name, "BUS_NET_PUSH");
        EXPECT_FALSE(bus_.calls.back().request);
        break;
    }
  }

  // Logs in as admin and returns the Cookie header line for the session,
  // with the header the camera's pages send (changes need it).
  std::string LoginCookie() {
    FakeConnection conn = Login("{\"user\":\"admin\",\"password\":\"pw\"}");
    size_t pos = conn.out.find("korvane_parking=");
    EXPECT_NE(pos, std::string::npos) << conn.out;
    if (pos == std::string::npos) return "";
    return "Cookie: " + conn.out.substr(pos, conn.out.find(' ', pos) - pos) +
           "\r\nX-Parkcam-Page: 1\r\n";
  }

  webserver::MorvelServerSettings settings_;
  std::string root_;
  FakeBus bus_;
  std::map<std::string, FakeBus::Answer> answers_;
  std::unique_ptr<MorvelWebServer> server_;
  double now_ = 1000.0;
  int32_t random_ = 0;
  std::vector<std::string> commands_;
};

TEST_F(WebServerTest, GateLetsOpenPathsThroughAndTurnsTheRestAway) {
  mkdir((root_ + "/html/css").c_str(), 0755);
  WriteFile(root_ + "/html/css/style.css", "body{}");
  const std::string cookie = LoginCookie();
  for (const webtest::GateCase& c : webtest::LoginGateCases()) {
    SCOPED_TRACE(c.name);
    std::string headers;
    if (c.credential == webtest::GateCredential::kSession) headers = cookie;
    if (c.credential == webtest::GateCredential::kBadSession) {
      headers = "Cookie: korvane_parking=0\r\n";
    }
    if (c.credential == webtest::GateCredential::kToken) {
      headers = "Authorization: " + c.scheme + " " + kAdminToken + "\r\n";
    }
    const std::string request = c.body.empty()
                                    ? "GET " + c.path + " HTTP/1.1\r\n" + headers + "\r\n"
                                    : Post(c.path, c.body, headers);
    CheckGate(request, c.outcome, c.served);
  }
  // A file at the root is an asset too.
  CheckGate("GET /style.css HTTP/1.1\r\n\r\n", webtest::GateOutcome::kServed, "HTTP/1.1 200 OK");
}

// Paths open without login: an open text anywhere in the path, or neither
// ".html" nor ".php" in it (except "/").
TEST_F(WebServerTest, RootPathsAreFoundAnywhereInThePath) {
  struct Case {
    const char* uri;
    bool open;
  };
  const Case cases[] = {
      {"/net_push.php", true},
      {"/x/net_push.php/y.html", true},
      {"/net_push.phpx", true},
      {"/a.php/http__root.php", true},
      {"/get_plate_result_poll.php", false},
      {"/xnet_push.php", true},
      {"/net_push.ph", true},
      {"/net_push.ph.html", false},
      {"/et_push.php", false},
      {"/bus_request_message_root.php.php", true},
      {"/external_control_message.php", true},
      {"/avs_request_message_root.php", true},
      {"/avs_request_message.php", false},
      {"/index.html", false},
      {"/", false},
      {"//", true},
      {"/html/css/style.css", true},
      {"/a.php.html", false},
      {".php", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(server_->CheckRootRequest(c.uri), c.open);
  }
}

TEST_F(WebServerTest, AuthorizationHeaderWindow) {
  struct Case {
    std::string value;
    int length;  // of the extracted token
    std::string token;
  };
  const std::vector<Case> cases = {
      {"Basic abc", 3, "abc"},
      {"Bas abcdef", 4, "abcd"},  // shorter scheme: the window cuts the token
      {"Bearer abc", 3, "abc"},   // longer scheme: the whole rest
      {"Basic", 0, ""},           // shorter than the window
      {"Basicabc", 0, ""},        // no blank
      {"Basic " + std::string(249, 'x'), 249, std::string(249, 'x')},
      {"Basic " + std::string(250, 'x'), 250, std::string(250, 'x')},  // 256 bytes
      {"Basic " + std::string(256, 'x'), 0, ""},                       // 262 bytes: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    char dst[256] = {0};
    EXPECT_EQ(server_->ParseAuthInfo(c.value, dst, sizeof dst), c.length);
    EXPECT_EQ(std::string(dst), c.token);
  }
  EXPECT_EQ(MorvelWebServer::AuthToken("admin", "pw"), kAdminToken);

  // A 262-byte value never reaches the credential fetch.
  bus_.calls.clear();
  Handle(Post("/bus_request_message.php", "{}",
              "Authorization: Basic " + std::string(256, 'x') + "\r\n"));
  EXPECT_TRUE(bus_.CallsTo("SYS_REQUEST_MESSAGE").empty());
  // Nor does a token that is not 24 Base64 characters ending in "==".
  Handle(Post("/bus_request_message.php", "{}", "Authorization: Basic x\r\n"));
  EXPECT_TRUE(bus_.CallsTo("SYS_REQUEST_MESSAGE").empty());
  // The fetch is the fixed text with its zero byte.
  Handle(Post("/bus_request_message.php", "{}",
              "Authorization: Basic " + std::string(22, 'x') + "==\r\n"));
  auto fetch = bus_.CallsTo("SYS_REQUEST_MESSAGE");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].data, std::string(" { \"type\":\"get_user_pass\" }\0", 28));
}

TEST_F(WebServerTest, TokenCheckFailuresLeaveTheRequestUnauthorised) {
  const std::string token = std::string("Authorization: Basic ") + kAdminToken + "\r\n";
  const FakeBus::Answer answers[] = {
      {FakeBus::Mode::kTimeout, ""},
      {FakeBus::Mode::kLost, ""},
      {FakeBus::Mode::kReply, "not json"},
      {FakeBus::Mode::kReply, "[1]"},
      {FakeBus::Mode::kReply, "{\"body\":{\"user\":\"admin\",\"password\":\"other\"}}"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.data);
    answers_["SYS_REQUEST_MESSAGE"] = a;
    EXPECT_EQ(Handle(Post("/bus_request_message.php", "{}", token)).out, kLoginExpired);
  }
}

TEST_F(WebServerTest, ForwardingTurnsBusRepliesIntoOneHttpReply) {
  const std::string cookie = LoginCookie();
  struct Case {
    std::string name;
    FakeBus::Answer answer;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"status 0", {FakeBus::Mode::kReply, std::string(4, '\0')}, "{\"state\":200}"},
      {"status 1", {FakeBus::Mode::kReply, std::string("\x01\0\0\0", 4)}, "{\"state\":400}"},
      {"five bytes", {FakeBus::Mode::kReply, std::string("ab\0cd", 5)}, std::string("ab\0cd", 5)},
      {"json", {FakeBus::Mode::kReply, "{\"state\":200,\"x\":1}"}, "{\"state\":200,\"x\":1}"},
      {"timeout reported twice",
       {FakeBus::Mode::kTimeout, ""},
       "{\"state\":400,\"error_msg\":\"timeout or data is null\"}"},
      {"not sent",
       {FakeBus::Mode::kLost, ""},
       "{\"state\":400,\"error_msg\":\"timeout or retdata is null\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_["SYS_GET_DEVICE_TIME"] = c.answer;
    bus_.calls.clear();
    FakeConnection conn = Handle(Post("/get_device_time.php", "{\"a\":1}", cookie));
    EXPECT_EQ(conn.out, JsonReply(c.text));
    EXPECT_EQ(conn.sends, 1);
    EXPECT_TRUE(conn.closing);
    auto sent = bus_.CallsTo("SYS_GET_DEVICE_TIME");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].request);
    EXPECT_EQ(sent[0].data, "{\"a\":1}");
  }
}

TEST_F(WebServerTest, OneWayAndOemPaths) {
  const std::string cookie = LoginCookie();
  const std::string ok = JsonReply("{\"state\":200}");
  const std::string bad = JsonReply("{\"state\":400,\"error_msg\":\"timeout or retdata is null\"}");
  answers_["MY_NAME"] = {FakeBus::Mode::kReply, "{\"state\":200,\"oem\":1}"};
  struct Case {
    std::string path;
    std::string body;
    std::string reply;
    std::string bus_name;  // empty: nothing on the bus
    bool request;
  };
  const std::vector<Case> cases = {
      {"/manual_trigger.php", "", ok, "AVS_BROADCAST_MESSAGE", false},
      {"/bus_broadcast_message.php", "{\"type\":\"x\"}", ok, "BUS_BROADLISTEN_MESSAGE", false},
      {"/avs_broadcast_message.php", "x", ok, "SIMULATOR_TRIGGER", false},
      {"/oem_broadcast_message.php", "{\"method\":\"MY_NAME\"}", ok, "MY_NAME", false},
      {"/oem_broadcast_message.php", "nope", bad, "", false},
      {"/oem_request_message.php", "{\"method\":\"MY_NAME\"}",
       JsonReply("{\"state\":200,\"oem\":1}"), "MY_NAME", true},
      {"/oem_request_message.php", "nope", bad, "", true},
      {"/oem_request_message.php", "{\"method\":{}}", bad, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    bus_.calls.clear();
    FakeConnection conn = Handle(Post(c.path, c.body, cookie));
    EXPECT_EQ(conn.out, c.reply);
    if (c.bus_name.empty()) {
      EXPECT_TRUE(bus_.calls.empty());
      continue;
    }
    ASSERT_EQ(bus_.calls.size(), 1u);
    EXPECT_EQ(bus_.calls[0].name, c.bus_name);
    EXPECT_EQ(bus_.calls[0].request, c.request);
    EXPECT_EQ(bus_.calls[0].data, c.body);
    EXPECT_EQ(bus_.calls[0].null_data, c.body.empty());
  }
}

TEST_F(WebServerTest, SilentRowsAndTheOpenCmdRequest) {
  const std::string cookie = LoginCookie();
  MorvelWebServerSession::uploading_ = true;
  FakeConnection reset = Handle(Post("/reset_uploading_status.php", "", cookie));
  EXPECT_FALSE(MorvelWebServerSession::uploading_);
  EXPECT_EQ(reset.Body(), "{\"state\":200}");
  EXPECT_TRUE(reset.closing);

  FakeConnection reboot = Handle(Post("/reboot_device.php", "", cookie));
  EXPECT_EQ(reboot.Body(), "{\"state\":200}");
  EXPECT_EQ(commands_, std::vector<std::string>{"reboot"});

  const std::string cmd = "{\"type\":\"cmd\",\"body\":{\"cmdline\":\"touch /tmp/x\"}}";
  bus_.calls.clear();
  FakeConnection open = Handle(Post("/bus_request_message_root.php", cmd));
  EXPECT_EQ(open.Body(), "{\"state\":403,\"error_msg\":\"cmd needs a login\"}");
  EXPECT_TRUE(bus_.calls.empty());
  Handle(Post("/bus_request_message.php", cmd, cookie));
  ASSERT_EQ(bus_.CallsTo("BUS_REQUEST_MESSAGE").size(), 1u);
}

TEST_F(WebServerTest, OversizedBodyClosesWithoutReply) {
  FakeConnection conn = Handle(Post("/net_push.php", std::string(65537, 'x')));
  EXPECT_EQ(conn.out, "");
  EXPECT_TRUE(conn.closing);
  EXPECT_TRUE(bus_.calls.empty());
  FakeConnection fits = Handle(Post("/net_push.php", std::string(65536, 'x')));
  EXPECT_EQ(fits.out, JsonReply("{\"state\":200}"));
}

TEST_F(WebServerTest, LoginRepliesAndSessionCookie) {
  FakeConnection ok = Login("{\"user\":\"admin\",\"password\":\"pw\"}");
  const webserver::session& s = server_->session_mgr().sessions()[0];
  ASSERT_NE(s.id, 0);
  EXPECT_EQ(s.random_value, 1);  // drawn from the session's random source
  EXPECT_EQ(
      ok.out,
      "HTTP/1.0 200 OK\r\nContent-Length: 14\r\nSet-Cookie: korvane_parking=" +
          std::to_string(s.id) +
          " ; path=/; HttpOnly; SameSite=Strict\r\nCache-Control: no-store, no-cache, "
          "must-revalidate, post-check=0, "
          "pre-check=0\r\nContent-Type: application/json; charset=utf-8\r\n\r\n{\"status\":200}");
  auto check = bus_.CallsTo("SYS_REQUEST_MESSAGE");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].data,
            "{\n   \"body\" : {\n      \"password\" : \"pw\",\n      \"user\" : \"admin\"\n   },\n"
            "   \"type\" : \"check_user_pass\"\n}\n");

  EXPECT_EQ(Login("{\"user\":\"admin\",\"password\":\"no\"}").out, JsonReply("{\"status\":400}"));
  EXPECT_EQ(Login("user=admin&password=pw").out, JsonReply(" {\"status\":400}"));
  answers_["SYS_REQUEST_MESSAGE"] = {FakeBus::Mode::kTimeout, ""};
  EXPECT_EQ(Login("{\"user\":\"admin\",\"password\":\"pw\"}").out, JsonReply("{\"status\":400}"));
  EXPECT_EQ(server_->session_mgr().sessions()[1].id, 0);  // no session for failures
}

TEST_F(WebServerTest, CookieValuesThatNameNoSession) {
  LoginCookie();
  const int64_t id = server_->session_mgr().sessions()[0].id;
  char padded[32];
  snprintf(padded, sizeof padded, "%020lld",
           static_cast<long long>(id));  // 20 characters: still read
  struct Case {
    std::string value;
    bool found;
  };
  const std::vector<Case> cases = {
      {std::to_string(id), true},
      {padded, true},
      {std::string("0") + padded, false},
      {"0", false},
      {"abc", false},
      {std::to_string(id + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    webserver::HttpRequest r =
        Parse("GET /x.html HTTP/1.1\r\nCookie: a=b; korvane_parking=" + c.value + "\r\n\r\n");
    EXPECT_EQ(server_->session_mgr().GetSession(r) != nullptr, c.found);
  }
}

TEST_F(WebServerTest, TheHundredAndFirstLoginEvictsTheLeastRecentlyUsed) {
  std::vector<std::string> cookies;
  for (int i = 0; i < 100; ++i) {
    now_ = 1000.0 + i;
    cookies.push_back(LoginCookie());
  }
  now_ = 2000.0;
  EXPECT_NE(Handle("GET /index.html HTTP/1.1\r\n" + cookies[0] + "\r\n").out, kLoginExpired);
  const int64_t evicted = server_->session_mgr().sessions()[1].id;
  bus_.calls.clear();
  std::string newest = LoginCookie();

  auto notices = bus_.CallsTo("HTTP_REQUEST_MESSAGE");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].data,
            "{\n   \"body\" : {\n      \"s_id\" : " + std::to_string(evicted) +
                ",\n      \"type\" : 0\n   },\n   \"type\" : \"del_sdk_server\"\n}\n");
  EXPECT_EQ(Handle("GET /index.html HTTP/1.1\r\n" + cookies[1] + "\r\n").out, kLoginExpired);
  EXPECT_NE(Handle("GET /index.html HTTP/1.1\r\n" + cookies[0] + "\r\n").out, kLoginExpired);
  EXPECT_NE(Handle("GET /index.html HTTP/1.1\r\n" + newest + "\r\n").out, kLoginExpired);
}

TEST_F(WebServerTest, EqualLastUseEvictsTheEarliestPlace) {
  for (int i = 0; i < 100; ++i) LoginCookie();
  const int64_t first = server_->session_mgr().sessions()[0].id;
  LoginCookie();
  EXPECT_NE(server_->session_mgr().sessions()[0].id, first);
  EXPECT_EQ(bus_.CallsTo("HTTP_REQUEST_MESSAGE").size(), 1u);
}

TEST_F(WebServerTest, SessionsExpireAfterThreeHundredSecondsOfDisuse) {
  const std::string cookie = LoginCookie();
  const std::string page = "GET /index.html HTTP/1.1\r\n" + cookie + "\r\n";
  now_ += 299.9;
  EXPECT_NE(Handle(page).out, kLoginExpired);  // in time, and counts as use
  now_ += 299.9;
  server_->session_mgr().CheckSessions();
  EXPECT_NE(Handle(page).out, kLoginExpired);
  now_ += 300.1;
  bus_.calls.clear();
  server_->session_mgr().CheckSessions();
  EXPECT_EQ(bus_.CallsTo("HTTP_REQUEST_MESSAGE").size(), 1u);
  EXPECT_EQ(Handle(page).out, kLoginExpired);
}

TEST_F(WebServerTest, LogoutEndsTheSessionAndClearsTheCookie) {
  const std::string cookie = LoginCookie();
  const std::string logged_out =
      "HTTP/1.0 302 Found\r\nSet-Cookie: korvane_parking=\r\nLocation: /\r\n\r\nLogged out";
  for (const std::string& header : {cookie, std::string()}) {
    SCOPED_TRACE(header);
    FakeConnection conn;
    webserver::HttpRequest req = Parse("GET /logout HTTP/1.1\r\n" + header + "\r\n");
    webserver::HttpEventData data;
    data.request = &req;
    bus_.calls.clear();
    server_->session_mgr().OnLogoutHandle(conn, webserver::HTTP_EV_REQUEST, data);
    EXPECT_EQ(conn.out, logged_out);
    EXPECT_EQ(bus_.CallsTo("HTTP_REQUEST_MESSAGE").size(), header.empty() ? 0u : 1u);
  }
  EXPECT_EQ(Handle("GET /index.html HTTP/1.1\r\n" + cookie + "\r\n").out, kLoginExpired);
}

// --- result cache ---

class ResultCacheTest : public WebServerTest {
 protected:
  void Deliver(const std::string& name, const std::string& data) {
    MorvelWebServer::OnDpMsgCallBack(nullptr, testsupport::RawDpMessage(name, data).get(),
                                     server_.get());
  }
  // A record whose first space carries `tag` as its confidence.
  void DeliverResult(int tag) {
    KX_Parking_Result_Param rec;
    memset(&rec, 0, sizeof rec);
    rec.spaces[0].confidence = tag;
    rec.spaces[0].enable = 1;
    rec.spaces[1].ischange = 1;  // not enabled
    Deliver("BUS_SIMULATOR_TRIGGER", std::string(reinterpret_cast<char*>(&rec), sizeof rec));
  }
  Json::Value Poll(const std::string& body) {
    FakeConnection conn;
    server_->ProcessPlateResultPoll(&conn, body);
    Json::Value v;
    EXPECT_TRUE(webserver::ParseJson(conn.Body(), &v)) << conn.out;
    return v;
  }
};

TEST_F(ResultCacheTest, StartsEmptyAtSequenceOne) {
  Json::Value first = Poll("{\"plate_index\":0}");
  EXPECT_EQ(first["state"], 200);
  EXPECT_EQ(first["plate_index"], 1);
  EXPECT_EQ(first["parkingresult"]["plateresult"][0]["license"], "");
  FakeConnection conn;
  server_->ProcessPlateResultPoll(&conn, "{\"plate_index\":1}");
  EXPECT_EQ(conn.out, JsonReply("{\n   \"led_status\" : 1,\n   \"plate_index\" : 1,\n"
                                "   \"state\" : 404\n}\n"));
  FakeConnection bad;
  server_->ProcessPlateResultPoll(&bad, "plate_index=0");
  EXPECT_EQ(bad.out, JsonReply("{\"state\":400}"));
}

TEST_F(ResultCacheTest, PollBodySpellingsReadAlike) {
  for (int tag = 2; tag <= 5; ++tag) DeliverResult(tag);
  struct Case {
    const char* body;
    int state;
    int index;
  };
  const Case cases[] = {
      {"{\"plate_index\":5}", 404, 5},          {" { \"plate_index\" :\t5 }\r\n", 404, 5},
      {"{\"plate_index\":5,\"x\":1}", 404, 5},  {"{\"plate_index\":3}", 200, 4},
      {"{\n\"plate_index\":\n3\n}", 200, 4},    {"{\"plate_index\":-0}", 200, 5},
      {"{\"plate_index\":1234567890}", 200, 5}, {"{}", 200, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value v = Poll(c.body);
    EXPECT_EQ(v["state"], c.state);
    EXPECT_EQ(v["plate_index"], c.index);
  }
}

TEST_F(ResultCacheTest, PollPicksTheOldestUnseenResult) {
  for (int tag = 2; tag <= 5; ++tag) DeliverResult(tag);
  Deliver("BUS_SIMULATOR_TRIGGER", std::string(967, 'x'));  // wrong size: dropped
  EXPECT_EQ(server_->plate_index(), 5);
  struct Case {
    int seen;
    int state;
    int index;  // sequence number answered (tag of the record)
  };
  const Case cases[] = {{2, 200, 3}, {5, 404, 5},  {0, 200, 5}, {1, 200, 3},
                        {4, 200, 5}, {99, 200, 5}, {-3, 200, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    Json::Value v = Poll("{\"plate_index\":" + std::to_string(c.seen) + "}");
    EXPECT_EQ(v["state"], c.state);
    EXPECT_EQ(v["plate_index"], c.index);
    if (c.state != 200) continue;
    const Json::Value& spaces = v["parkingresult"]["plateresult"];
    EXPECT_EQ(spaces[0]["confidence"], c.index);
    // A fresh page sees every enabled space as changed, and only those.
    EXPECT_EQ(spaces[0]["ischange"], c.seen == 0 ? 1 : 0);
    EXPECT_EQ(spaces[1]["ischange"], c.seen == 0 ? 0 : 1);
  }
}

TEST_F(ResultCacheTest, LedStatusFollowsBroadcastsAndTheStartupReply) {
  Deliver("BUS_BROADCAST_MESSAGE", "{\"body\":{\"led_color\":6},\"type\":\"ledcolor_changed\"}");
  EXPECT_EQ(Poll("{\"plate_index\":1}")["led_status"], 6);
  const char* ignored[] = {"{\"body\":{\"led_color\":2},\"type\":\"framestatus_changed\"}",
                           "not json", "",
                           "{\"body\":{\"led_color\":\"x\"},\"type\":"
                           "\"ledcolor_changed\"}"};
  for (const char* text : ignored) {
    SCOPED_TRACE(text);
    Deliver("BUS_BROADCAST_MESSAGE", text);
    EXPECT_EQ(server_->led_status(), 6);
  }
  DeliverResult(2);
  EXPECT_EQ(Poll("{\"plate_index\":0}")["led_status"], 6);
  Deliver("BUS_BROADCAST_MESSAGE", "{\"body\":{\"led_color\":3},\"type\":\"ledcolor_changed\"}");
  EXPECT_EQ(Poll("{\"plate_index\":0}")["led_status"], 3);  // not an old rendering
  EXPECT_EQ(Poll("{\"plate_index\":1}")["led_status"], 3);
  DeliverResult(3);
  EXPECT_EQ(Poll("{\"plate_index\":0}")["plate_index"], 3);

  struct Reply {
    uint8_t type;
    std::string data;
    int led;
  };
  const Reply replies[] = {{DP_MSG_KIND_REPLY, "{\"body\":{\"led_color\":5}}", 5},
                           {DP_MSG_KIND_FAILED, "", 5},
                           {DP_MSG_KIND_REPLY, "{\"body\":{\"led_color\":-1}}", 5},
                           {DP_MSG_KIND_REPLY, "oops", 5},
                           {DP_MSG_KIND_REPLY, "{\"body\":{\"led_color\":0}}", 0}};
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.data);
    testsupport::RawDpMessage msg("", r.data, r.type);
    MorvelWebServer::OnDpFrameStatus(nullptr, msg.get(), server_.get());
    EXPECT_EQ(server_->led_status(), r.led);
  }
  EXPECT_EQ(Poll("{\"plate_index\":0}")["led_status"], 0);
}

TEST_F(ResultCacheTest, RendersEveryFieldOfASpace) {
  KX_Parking_Result_Param rec;
  memset(&rec, 0x7f, sizeof rec);  // no text field is terminated
  KX_ParkingResult& r = rec.spaces[2];
  memcpy(r.license,
         "\xbe\xa9"
         "A12345",
         9);  // GB2312 plate
  memcpy(r.colorValue, "FFFFFF", 7);
  r.colorType = -2;
  r.type = 3;
  r.confidence = 97;
  r.bright = 4;
  r.direction = 1;
  r.left = 10;
  r.top = 20;
  r.right = 30;
  r.bottom = 40;
  r.sec = 4000000000u;
  r.usec = 5;
  r.carBright = 200;
  r.carColor = 7;
  r.dsec = 1;
  r.dmin = 2;
  r.dhour = 3;
  r.dday = 4;
  r.dmon = 5;
  r.dyear = 2024;
  r.enable = 1;
  r.ischange = 0;
  r.occupysplitline = 1;
  r.parkingstatus = 1;
  r.triggertype = 2;
  memcpy(rec.spaces[0].colorValue, "\0", 1);
  Deliver("BUS_SIMULATOR_TRIGGER", std::string(reinterpret_cast<char*>(&rec), sizeof rec));
  Json::Value v = Poll("{\"plate_index\":1}");
  const Json::Value& e = v["parkingresult"]["plateresult"][2];
  EXPECT_EQ(e["license"], "5LqsQTEyMzQ1");  // Base64 of the UTF-8 text
  EXPECT_EQ(e["colorValue"], 16777215);
  EXPECT_EQ(v["parkingresult"]["plateresult"][0]["colorValue"], 0);
  EXPECT_EQ(e["parkingframename"].asString(), std::string(32, '\x7f'));
  EXPECT_EQ(e["imageSmallPath"].asString(), std::string(128, '\x7f'));
  EXPECT_EQ(v["parkingresult"]["imagePath"].asString(), std::string(128, '\x7f'));
  const Json::Value& tv = e["timestamp"]["Timeval"];
  EXPECT_TRUE(tv["sec"].isUInt());
  EXPECT_EQ(tv["sec"].asUInt(), 4000000000u);
  EXPECT_EQ(tv["usec"], 5);
  EXPECT_EQ(tv["dyear"], 2024);
  EXPECT_EQ(tv["dmon"], 5);
  EXPECT_EQ(tv["dday"], 4);
  EXPECT_EQ(tv["dhour"], 3);
  EXPECT_EQ(tv["dmin"], 2);
  EXPECT_EQ(tv["dsec"], 1);
  const Json::Value& rect = e["location"]["RECT"];
  EXPECT_EQ(rect["left"], 10);
  EXPECT_EQ(rect["top"], 20);
  EXPECT_EQ(rect["right"], 30);
  EXPECT_EQ(rect["bottom"], 40);
  const std::pair<const char*, int> ints[] = {
      {"colorType", -2},      {"type", 3},          {"confidence", 97},
      {"bright", 4},          {"direction", 1},     {"carBright", 200},
      {"carColor", 7},        {"enable", 1},        {"ischange", 0},
      {"occupysplitline", 1}, {"parkingstatus", 1}, {"triggertype", 2}};
  for (const auto& [name, value] : ints) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e[name], value);
  }
  EXPECT_EQ(v["plate_index"], 2);
  EXPECT_EQ(v["state"], 200);
}

// The colour text fills its 8 bytes at most; wider values than an int read as
// the camera's 32-bit strtol reads them, whatever the build's long.
TEST_F(ResultCacheTest, ColourValuesBeyondAnIntAreClamped) {
  const std::pair<const char*, int> cases[] = {{"7FFFFFFF", 2147483647}, {"80000000", 2147483647},
                                               {"FFFFFFFF", 2147483647}, {"-8000000", -134217728},
                                               {"ff8000", 16744448},     {"zz", 0}};
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    KX_Parking_Result_Param rec;
    memset(&rec, 0, sizeof rec);
    memcpy(rec.spaces[0].colorValue, text, strlen(text));
    Deliver("BUS_SIMULATOR_TRIGGER", std::string(reinterpret_cast<char*>(&rec), sizeof rec));
    const int newest = server_->plate_index();
    Json::Value v = Poll("{\"plate_index\":" + std::to_string(newest - 1) + "}");
    EXPECT_EQ(v["plate_index"], newest);
    EXPECT_EQ(v["parkingresult"]["plateresult"][0]["colorValue"], value);
  }
}

}  // namespace
