// webportal in front of the real business server: configuration requests
// from a browser reach spotcore over the bus and its replies come back as
// the HTTP response.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "http_client.h"
#include "webportal_stack.h"

namespace {

using webtest::BodyOf;
using webtest::Exchange;
using webtest::PostText;

constexpr off_t kMemSize = 0x20200000;  // covers the LED's pin-mux and GPIO blocks

Json::Value ParseBody(const std::string& reply) {
  Json::Value v;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(BodyOf(reply), v)) << reply;
  return v;
}

class WebportalSpotcoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack_.StartServices({}));
    store_ = std::make_unique<testsupport::Store>(stack_.dir + "/store");
    ASSERT_TRUE(store_->Start());
    std::string dev = stack_.dir + "/dev", work = stack_.dir + "/work";
    ASSERT_EQ(mkdir(dev.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    int fd = open((dev + "/mem").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kMemSize), 0);
    close(fd);
    ASSERT_TRUE(spotcore_.Start(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
         testsupport::BinaryPath("src/test/business_server/spotcore")},
        stack_.dir + "/spotcore.log",
        {"CAMERA_DEVICE_ROOT=" + dev, "PARKCAM_WATCHDOG_DIR=" + stack_.dir + "/watchdog"}));
    const std::string probe = "{\"type\":\"get_device_frame_status\"}";
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return stack_.bus.Request("BUS_REQUEST_MESSAGE", probe, 200).ok; }, 15000));
    ASSERT_TRUE(stack_.StartWebportal());
  }
  void TearDown() override {
    stack_.keep_dir = HasFailure();
    if (spotcore_.Running()) spotcore_.Stop(SIGKILL);
  }

  webtest::WebportalStack stack_;
  std::unique_ptr<testsupport::Store> store_;
  testsupport::Child spotcore_;
};

TEST_F(WebportalSpotcoreTest, ControlModelRoundTrip) {
  const std::string cookie = stack_.Login();
  Json::Value set =
      ParseBody(Exchange(PostText("/bus_request_message.php",
                                  "{\"type\":\"set_ctr_mdl\",\"body\":{\"model\":1}}", cookie))
                    .bytes);
  EXPECT_EQ(set["state"], 200);
  EXPECT_EQ(set["type"], "set_ctr_mdl");

  Json::Value get = ParseBody(
      Exchange(PostText("/bus_request_message.php", "{\"type\":\"get_ctr_mdl\"}", cookie)).bytes);
  EXPECT_EQ(get["state"], 200);
  EXPECT_EQ(get["error_msg"], "All done");
  EXPECT_EQ(get["type"], "get_ctr_mdl");
  EXPECT_EQ(get["body"]["model"], 1);

  // The LED status the poll page shows came from spotcore at start-up.
  Json::Value poll = ParseBody(
      Exchange(PostText("/get_plate_result_poll.php", "{\"plate_index\":1}", cookie)).bytes);
  Json::Value status =
      ParseBody(Exchange(PostText("/bus_request_message.php",
                                  "{\"type\":\"get_device_frame_status\"}", cookie))
                    .bytes);
  ASSERT_TRUE(status["body"]["led_color"].isInt()) << status;
  EXPECT_EQ(poll["led_status"], status["body"]["led_color"]);
}

}  // namespace
