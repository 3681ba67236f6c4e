// The real webportal with real HTTP and websocket clients, the real broker,
// the system service simulator and the test as the device services.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "expected_pages.h"
#include "http_client.h"
#include "login_gate_cases.h"
#include "parking_result.h"
#include "webportal_stack.h"

namespace {

using testsupport::WaitFor;
using webtest::BodyOf;
using webtest::Exchange;
using webtest::GetText;
using webtest::PostText;

using webtest::kLoginExpired;
using webtest::kLoginRedirect;
const std::string kUploadFailed =
    "HTTP/1.0 200\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n</head><body>All "
    "upload failed</body></html>";
// What the test answers to the start-up LED question, as the business server would.
const std::string kFrameStatus =
    "{\n   \"body\" : {\n      \"frame_status\" : 0,\n      \"led_color\" : 5\n   },\n"
    "   \"error_msg\" : \"All done\",\n   \"state\" : 200,\n   \"type\" : "
    "\"get_device_frame_status\"\n}\n";

std::string JsonReply(const std::string& text) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: keep-alive\r\nCache-Control: no-store, no-cache, must-revalidate, "
         "post-check=0, pre-check=0\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
         text;
}

Json::Value ParseBody(const std::string& reply) {
  Json::Value v;
  Json::Reader reader;
  std::string body = BodyOf(reply);
  EXPECT_TRUE(reader.parse(body, v)) << reply;
  return v;
}

// Every test gets its own broker, system service and webportal: sessions,
// cached results and the LED status never carry over from another test.
class WebportalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack_ = std::make_unique<webtest::WebportalStack>();
    ASSERT_TRUE(stack_->StartServices(
        {"BUS_REQUEST_MESSAGE", "AVS_REQUEST_MESSAGE", "BUS_EXT_REQUEST_MESSAGE", "BUS_NET_PUSH",
         "BUS_BROADLISTEN_MESSAGE", "AVS_BROADCAST_MESSAGE", "OEM_TEST_MESSAGE"}));
    stack_->bus.Answer("BUS_REQUEST_MESSAGE", kFrameStatus);
    ASSERT_TRUE(stack_->StartWebportal()) << stack_->WebportalLog();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "webportal log:\n" << stack_->WebportalLog();
    stack_->keep_dir = HasFailure();
    stack_.reset();
  }

  std::unique_ptr<webtest::WebportalStack> stack_;
};

TEST_F(WebportalTest, GateOpensOnlyWhatMayBeSeenWithoutLogin) {
  const std::string cookie = stack_->Login();
  ASSERT_FALSE(cookie.empty());
  stack_->bus.Answer("AVS_REQUEST_MESSAGE", "{\"state\":200,\"from\":\"video\"}");
  stack_->bus.Answer("BUS_EXT_REQUEST_MESSAGE", "{\"state\":200,\"from\":\"ext\"}");
  // The test answers as the services behind the open and gated paths.
  const std::map<std::string, std::string> answers = {
      {"/bus_request_message.php", kFrameStatus},
      {"/bus_request_message_root.php", kFrameStatus},
      {"/external_control_message.php", "{\"state\":200,\"from\":\"ext\"}"},
      {"/avs_request_message_root.php", "{\"state\":200,\"from\":\"video\"}"},
  };
  for (const webtest::GateCase& c : webtest::LoginGateCases()) {
    SCOPED_TRACE(c.name);
    std::string headers;
    if (c.credential == webtest::GateCredential::kSession) headers = cookie;
    if (c.credential == webtest::GateCredential::kBadSession) {
      headers = "Cookie: korvane_parking=0\r\n";
    }
    if (c.credential == webtest::GateCredential::kToken) headers = stack_->TokenLine(c.scheme);
    webtest::RawReply r =
        Exchange(c.body.empty() ? GetText(c.path, headers) : PostText(c.path, c.body, headers));
    EXPECT_TRUE(r.closed);
    switch (c.outcome) {
      case webtest::GateOutcome::kRedirect:
        EXPECT_EQ(r.bytes, kLoginRedirect);
        break;
      case webtest::GateOutcome::kExpired:
        EXPECT_EQ(r.bytes, kLoginExpired);
        break;
      case webtest::GateOutcome::kServed:
        EXPECT_EQ(r.bytes.substr(0, c.served.size()), c.served);
        break;
      case webtest::GateOutcome::kForwarded:
        if (answers.count(c.path) != 0) {
          EXPECT_EQ(r.bytes, JsonReply(answers.at(c.path)));
        } else {
          // The HTTP service answers the last open path: a session-end notice.
          EXPECT_EQ(ParseBody(r.bytes)["state"], 200);
        }
        break;
      case webtest::GateOutcome::kPushed:
        EXPECT_EQ(r.bytes, JsonReply("{\"state\":200}"));
        break;
    }
  }
  webtest::RawReply login_page = Exchange(GetText("/html/htmldata/Login.html"));
  EXPECT_TRUE(login_page.closed);
  EXPECT_EQ(login_page.bytes.substr(0, 15), "HTTP/1.1 200 OK");
  auto pushed = stack_->bus.Take("BUS_NET_PUSH", 3000);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->data, "{\"n\":1}");
}

