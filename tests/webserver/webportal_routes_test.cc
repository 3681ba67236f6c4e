// Every row of webportal's endpoint table, requested once without and once
// with a session: the bus message each row produces (or its local answer),
// and the login gate in front of the rows that are not open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device_root.h"
#include "expected_pages.h"
#include "http_client.h"
#include "webportal_stack.h"

namespace {

using testsupport::WaitFor;
using webtest::BodyOf;
using webtest::Exchange;
using webtest::PostText;

enum class Kind { kRequest, kOneWay, kOemRequest, kOemOneWay, kPoll, kResetUpload, kReboot };

struct Route {
  const char* uri;
  bool open;
  Kind kind;
  const char* name;  // bus message name; the OEM rows take it from the body
};

// The endpoint table, row by row.
const Route kRoutes[] = {
    {"/manual_trigger.php", false, Kind::kOneWay, "AVS_BROADCAST_MESSAGE"},
    {"/reset_uploading_status.php", false, Kind::kResetUpload, nullptr},
    {"/bus_broadcast_message.php", false, Kind::kOneWay, "BUS_BROADLISTEN_MESSAGE"},
    {"/sys_broadcast_message.php", false, Kind::kOneWay, "SYS_BROADLISTEN_MESSAGE"},
    {"/set_device_name.php", false, Kind::kRequest, "SYS_SET_DEVICE_NAME"},
    {"/set_parking_area_cfg.php", false, Kind::kRequest, "AVS_SET_PARKING_AREA_CFG"},
    {"/set_parking_reserve_cfg.php", false, Kind::kRequest, "BUS_SET_PARKING_RESERVE_CFG"},
    {"/set_split_line_cfg.php", false, Kind::kRequest, "AVS_SET_SPLIT_LINE_CFG"},
    {"/set_led_color_cfg.php", false, Kind::kRequest, "BUS_SET_LED_COLOR_CFG"},
    {"/set_alarm_led_color_cfg.php", false, Kind::kRequest, "BUS_SET_ALARM_LED_COLOR_CFG"},
    {"/set_current_led_color.php", false, Kind::kRequest, "BUS_SET_CURRENT_LED_COLOR"},
    {"/set_device_ip.php", false, Kind::kRequest, "SYS_SET_DEVICE_IP"},
    {"/set_osd_cfg.php", false, Kind::kRequest, "AVS_SET_OSD_CFG"},
    {"/get_plate_result_poll.php", false, Kind::kPoll, nullptr},
    {"/get_device_name.php", false, Kind::kRequest, "SYS_GET_DEVICE_NAME"},
    {"/get_parking_area_cfg.php", false, Kind::kRequest, "AVS_GET_PARKING_AREA_CFG"},
    {"/get_parking_reserve_cfg.php", false, Kind::kRequest, "BUS_GET_PARKING_RESERVE_CFG"},
    {"/get_split_line_cfg.php", false, Kind::kRequest, "AVS_GET_SPLIT_LINE_CFG"},
    {"/get_led_color_cfg.php", false, Kind::kRequest, "BUS_GET_LED_COLOR_CFG"},
    {"/get_alarm_led_color_cfg.php", false, Kind::kRequest, "BUS_GET_ALARM_LED_COLOR_CFG"},
    {"/get_device_ip.php", false, Kind::kRequest, "SYS_GET_DEVICE_IP"},
    {"/get_device_current_state_cfg.php", false, Kind::kRequest,
     "SYS_GET_DEVICE_CURRENT_STATE_CFG"},
    {"/get_device_info.php", false, Kind::kRequest, "SYS_GET_DEVICE_INFO"},
    {"/get_osd_cfg.php", false, Kind::kRequest, "AVS_GET_OSD_CFG"},
    {"/trigger_image.php", false, Kind::kRequest, "AVS_TRIGGER_IMAGE"},
    {"/set_device_time.php", false, Kind::kRequest, "SYS_SET_DEVICE_TIME"},
    {"/get_device_time.php", false, Kind::kRequest, "SYS_GET_DEVICE_TIME"},
    {"/reboot_device.php", false, Kind::kReboot, nullptr},
    {"/avs_broadcast_message.php", false, Kind::kOneWay, "SIMULATOR_TRIGGER"},
    {"/sys_request_message.php", false, Kind::kRequest, "SYS_REQUEST_MESSAGE"},
    {"/oem_request_message.php", false, Kind::kOemRequest, "OEM_ROUTE_REQUEST"},
    {"/oem_broadcast_message.php", false, Kind::kOemOneWay, "OEM_ROUTE_ONEWAY"},
    {"/avs_request_message.php", false, Kind::kRequest, "AVS_REQUEST_MESSAGE"},
    {"/avs_request_message_root.php", true, Kind::kRequest, "AVS_REQUEST_MESSAGE"},
    {"/bus_request_message.php", false, Kind::kRequest, "BUS_REQUEST_MESSAGE"},
    {"/tcp_request_message.php", false, Kind::kRequest, "TCP_REQUEST_MESSAGE"},
    {"/http_request_message.php", false, Kind::kRequest, "HTTP_REQUEST_MESSAGE"},
    {"/http_log_request_message.php", false, Kind::kRequest, "HTTP_LOG_REQUEST_MESSAGE"},
    {"/external_control_message.php", true, Kind::kRequest, "BUS_EXT_REQUEST_MESSAGE"},
    {"/http__root.php", true, Kind::kRequest, "HTTP_REQUEST_MESSAGE"},
    {"/bus_request_message_root.php", true, Kind::kRequest, "BUS_REQUEST_MESSAGE"},
    {"/net_push.php", true, Kind::kOneWay, "BUS_NET_PUSH"},
};

// Names the system service simulator answers itself; the test only listens.
bool AnsweredBySystemService(const std::string& name) {
  return name.rfind("SYS_", 0) == 0 || name == "HTTP_REQUEST_MESSAGE";
}

std::string AnswerTo(const std::string& name) { return "{\"state\":200,\"via\":\"" + name + "\"}"; }

// The body sent for a row: names the row, and the target for the OEM rows.
std::string BodyFor(const Route& r) {
  std::string body = std::string("{\"type\":\"route\",\"uri\":\"") + r.uri + "\"";
  if (r.kind == Kind::kOemRequest || r.kind == Kind::kOemOneWay) {
    body += std::string(",\"method\":\"") + r.name + "\"";
  }
  return body + "}";
}

// What a workstation build logs instead of running the shell command.
const char kRebootLine[] = "not run on a workstation build: reboot";

bool IsOneWay(Kind k) { return k == Kind::kOneWay || k == Kind::kOemOneWay; }

class WebportalRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack_ = std::make_unique<webtest::WebportalStack>();
    std::vector<std::string> names;
    for (const Route& r : kRoutes) {
      if (r.name) names.push_back(r.name);
    }
    ASSERT_TRUE(stack_->StartServices(names));
    for (const std::string& n : names) {
      if (!AnsweredBySystemService(n) && !IsOneWayName(n)) stack_->bus.Answer(n, AnswerTo(n));
    }
    ASSERT_TRUE(stack_->StartWebportal(RebootCommandEnv())) << stack_->WebportalLog();
    cookie_ = stack_->Login();
    ASSERT_FALSE(cookie_.empty());
    // The server sends in order: once a one-way message sent after the logins
    // has arrived, so has their own bus traffic, which is then forgotten.
    ASSERT_TRUE(Exchange(PostText("/net_push.php", "{\"first\":1}")).closed);
    ASSERT_TRUE(stack_->bus.Take("BUS_NET_PUSH", 3000));
    stack_->bus.Clear();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "webportal log:\n" << stack_->WebportalLog();
    stack_->keep_dir = HasFailure();
    stack_.reset();
  }
  static bool IsOneWayName(const std::string& name) {
    for (const Route& r : kRoutes) {
      if (r.name && name == r.name && IsOneWay(r.kind)) return true;
    }
    return false;
  }

  // Requests a row that reaches the bus, and checks the reply and the message.
  void ExpectForwarded(const Route& r, const std::string& headers) {
    const std::string body = BodyFor(r);
    webtest::RawReply reply = Exchange(PostText(r.uri, body, headers));
    EXPECT_TRUE(reply.closed);
    if (IsOneWay(r.kind)) {
      EXPECT_EQ(BodyOf(reply.bytes), "{\"state\":200}");
    } else if (AnsweredBySystemService(r.name)) {
      Json::Value v;
      EXPECT_TRUE(Json::Reader().parse(BodyOf(reply.bytes), v) && v.isMember("state"))
          << reply.bytes;
    } else {
      EXPECT_EQ(BodyOf(reply.bytes), AnswerTo(r.name));
    }
    auto m = stack_->bus.Take(r.name, 3000);
    ASSERT_TRUE(m) << "nothing on " << r.name;
    EXPECT_EQ(m->data, body);
  }

  // The camera's build runs "reboot": a stand-in first on its PATH records
  // each run instead. A workstation build only logs the command.
  std::vector<std::string> RebootCommandEnv() {
    if (!devroot::IsTargetBuild()) return {};
    const std::string bin = stack_->dir + "/bin";
    mkdir(bin.c_str(), 0755);
    FILE* f = fopen((bin + "/reboot").c_str(), "w");
    if (f == nullptr) return {};
    fprintf(f, "#!/bin/sh\necho '%s' >> '%s/reboots'\n", kRebootLine, stack_->dir.c_str());
    fclose(f);
    chmod((bin + "/reboot").c_str(), 0755);
    const char* path = getenv("PATH");
    return {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")};
  }

  std::unique_ptr<webtest::WebportalStack> stack_;
  // How often the server ran (on the camera) or logged (here) the reboot.
  int RebootsLogged() {
    std::string log = stack_->WebportalLog();
    if (devroot::IsTargetBuild()) {
      std::ifstream in(stack_->dir + "/reboots");
      log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int n = 0;
    for (size_t pos = log.find(kRebootLine); pos != std::string::npos;
         pos = log.find(kRebootLine, pos + 1)) {
      ++n;
    }
    return n;
  }

  std::string cookie_;
};

TEST_F(WebportalRoutesTest, EveryRowWithoutASessionIsGatedUnlessOpen) {
  for (const Route& r : kRoutes) {
    SCOPED_TRACE(r.uri);
    if (r.open) {
      ExpectForwarded(r, "");
      continue;
    }
    webtest::RawReply reply = Exchange(PostText(r.uri, BodyFor(r)));
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.bytes, webtest::kLoginExpired);
  }
  // The server sends in order: once a last open message has arrived, a gated
  // row's message would have arrived before it.
  ASSERT_TRUE(Exchange(PostText("/net_push.php", "{\"last\":1}")).closed);
  auto last = stack_->bus.Take("BUS_NET_PUSH", 3000);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, "{\"last\":1}");
  for (const Route& r : kRoutes) {
    if (r.name) {
      EXPECT_FALSE(stack_->bus.Take(r.name, 0)) << r.uri << " reached the bus";
    }
  }
  EXPECT_EQ(RebootsLogged(), 0);
}

TEST_F(WebportalRoutesTest, EveryRowWithASessionDoesWhatItsRowSays) {
  for (const Route& r : kRoutes) {
    SCOPED_TRACE(r.uri);
    switch (r.kind) {
      case Kind::kPoll: {
        // No result arrived yet: the cache says so.
        Json::Value v;
        std::string reply = Exchange(PostText(r.uri, "{\"plate_index\":1}", cookie_)).bytes;
        ASSERT_TRUE(Json::Reader().parse(BodyOf(reply), v)) << reply;
        EXPECT_EQ(v["state"], 404);
        break;
      }
      case Kind::kResetUpload:
        EXPECT_EQ(BodyOf(Exchange(PostText(r.uri, "", cookie_)).bytes), "{\"state\":200}");
        break;
      case Kind::kReboot:
        // Answered, then the device goes down (a workstation build only logs it).
        EXPECT_EQ(BodyOf(Exchange(PostText(r.uri, "", cookie_)).bytes), "{\"state\":200}");
        EXPECT_TRUE(WaitFor([&] { return RebootsLogged() == 1; }, 5000));
        break;
      default:
        ExpectForwarded(r, cookie_);
    }
  }
  EXPECT_EQ(RebootsLogged(), 1);
}

}  // namespace
