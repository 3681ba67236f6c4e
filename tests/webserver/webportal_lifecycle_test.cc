// The real webportal through the events of a camera's day: started before the
// broker, the broker restarting under it, sessions running out while it runs.
#include <gtest/gtest.h>
#include <json/json.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "expected_pages.h"
#include "http_client.h"
#include "parking_result.h"
#include "webportal_stack.h"

namespace {

using testsupport::WaitFor;
using webtest::BodyOf;
using webtest::Exchange;
using webtest::GetText;
using webtest::PostText;

const int kWaitMs = 15000;
// What the business server answers to the start-up LED question.
const char kFrameStatus[] =
    R"({"body":{"frame_status":0,"led_color":5},"error_msg":"All done","state":200,)"
    R"("type":"get_device_frame_status"})";

Json::Value ParseBody(const std::string& reply) {
  Json::Value v;
  Json::Reader().parse(BodyOf(reply), v);
  return v;
}

class WebportalLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack_ = std::make_unique<webtest::WebportalStack>();
    ASSERT_TRUE(stack_->StartServices({"BUS_REQUEST_MESSAGE", "HTTP_REQUEST_MESSAGE"}));
    stack_->bus.Answer("BUS_REQUEST_MESSAGE", kFrameStatus);
    stack_->bus.Answer("HTTP_REQUEST_MESSAGE", R"({"state":200})");
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "webportal log:\n" << stack_->WebportalLog();
    stack_->keep_dir = HasFailure();
    stack_.reset();
  }

  // Sends a result whose spaces all carry `tag` as confidence, as the
  // business server forwards it. False when the test's client is not on the bus.
  bool SendResult(int tag) {
    KX_Parking_Result_Param rec;
    memset(&rec, 0, sizeof rec);
    for (KX_ParkingResult& s : rec.spaces) s.confidence = tag;
    rec.spaces[0].enable = 1;
    return stack_->bus.Send("BUS_SIMULATOR_TRIGGER",
                            std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
  }
  // The result page's answer for a client that has seen nothing yet.
  Json::Value Poll(const std::string& cookie) {
    return ParseBody(
        Exchange(PostText("/get_plate_result_poll.php", "{\"plate_index\":0}", cookie)).bytes);
  }
  // Sends results (each with a new tag) until the result page shows one;
  // true when it did within kWaitMs.
  bool ResultsReachThePage(const std::string& cookie, int* tag) {
    return WaitFor(
        [&] {
          if (!SendResult(++*tag)) return false;
          return WaitFor(
              [&] { return Poll(cookie)["parkingresult"]["plateresult"][0]["confidence"] == *tag; },
              300);
        },
        kWaitMs);
  }
  // True once the LED colour broadcast `color` shows on the result page.
  bool LedReachesThePage(const std::string& cookie, int color) {
    const std::string text =
        "{\"body\":{\"led_color\":" + std::to_string(color) + "},\"type\":\"ledcolor_changed\"}";
    return WaitFor(
        [&] {
          stack_->bus.Send("BUS_BROADCAST_MESSAGE", text);
          return WaitFor([&] { return Poll(cookie)["led_status"] == color; }, 300);
        },
        kWaitMs);
  }
  // True once a request through the gated bus path is answered by the test
  // on the bus (whose client also rejoins on its own time).
  bool RequestsReachTheBus(const std::string& cookie) {
    return WaitFor(
        [&] {
          return ParseBody(Exchange(PostText("/bus_request_message.php",
                                             "{\"type\":\"get_device_frame_status\"}", cookie))
                               .bytes)["body"]["led_color"] == 5;
        },
        kWaitMs);
  }

  std::unique_ptr<webtest::WebportalStack> stack_;
};

TEST_F(WebportalLifecycleTest, StartedBeforeTheBrokerWorksOnceItAppears) {
  stack_->broker->Stop();
  ASSERT_TRUE(stack_->LaunchWebportal());
  // Without a bus the pages are served; what needs the bus fails cleanly.
  ASSERT_TRUE(webtest::WebportalStack::WaitServing(kWaitMs));
  EXPECT_EQ(BodyOf(Exchange(PostText("/bus_request_message_root.php", "{}")).bytes)
                .rfind("{\"state\":400,\"error_msg\":\"timeout or ", 0),
            0u);
  EXPECT_EQ(stack_->Login(), "");

  ASSERT_TRUE(stack_->broker->Start());
  std::string cookie;
  ASSERT_TRUE(WaitFor(
      [&] {
        cookie = stack_->Login();
        return !cookie.empty();
      },
      kWaitMs));
  EXPECT_TRUE(RequestsReachTheBus(cookie));
  int tag = 0;
  EXPECT_TRUE(ResultsReachThePage(cookie, &tag));
  EXPECT_TRUE(LedReachesThePage(cookie, 6));
  EXPECT_TRUE(stack_->webportal.Running());
}

TEST_F(WebportalLifecycleTest, ResultPageKeepsUpdatingAfterABrokerRestart) {
  ASSERT_TRUE(stack_->StartWebportal()) << stack_->WebportalLog();
  const std::string cookie = stack_->Login();
  int tag = 0;
  ASSERT_TRUE(ResultsReachThePage(cookie, &tag));

  stack_->broker->Stop();  // a crash: every client loses its connection
  ASSERT_TRUE(stack_->broker->Start());
  // The listeners are registered again: results and LED colours arrive.
  EXPECT_TRUE(ResultsReachThePage(cookie, &tag));
  EXPECT_TRUE(LedReachesThePage(cookie, 7));
  EXPECT_TRUE(RequestsReachTheBus(cookie));
  // The session survived: the server kept running.
  EXPECT_NE(Exchange(GetText("/index.html", cookie)).bytes, webtest::kLoginExpired);
}

// The session id of header lines that begin "Cookie: korvane_parking=<id>\r\n".
std::string SessionId(const std::string& cookie) {
  return cookie.substr(24, cookie.find("\r\n") - 24);
}

TEST_F(WebportalLifecycleTest, SessionsExpireInTheRunningServerUnlessUsed) {
  // Sessions are checked every 5 s; a 3-second lifetime ends an unused one
  // within 8 s.
  ASSERT_TRUE(stack_->StartWebportal({"PARKCAM_SESSION_LIFETIME_S=3"})) << stack_->WebportalLog();
  const std::string used = stack_->Login();
  const std::string unused = stack_->Login();
  ASSERT_FALSE(used.empty());
  ASSERT_FALSE(unused.empty());
  // Keep one session in use (that refreshes it) until the server tells the
  // bus that the other one ended.
  std::vector<std::string> ended;
  ASSERT_TRUE(WaitFor(
      [&] {
        EXPECT_NE(Exchange(GetText("/index.html", used)).bytes, webtest::kLoginExpired);
        while (auto notice = stack_->bus.Take("HTTP_REQUEST_MESSAGE", 0)) {
          Json::Value v = ParseBody("\r\n\r\n" + notice->data);
          EXPECT_EQ(v["type"], "del_sdk_server") << notice->data;
          ended.push_back(v["body"]["s_id"].asString());
        }
        return std::find(ended.begin(), ended.end(), SessionId(unused)) != ended.end();
      },
      20000));
  EXPECT_EQ(Exchange(GetText("/index.html", unused)).bytes, webtest::kLoginExpired);
  EXPECT_NE(Exchange(GetText("/index.html", used)).bytes, webtest::kLoginExpired);
  EXPECT_EQ(std::find(ended.begin(), ended.end(), SessionId(used)), ended.end());
}

}  // namespace