TEST_F(WebportalTest, LoginLogoutAndTheLeastRecentlyUsedEviction) {
  webtest::RawReply ok =
      Exchange(PostText("/logincheck.php", std::string("{\"user\":\"admin\",\"password\":\"") +
                                               webtest::kPassword + "\"}"));
  EXPECT_EQ(
      ok.bytes.rfind("HTTP/1.0 200 OK\r\nContent-Length: 14\r\nSet-Cookie: korvane_parking=", 0),
      0u);
  EXPECT_NE(ok.bytes.find(" ; path=/; HttpOnly; SameSite=Strict\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(ok.bytes), "{\"status\":200}");
  const std::string cookie = webtest::CookieLine(ok.bytes);
  EXPECT_NE(Exchange(GetText("/index.html", cookie)).bytes, kLoginExpired);

  EXPECT_EQ(
      BodyOf(Exchange(PostText("/logincheck.php", "{\"user\":\"admin\",\"password\":\"wrong\"}"))
                 .bytes),
      "{\"status\":400}");
  EXPECT_EQ(BodyOf(Exchange(PostText("/logincheck.php", "user=admin")).bytes), " {\"status\":400}");

  EXPECT_EQ(Exchange(GetText("/logout", cookie)).bytes,
            "HTTP/1.0 302 Found\r\nSet-Cookie: korvane_parking=\r\nLocation: /\r\n\r\nLogged out");
  EXPECT_EQ(Exchange(GetText("/index.html", cookie)).bytes, kLoginExpired);

  // Fill all 100 places with fresh sessions, use the first, then one more
  // login takes the place of the second.
  std::vector<std::string> cookies;
  for (int i = 0; i < 100; ++i) cookies.push_back(stack_->Login());
  EXPECT_NE(Exchange(GetText("/index.html", cookies[0])).bytes, kLoginExpired);
  std::string newest = stack_->Login();
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ(Exchange(GetText("/index.html", cookies[1])).bytes, kLoginExpired);
  for (const std::string& c : {cookies[0], cookies[2], cookies[99], newest}) {
    EXPECT_NE(Exchange(GetText("/index.html", c)).bytes, kLoginExpired) << c;
  }
}

TEST_F(WebportalTest, ForwardingAnswersOnceWhateverTheBusDoes) {
  const std::string cookie = stack_->Login();
  testsupport::BusPeer& bus = stack_->bus;
  struct Case {
    std::string name;
    std::string answer;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"status 0", std::string(4, '\0'), "{\"state\":200}"},
      {"status 1", std::string("\x01\0\0\0", 4), "{\"state\":400}"},
      {"five bytes", "abcde", "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.Answer("AVS_REQUEST_MESSAGE", c.answer);
    EXPECT_EQ(Exchange(PostText("/avs_request_message.php", "{\"type\":\"x\"}", cookie)).bytes,
              JsonReply(c.text));
  }
  // Nobody answers "TCP_REQUEST_MESSAGE": one reply after the time-out.
  webtest::RawReply timeout = Exchange(PostText("/tcp_request_message.php", "{}", cookie), 8000);
  EXPECT_TRUE(timeout.closed);
  EXPECT_EQ(timeout.bytes, JsonReply("{\"state\":400,\"error_msg\":\"timeout or data is null\"}"));

  bus.Answer("OEM_TEST_MESSAGE", "{\"state\":200,\"oem\":true}");
  EXPECT_EQ(BodyOf(Exchange(PostText("/oem_request_message.php",
                                     "{\"method\":\"OEM_TEST_MESSAGE\"}", cookie))
                       .bytes),
            "{\"state\":200,\"oem\":true}");
  EXPECT_EQ(BodyOf(Exchange(PostText("/oem_request_message.php", "not json", cookie)).bytes),
            "{\"state\":400,\"error_msg\":\"timeout or retdata is null\"}");

  EXPECT_EQ(Exchange(PostText("/bus_broadcast_message.php", "{\"type\":\"t\"}", cookie)).bytes,
            JsonReply("{\"state\":200}"));
  auto listened = bus.Take("BUS_BROADLISTEN_MESSAGE", 3000);
  ASSERT_TRUE(listened);
  EXPECT_EQ(listened->data, "{\"type\":\"t\"}");
  EXPECT_EQ(Exchange(GetText("/manual_trigger.php", cookie)).bytes, JsonReply("{\"state\":200}"));
  auto trigger = bus.Take("AVS_BROADCAST_MESSAGE", 3000);
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->data, "");

  // The "cmd" request runs a shell command: refused on the open path.
  const std::string cmd = "{\"type\":\"cmd\",\"body\":{\"cmdline\":\"reboot\"}}";
  bus.Clear();
  EXPECT_EQ(BodyOf(Exchange(PostText("/bus_request_message_root.php", cmd)).bytes),
            "{\"state\":403,\"error_msg\":\"cmd needs a login\"}");
  EXPECT_EQ(Exchange(PostText("/bus_request_message.php", cmd, cookie)).bytes,
            JsonReply(kFrameStatus));
  auto forwarded = bus.Take("BUS_REQUEST_MESSAGE", 3000);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->data, cmd);  // only the gated one reached the bus
  EXPECT_FALSE(bus.Take("BUS_REQUEST_MESSAGE", 100));
}

