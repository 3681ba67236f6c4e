// Who may reach each endpoint of webportal: every row of the endpoint table
// asked by a client without a session, with one, from a foreign page, and
// from an address that is not trusted; plus the Host rule, the trusted
// addresses setting and the refusals of the login.
//
// Only 127.0.0.1 counts as this machine here (PARKCAM_LOCAL_ADDRESSES), so
// other loopback addresses play the other hosts of the network: 127.0.0.3 is
// in the trusted addresses setting, 127.0.0.9 is a stranger.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "expected_pages.h"
#include "firmware_upload.h"
#include "http_client.h"
#include "webportal_stack.h"

namespace {

using webtest::BodyOf;
using webtest::ExchangeFrom;
using webtest::PostText;

constexpr char kLocal[] = "127.0.0.1";
constexpr char kTrusted[] = "127.0.0.3";
constexpr char kStranger[] = "127.0.0.9";
const std::string kPageHeader = "X-Parkcam-Page: 1\r\n";
const std::string kForeignOrigin = "Origin: http://evil.example\r\n";

struct Route {
  const char* uri;
  const char* name;  // bus message name (the OEM rows name it in the body); null: none
  bool open;         // open without a session to trusted addresses
  bool changes;      // may change something (not a read)
};

// The endpoint table, with the bodies below: a "route" type is no read.
const Route kRoutes[] = {
    {"/manual_trigger.php", "AVS_BROADCAST_MESSAGE", false, true},
    {"/reset_uploading_status.php", nullptr, false, true},
    {"/bus_broadcast_message.php", "BUS_BROADLISTEN_MESSAGE", false, true},
    {"/sys_broadcast_message.php", "SYS_BROADLISTEN_MESSAGE", false, true},
    {"/set_device_name.php", "SYS_SET_DEVICE_NAME", false, true},
    {"/set_parking_area_cfg.php", "AVS_SET_PARKING_AREA_CFG", false, true},
    {"/set_parking_reserve_cfg.php", "BUS_SET_PARKING_RESERVE_CFG", false, true},
    {"/set_split_line_cfg.php", "AVS_SET_SPLIT_LINE_CFG", false, true},
    {"/set_led_color_cfg.php", "BUS_SET_LED_COLOR_CFG", false, true},
    {"/set_alarm_led_color_cfg.php", "BUS_SET_ALARM_LED_COLOR_CFG", false, true},
    {"/set_current_led_color.php", "BUS_SET_CURRENT_LED_COLOR", false, true},
    {"/set_device_ip.php", "SYS_SET_DEVICE_IP", false, true},
    {"/set_osd_cfg.php", "AVS_SET_OSD_CFG", false, true},
    {"/get_plate_result_poll.php", nullptr, false, false},
    {"/get_device_name.php", "SYS_GET_DEVICE_NAME", false, false},
    {"/get_parking_area_cfg.php", "AVS_GET_PARKING_AREA_CFG", false, false},
    {"/get_parking_reserve_cfg.php", "BUS_GET_PARKING_RESERVE_CFG", false, false},
    {"/get_split_line_cfg.php", "AVS_GET_SPLIT_LINE_CFG", false, false},
    {"/get_led_color_cfg.php", "BUS_GET_LED_COLOR_CFG", false, false},
    {"/get_alarm_led_color_cfg.php", "BUS_GET_ALARM_LED_COLOR_CFG", false, false},
    {"/get_device_ip.php", "SYS_GET_DEVICE_IP", false, false},
    {"/get_device_current_state_cfg.php", "SYS_GET_DEVICE_CURRENT_STATE_CFG", false, false},
    {"/get_device_info.php", "SYS_GET_DEVICE_INFO", false, false},
    {"/get_osd_cfg.php", "AVS_GET_OSD_CFG", false, false},
    {"/trigger_image.php", "AVS_TRIGGER_IMAGE", false, true},
    {"/set_device_time.php", "SYS_SET_DEVICE_TIME", false, true},
    {"/get_device_time.php", "SYS_GET_DEVICE_TIME", false, false},
    {"/reboot_device.php", nullptr, false, true},
    {"/avs_broadcast_message.php", "SIMULATOR_TRIGGER", false, true},
    {"/sys_request_message.php", "SYS_REQUEST_MESSAGE", false, true},
    {"/oem_request_message.php", "OEM_ACCESS_REQUEST", false, true},
    {"/oem_broadcast_message.php", "OEM_ACCESS_ONEWAY", false, true},
    {"/avs_request_message.php", "AVS_REQUEST_MESSAGE", false, true},
    {"/avs_request_message_root.php", "AVS_REQUEST_MESSAGE", true, true},
    {"/bus_request_message.php", "BUS_REQUEST_MESSAGE", false, true},
    {"/tcp_request_message.php", "TCP_REQUEST_MESSAGE", false, true},
    {"/http_request_message.php", "HTTP_REQUEST_MESSAGE", false, true},
    {"/http_log_request_message.php", "HTTP_LOG_REQUEST_MESSAGE", false, true},
    {"/external_control_message.php", "BUS_EXT_REQUEST_MESSAGE", true, true},
    {"/http__root.php", "HTTP_REQUEST_MESSAGE", true, true},
    {"/bus_request_message_root.php", "BUS_REQUEST_MESSAGE", true, true},
    {"/net_push.php", "BUS_NET_PUSH", true, true},
    {"/trusted_addr.php", nullptr, false, true},
};

// Names the server only sends (no reply is awaited).
bool IsOneWayName(const std::string& n) {
  return n.find("BROAD") != std::string::npos || n == "SIMULATOR_TRIGGER" ||
         n == "OEM_ACCESS_ONEWAY" || n == "BUS_NET_PUSH";
}

std::string BodyFor(const Route& r) {
  if (std::string(r.uri) == "/trusted_addr.php") {
    return "{\"type\":\"set_trusted_addr\",\"body\":{\"addrs\":\"127.0.0.3\"}}";
  }
  std::string body = std::string("{\"type\":\"route\",\"plate_index\":1");
  if (r.name && std::string(r.uri).rfind("/oem_", 0) == 0) {
    body += std::string(",\"method\":\"") + r.name + "\"";
  }
  return body + "}";
}

// What a client gets.
enum class Outcome {
  kAnswered,   // a 200 reply that is not the login page
  kNoSession,  // exactly what a request without a session gets
  kForbidden,  // 403 with a short JSON text
  kBadHost,    // 400 with a short JSON text
};

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kAnswered: return "answered";
    case Outcome::kNoSession: return "no session";
    case Outcome::kForbidden: return "403";
    case Outcome::kBadHost: return "400";
  }
  return "?";
}