TEST_F(WebportalTest, BodyLimitIs65536Bytes) {
  webtest::RawReply fits = Exchange(PostText("/net_push.php", std::string(65536, 'a')));
  EXPECT_EQ(fits.bytes, JsonReply("{\"state\":200}"));
  webtest::RawReply login_page = Exchange(GetText("/html/htmldata/Login.html"));
  EXPECT_TRUE(login_page.closed);
  EXPECT_EQ(login_page.bytes.substr(0, 15), "HTTP/1.1 200 OK");
  auto pushed = stack_->bus.Take("BUS_NET_PUSH", 3000);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->data.size(), 65536u);

  for (const std::string& headers : {std::string(), std::string("Expect: 100-continue\r\n")}) {
    SCOPED_TRACE(headers);
    webtest::RawReply over = Exchange(PostText("/net_push.php", std::string(65537, 'b'), headers));
    EXPECT_TRUE(over.closed);
    EXPECT_EQ(over.bytes, "");
  }
  EXPECT_FALSE(stack_->bus.Take("BUS_NET_PUSH", 200));
}

// Sends a 968-byte result on the bus as the business server does.
void SendResult(testsupport::BusPeer& bus, int tag, const char* plate = "") {
  KX_Parking_Result_Param rec;
  memset(&rec, 0, sizeof rec);
  for (KX_ParkingResult& s : rec.spaces) s.confidence = tag;
  rec.spaces[0].enable = 1;
  snprintf(rec.spaces[0].license, sizeof rec.spaces[0].license, "%s", plate);
  ASSERT_TRUE(bus.Send("BUS_SIMULATOR_TRIGGER",
                       std::string(reinterpret_cast<const char*>(&rec), sizeof rec)));
}

Json::Value Poll(int seen, const std::string& cookie) {
  return ParseBody(Exchange(PostText("/get_plate_result_poll.php",
                                     "{\"plate_index\":" + std::to_string(seen) + "}", cookie))
                       .bytes);
}

TEST_F(WebportalTest, PollCacheSequenceLedAndPlateText) {
  const std::string cookie = stack_->Login();
  Json::Value start = Poll(1, cookie);
  ASSERT_EQ(start["state"], 404) << "no result was sent yet";
  EXPECT_EQ(start["plate_index"], 1);
  EXPECT_EQ(start["led_status"], 5);  // from the start-up question

  for (int tag = 2; tag <= 5; ++tag) SendResult(stack_->bus, tag);
  ASSERT_TRUE(WaitFor([&] { return Poll(0, cookie)["plate_index"] == 5; }, 5000));
  struct Case {
    int seen;
    int state;
    int index;
  };
  const Case cases[] = {{2, 200, 3}, {5, 404, 5}, {0, 200, 5}, {1, 200, 3}, {1000, 200, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    Json::Value v = Poll(c.seen, cookie);
    EXPECT_EQ(v["state"], c.state);
    EXPECT_EQ(v["plate_index"], c.index);
    if (c.state != 200) continue;
    EXPECT_EQ(v["parkingresult"]["plateresult"][0]["confidence"], c.index);
    EXPECT_EQ(v["parkingresult"]["plateresult"][0]["ischange"], c.seen == 0 ? 1 : 0);
  }

  ASSERT_TRUE(stack_->bus.Send("BUS_BROADCAST_MESSAGE",
                               "{\"body\":{\"led_color\":7},\"type\":\"ledcolor_changed\"}"));
  EXPECT_TRUE(WaitFor([&] { return Poll(5, cookie)["led_status"] == 7; }, 5000));

  SendResult(stack_->bus, 6,
             "\xbe\xa9"
             "A12345");  // GB2312 plate
  ASSERT_TRUE(WaitFor([&] { return Poll(5, cookie)["plate_index"] == 6; }, 5000));
  Json::Value v = Poll(5, cookie);
  EXPECT_EQ(v["parkingresult"]["plateresult"][0]["license"], "5LqsQTEyMzQ1");
  EXPECT_EQ(v["led_status"], 7);

  EXPECT_EQ(Exchange(PostText("/get_plate_result_poll.php", "{\"plate_index\":1}")).bytes,
            kLoginExpired);
}

struct CurlReply {
  int status = -1;   // curl's exit status; 0: it read the whole reply
  std::string head;  // the header bytes as curl received them
  std::string body;
};

// POSTs `body` to `path` with the curl program; `header_line` holds extra
// header lines, each ending in CRLF, or is empty.
CurlReply Curl(const std::string& dir, const std::string& path, const std::string& body,
               const std::string& header_line = "") {
  const std::string out = dir + "/curl";
  std::vector<std::string> argv = {"curl",
                                   "-sS",
                                   "--max-time",
                                   "20",
                                   "-D",
                                   out + ".head",
                                   "-o",
                                   out + ".body",
                                   "--data-binary",
                                   body,
                                   "http://127.0.0.1" + path};
  for (size_t at = 0; at < header_line.size();) {
    const size_t end = header_line.find("\r\n", at);
    argv.push_back("-H");
    argv.push_back(header_line.substr(at, end - at));
    at = end == std::string::npos ? header_line.size() : end + 2;
  }
  CurlReply r;
  testsupport::Child curl;
  if (!curl.Start(argv, out + ".log")) return r;
  const int st = curl.Wait(30000);
  r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.head = testsupport::ReadFile(out + ".head");
  r.body = testsupport::ReadFile(out + ".body");
  EXPECT_EQ(r.status, 0) << testsupport::ReadFile(out + ".log");
  return r;
}

// Strict HTTP clients read every kind of JSON reply, byte for byte as sent.
TEST_F(WebportalTest, CurlReadsEveryKindOfJsonReply) {
  const std::string login_body =
      std::string("{\"user\":\"admin\",\"password\":\"") + webtest::kPassword + "\"}";
  const CurlReply login = Curl(stack_->dir, "/logincheck.php", login_body);
  const std::string cookie = webtest::CookieLine(login.head);
  ASSERT_FALSE(cookie.empty()) << login.head;
  const std::string id =
      cookie.substr(cookie.find('=') + 1, cookie.find("\r\n") - cookie.find('=') - 1);
  EXPECT_EQ(login.head + login.body,
            "HTTP/1.0 200 OK\r\nContent-Length: 14\r\nSet-Cookie: korvane_parking=" + id +
                " ; path=/; HttpOnly; SameSite=Strict\r\nCache-Control: no-store, no-cache, "
                "must-revalidate, post-check=0, pre-check=0\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
                "{\"status\":200}");

  struct Case {
    const char* what;
    const char* path;
    std::string body, header_line;
    const char* text;  // the reply's text; null: any JSON object
  };
  const Case cases[] = {
      {"open path", "/bus_request_message_root.php", "{}", "", kFrameStatus.c_str()},
      {"gated path", "/bus_request_message.php", "{}", cookie, kFrameStatus.c_str()},
      {"poll", "/get_plate_result_poll.php", "{\"plate_index\":0}", cookie, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CurlReply r = Curl(stack_->dir, c.path, c.body, c.header_line);
    EXPECT_EQ(r.head + r.body, JsonReply(c.text ? c.text : r.body));
    EXPECT_TRUE(ParseBody(r.head + r.body).isObject());
  }
}

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A websocket client; the handshake sends `headers` (name, value).
class WsClient {
 public:
  explicit WsClient(const Headers& headers) : ws_(ioc_) {
    tcp::resolver resolver(ioc_);
    net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", "80"));
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& h : headers) req.set(h.first, h.second);
    }));
    ws_.handshake("127.0.0.1", "/ws");
    ws_.text(true);
  }
  void Write(const std::string& text) { ws_.write(net::buffer(text)); }
  std::string Read() {
    boost::beast::flat_buffer buf;
    ws_.read(buf);
    return boost::beast::buffers_to_string(buf.data());
  }

 private:
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
};