Outcome Classify(const std::string& reply) {
  if (reply == webtest::kLoginExpired) return Outcome::kNoSession;
  if (reply.rfind("HTTP/1.0 403 Forbidden\r\n", 0) == 0) return Outcome::kForbidden;
  if (reply.rfind("HTTP/1.0 400 Bad Request\r\n", 0) == 0) return Outcome::kBadHost;
  return Outcome::kAnswered;
}

class WebportalAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack_ = std::make_unique<webtest::WebportalStack>();
    std::vector<std::string> names;
    for (const Route& r : kRoutes) {
      if (r.name) names.push_back(r.name);
    }
    ASSERT_TRUE(stack_->StartServices(names));
    for (const std::string& n : names) {
      if (n.rfind("SYS_", 0) != 0 && n != "HTTP_REQUEST_MESSAGE" && !IsOneWayName(n)) {
        stack_->bus.Answer(n, "{\"state\":200}");
      }
    }
    std::ofstream(stack_->dir + "/trusted_addresses") << kTrusted << "\n";
    ASSERT_TRUE(stack_->StartWebportal({"PARKCAM_LOCAL_ADDRESSES=127.0.0.1"}))
        << stack_->WebportalLog();
    cookie_ = stack_->Login();
    ASSERT_FALSE(cookie_.empty());
    // The cookie alone, without the pages' header.
    bare_cookie_ = cookie_.substr(0, cookie_.find("\r\n") + 2);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "webportal log:\n" << stack_->WebportalLog();
    stack_->keep_dir = HasFailure();
    stack_.reset();
  }

  Outcome Ask(const char* from, const Route& r, const std::string& headers) {
    const std::string reply = ExchangeFrom(from, PostText(r.uri, BodyFor(r), headers)).bytes;
    EXPECT_FALSE(reply.empty()) << "no reply from " << r.uri;
    return Classify(reply);
  }

  std::unique_ptr<webtest::WebportalStack> stack_;
  std::string cookie_;       // with the header the pages send
  std::string bare_cookie_;  // without it
};