std::pair<std::string, std::string> CookieHeader(const std::string& line) {
  return {"Cookie", line.substr(8, line.size() - 10)};  // "Cookie: " ... "\r\n"
}

TEST_F(WebportalTest, WebsocketRelayBetweenLoggedInClients) {
  const std::string cookie = stack_->Login();
  WsClient a(Headers{CookieHeader(cookie)});
  WsClient b(Headers{CookieHeader(stack_->Login())});
  const std::string token = stack_->TokenLine();
  WsClient c(Headers{{"Authorization", token.substr(15, token.size() - 17)}});

  // A plain HTTP connection open meanwhile must never receive a frame.
  int plain = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(80);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(plain, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  a.Write("hello");
  EXPECT_EQ(b.Read(), "hello");
  EXPECT_EQ(c.Read(), "hello");
  b.Write(std::string(5000, 'x'));
  EXPECT_EQ(a.Read(), std::string(4095, 'x'));  // not its own "hello" first
  EXPECT_EQ(c.Read(), std::string(4095, 'x'));
  c.Write(std::string("ab\0cd", 5));
  EXPECT_EQ(a.Read(), "ab");
  EXPECT_EQ(b.Read(), "ab");

  std::string req = GetText("/html/css/style.css");
  ASSERT_EQ(send(plain, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  char head[16] = {0};
  ASSERT_EQ(recv(plain, head, 8, MSG_WAITALL), 8);
  EXPECT_EQ(std::string(head, 8), "HTTP/1.1");
  close(plain);

  EXPECT_THROW(WsClient(Headers{}), boost::system::system_error);
  EXPECT_THROW(WsClient(Headers{{"Cookie", "korvane_parking=12345"}}), boost::system::system_error);
}

// A logout ends that login's websockets; another login's stay and relay.
TEST_F(WebportalTest, WebsocketsOfALoginEndAtItsLogout) {
  const std::string cookie = stack_->Login();
  WsClient leaving(Headers{CookieHeader(cookie)});
  WsClient staying(Headers{CookieHeader(stack_->Login())});
  const std::string token = stack_->TokenLine();
  WsClient by_token(Headers{{"Authorization", token.substr(15, token.size() - 17)}});

  Exchange(GetText("/logout", cookie));
  EXPECT_THROW(leaving.Read(), boost::system::system_error);
  by_token.Write("still here");
  EXPECT_EQ(staying.Read(), "still here");
}

TEST_F(WebportalTest, StaticFilesStayInsideTheRoot) {
  const char* targets[] = {"/../secret.txt",
                           "/%2e%2e/secret.txt",
                           "/html/..%2f..%2fsecret.txt",
                           "/html/%2E%2E/%2e%2e/%2e%2e/secret.txt",
                           "/./../../secret.txt",
                           "/html/htmldata/Login.html/../../../../secret.txt",
                           "/missing.css"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    webtest::RawReply r = Exchange(GetText(target));
    EXPECT_EQ(r.bytes.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << r.bytes;
    EXPECT_EQ(r.bytes.find("outside the root"), std::string::npos);
  }
}

std::string UploadHead(const std::string& cookie) {
  return "POST /upload HTTP/1.1\r\nHost: camera\r\n" + cookie +
         "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 100000\r\n\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n\r\n";
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST_F(WebportalTest, UploadNeedsLoginAndTakesTurns) {
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"fw.bin\"\r\n\r\n0123456789\r\n--XyZ--\r\n";
  std::string anonymous =
      "POST /upload HTTP/1.1\r\nHost: camera\r\nContent-Type: "
      "multipart/form-data; boundary=XyZ\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(Exchange(anonymous).bytes, kUploadFailed);
  const int owners = CountOf(stack_->WebportalLog(), "websession");

  // A holds the upload: its part has begun and it keeps sending.
  const std::string cookie = stack_->Login();
  int a = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(80);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string head = UploadHead(cookie) + std::string(1000, 'd');
  ASSERT_EQ(send(a, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_TRUE(
      WaitFor([&] { return CountOf(stack_->WebportalLog(), "websession") == owners + 1; }, 5000));

  // B, logged in too, is turned away while A runs.
  std::string second = "POST /upload HTTP/1.1\r\nHost: camera\r\n" + cookie +
                       "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(Exchange(second).bytes, kUploadFailed);
  EXPECT_EQ(CountOf(stack_->WebportalLog(), "websession"), owners + 1);

  // A drops its connection mid-part: its end runs anyway and frees the turn.
  close(a);
  ASSERT_TRUE(WaitFor(
      [&] {
        Exchange(second);
        return CountOf(stack_->WebportalLog(), "websession") == owners + 2;
      },
      5000));
}

}  // namespace