TEST_F(WebportalAccessTest, EveryRouteForEveryKindOfClient) {
  using O = Outcome;
  for (const Route& r : kRoutes) {
    SCOPED_TRACE(r.uri);
    const bool net_push = std::string(r.uri) == "/net_push.php";
    struct Column {
      const char* what;
      const char* from;
      std::string headers;
      Outcome expected;
    };
    const Column columns[] = {
        {"no session, this machine", kLocal, "", r.open ? O::kAnswered : O::kNoSession},
        {"no session, trusted address", kTrusted, "", r.open ? O::kAnswered : O::kNoSession},
        {"untrusted address", kStranger, "", O::kNoSession},
        {"session, untrusted address", kStranger, cookie_,
         net_push ? O::kNoSession : O::kAnswered},
        {"session without the pages' header", kStranger, bare_cookie_,
         net_push ? O::kNoSession : (r.changes ? O::kForbidden : O::kAnswered)},
        {"foreign Origin with a session", kLocal, cookie_ + kForeignOrigin, O::kForbidden},
        {"foreign Origin, open path", kLocal, kForeignOrigin,
         r.open ? O::kForbidden : O::kNoSession},
        {"own Origin with a session", kStranger,
         bare_cookie_ + "Origin: http://camera\r\n", net_push ? O::kNoSession : O::kAnswered},
    };
    for (const Column& c : columns) {
      SCOPED_TRACE(c.what);
      EXPECT_STREQ(Name(Ask(c.from, r, c.headers)), Name(c.expected));
    }
  }
}

TEST_F(WebportalAccessTest, HostMustNameTheCamera) {
  struct Case {
    const char* host;
    Outcome expected;
  };
  const Case cases[] = {
      {"camera", Outcome::kAnswered},         {"CAMERA:80", Outcome::kAnswered},
      {"127.0.0.1", Outcome::kAnswered},      {"127.0.0.1:80", Outcome::kAnswered},
      {"localhost:80", Outcome::kAnswered},   {"[::1]:80", Outcome::kAnswered},
      {"evil.example", Outcome::kBadHost},    {"10.1.2.3", Outcome::kBadHost},
      {"camera.evil.example", Outcome::kBadHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string request = std::string("POST /get_device_name.php HTTP/1.1\r\nHost: ") +
                                c.host + "\r\n" + cookie_ + "Content-Length: 2\r\n\r\n{}";
    EXPECT_STREQ(Name(Classify(ExchangeFrom(kLocal, request).bytes)), Name(c.expected));
  }
}

TEST_F(WebportalAccessTest, TrustedAddressesSettingOpensThePaths) {
  const Route& open = kRoutes[sizeof kRoutes / sizeof kRoutes[0] - 3];  // bus_request_message_root
  ASSERT_STREQ(open.uri, "/bus_request_message_root.php");
  EXPECT_EQ(Ask(kStranger, open, ""), Outcome::kNoSession);

  struct Case {
    std::string addrs;
    std::string reply;  // body
    Outcome stranger;   // what 127.0.0.9 then gets on the open path
  };
  const Case cases[] = {
      {"127.0.0.3, 127.0.0.9", "{\"state\":200}", Outcome::kAnswered},
      {"127.0.0.3 not-an-address", "{\"state\":400}", Outcome::kAnswered},  // kept
      {"", "{\"state\":200}", Outcome::kNoSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addrs);
    const std::string set =
        "{\"type\":\"set_trusted_addr\",\"body\":{\"addrs\":\"" + c.addrs + "\"}}";
    EXPECT_EQ(BodyOf(ExchangeFrom(kLocal, PostText("/trusted_addr.php", set, cookie_)).bytes),
              c.reply);
    EXPECT_EQ(Ask(kStranger, open, ""), c.stranger);
  }
  const std::string get = "{\"type\":\"get_trusted_addr\"}";
  EXPECT_EQ(BodyOf(ExchangeFrom(kLocal, PostText("/trusted_addr.php", get, cookie_)).bytes),
            "{\n   \"body\" : {\n      \"addrs\" : \"\"\n   },\n   \"state\" : 200\n}\n");
}

TEST_F(WebportalAccessTest, WebsocketsAndUploadsFromForeignPagesAreRefused) {
  const std::string upgrade =
      "GET /ws HTTP/1.1\r\nHost: camera\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  // A short body, then the connection closes: the page of a refused upload.
  const std::string part =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n\r\n"
      "0123456789\r\n--XyZ--\r\n";
  const std::string upload =
      "POST /upload HTTP/1.1\r\nHost: camera\r\nContent-Type: multipart/form-data; "
      "boundary=XyZ\r\nContent-Length: " + std::to_string(part.size()) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    bool accepted;
  };
  const Case cases[] = {
      {"websocket with a session", upgrade + cookie_ + "\r\n", true},
      {"websocket, own Origin", upgrade + bare_cookie_ + "Origin: http://camera\r\n\r\n", true},
      {"websocket, foreign Origin", upgrade + cookie_ + kForeignOrigin + "\r\n", false},
      {"websocket, foreign Host", "GET /ws HTTP/1.1\r\nHost: evil.example\r\n" +
                                      upgrade.substr(upgrade.find("Upgrade:")) + cookie_ + "\r\n",
       false},
      {"upload, foreign Origin", upload + cookie_ + kForeignOrigin + "\r\n" + part, false},
      {"upload, session without the pages' header", upload + bare_cookie_ + "\r\n" + part,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = ExchangeFrom(kLocal, c.request, 1000).bytes;
    if (c.request.rfind("GET /ws", 0) == 0) {
      EXPECT_EQ(reply.rfind("HTTP/1.1 101 ", 0) == 0, c.accepted) << reply;
    } else {
      EXPECT_EQ(reply, webserver::FirmwareUpload::kFailurePage);
    }
  }
}

TEST_F(WebportalAccessTest, LoginRefusalsAndTheSlowedFailures) {
  const std::string wrong = "{\"user\":\"admin\",\"password\":\"wrong\"}";
  EXPECT_EQ(Classify(ExchangeFrom(kStranger, PostText("/logincheck.php", wrong, kForeignOrigin))
                         .bytes),
            Outcome::kForbidden);
  // Failures from one address: each is answered, the later ones after a delay
  // that the log states; a failure elsewhere is counted apart.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(BodyOf(ExchangeFrom(kStranger, PostText("/logincheck.php", wrong), 15000).bytes),
              "{\"status\":400}");
  }
  EXPECT_EQ(BodyOf(ExchangeFrom(kTrusted, PostText("/logincheck.php", wrong)).bytes),
            "{\"status\":400}");
  const std::string log = stack_->WebportalLog();
  EXPECT_NE(log.find("failed login 3 in a row, answered after 1 s"), std::string::npos);
  EXPECT_NE(log.find("failed login 4 in a row, answered after 2 s"), std::string::npos);
  EXPECT_EQ(log.find("failed login 5 in a row"), std::string::npos);
  EXPECT_EQ(log.find("wrong"), std::string::npos) << "a password reached the log";
}

}  // namespace
