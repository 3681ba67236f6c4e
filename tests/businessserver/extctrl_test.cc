// spotcore's external control, device check and LED control model against the
// real broker and store, played through the bus.
#include "result_record.h"
#include "spotcore_fixture.h"

namespace {

using testsupport::OfType;
using testsupport::ResultBytes;
using testsupport::SpaceFields;
using testsupport::TakeBroadcasts;

const SpaceFields kFree{1, 0};
const SpaceFields kOccupied{1, 1};
const char kExt[] = "BUS_EXT_REQUEST_MESSAGE";

class ExtCtrlTest : public testsupport::SpotcoreFixture {
 protected:
  void SetUp() override {
    SpotcoreFixture::SetUp();
    ASSERT_TRUE(StartSpotcore());
    ASSERT_EQ(LedRegister(), 0x08u);  // free colour 1
    TakeBroadcasts(&peer_);
  }
  Json::Value Ext(const std::string& type, const Json::Value& body = Json::Value()) {
    return peer_.Command(type, body, kExt);
  }
  Json::Value FrameStatus(int frame_status) {
    Json::Value body;
    body["ip"] = "10.1.2.3";
    body["frame_status"] = frame_status;
    return Ext("external_control_framestatus", body);
  }
  void EnableExternalControl(int enable) {
    Json::Value colours = peer_.Command("get_parking_color_cfg")["body"];
    colours["externalcontrol_enable"] = enable;
    ASSERT_EQ(peer_.Command("set_parking_color_cfg", colours)["state"].asInt(), 200);
  }
  Json::Value Command(const std::string& type, const char* body_json) {
    return peer_.Command(type, testsupport::ParseJsonText(body_json));
  }
  // The "led_color" of every "ledcolor_changed" received so far, in order.
  std::vector<int> LedBroadcasts() {
    std::vector<int> out;
    for (const Json::Value& b : OfType(TakeBroadcasts(&peer_), "ledcolor_changed")) {
      out.push_back(b["body"]["led_color"].asInt());
    }
    return out;
  }
  void Occupy() {
    ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER", ResultBytes(kOccupied, kOccupied, kOccupied)));
    ASSERT_TRUE(peer_.WaitMessage("BUS_SIMULATOR_TRIGGER", 10000, nullptr));
  }
};

TEST_F(ExtCtrlTest, DisabledExternalControlAnswers405AndKeepsTheStateForLater) {
  struct Case {
    const char* type;
    int state;
    const char* error_msg;
  };
  const Case cases[] = {
      {"check_controled_device", 405, "device don`t open external control"},
      {"external_control_framestatus", 405, "device don`t open external control"},
      {"set_dev_led", 403, "error type"},  // not an external-control type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Json::Value body;
    body["ip"] = "10.1.2.3";
    body["frame_status"] = 2;
    const Json::Value reply = Ext(c.type, body);
    EXPECT_EQ(reply["state"].asInt(), c.state);
    EXPECT_EQ(reply["error_msg"].asString(), c.error_msg);
    EXPECT_EQ(reply["type"].asString(), c.type);
    EXPECT_EQ(LedRegister(), 0x08u);  // the result colour stays
  }
  EXPECT_TRUE(LedBroadcasts().empty());
  // Enabling shows the reserved state that was set while disabled.
  EnableExternalControl(1);
  EXPECT_EQ(LedRegister(), 0x10u);
  EXPECT_EQ(LedBroadcasts(), std::vector<int>{2});
  EXPECT_EQ(Ext("check_controled_device")["state"].asInt(), 200);
}

TEST_F(ExtCtrlTest, EnabledExternalControlOverridesTheResults) {
  EnableExternalControl(1);
  EXPECT_EQ(LedRegister(), 0x08u);  // external state 0: free colour
  const Json::Value reply = FrameStatus(2);
  EXPECT_EQ(reply["state"].asInt(), 200);
  EXPECT_EQ(reply["error_msg"].asString(), "All done");
  EXPECT_EQ(LedRegister(), 0x10u);  // reserved colour 2
  Occupy();
  EXPECT_EQ(LedRegister(), 0x10u);  // results do not override it
  EXPECT_EQ(FrameStatus(3)["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0xFFu);
  EnableExternalControl(0);
  EXPECT_EQ(LedRegister(), 0x04u);  // back to the result state: occupied colour 0
}

TEST_F(ExtCtrlTest, BadExternalRequestsAreRefused) {
  struct Case {
    const char* what;
    std::string data;
    int state;
  };
  const Case cases[] = {
      {"empty", "", 401},
      {"not json", "{\"type\":", 402},
      {"unknown type", "{\"type\": \"set_ext\"}", 403},
      {"frame status as text",
       R"({"type": "external_control_framestatus", "body": {"ip": "1.2.3.4", "frame_status": "2"}})",
       404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::BusPeer::Reply r = peer_.Request(kExt, c.data);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(testsupport::ParseJsonText(r.data)["state"].asInt(), c.state) << r.data;
  }
  EXPECT_EQ(LedRegister(), 0x08u);
}

TEST_F(ExtCtrlTest, DeviceCheckHoldsTheLedAndRestoresTheStateColour) {
  EXPECT_EQ(Command("check_dev", R"({"led": 4, "time": 3600})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0x00u);
  EXPECT_EQ(LedBroadcasts(), std::vector<int>{4});
  Occupy();  // the state colour changes silently while the check holds the LED
  EXPECT_EQ(LedRegister(), 0x00u);
  EXPECT_TRUE(LedBroadcasts().empty());
  // A second check replaces the colour; a negative time ends it at the next poll.
  EXPECT_EQ(Command("check_dev", R"({"led": 7, "time": -1})")["state"].asInt(), 200);
  ASSERT_TRUE(testsupport::WaitFor([&] { return LedRegister() == 0x04u; }, 10000));
  ASSERT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 10000, nullptr, "\"led_color\" : 0"));
  EXPECT_EQ(peer_.Command("get_device_frame_status")["body"]["led_color"].asInt(), 0);
}

TEST_F(ExtCtrlTest, DeviceCheckEndsAfterItsTime) {
  EXPECT_EQ(Command("check_dev", R"({"led": 6, "time": 1})")["state"].asInt(), 200);
  ASSERT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 10000, nullptr, "\"led_color\" : 6"));
  // The end restores and broadcasts the colour, also when it did not change.
  ASSERT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 10000, nullptr, "\"led_color\" : 1"));
  EXPECT_EQ(LedRegister(), 0x08u);
}

TEST_F(ExtCtrlTest, ControlModelHandsTheLedToSetDevLed) {
  EXPECT_EQ(Command("set_dev_led", R"({"led": 6})")["state"].asInt(), 404);  // model 0
  EXPECT_EQ(Command("set_ctr_mdl", R"({"model": 1})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0x08u);  // unchanged until the first command
  EXPECT_EQ(Command("set_dev_led", R"({"led": 6})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0x14u);
  EXPECT_EQ(LedBroadcasts(), std::vector<int>{6});
  Occupy();
  EXPECT_EQ(LedRegister(), 0x14u);  // results do not reach the LED
  // During a device check the command still changes the LED at once, and the
  // end of the check shows its colour again.
  EXPECT_EQ(Command("check_dev", R"({"led": 3, "time": 3600})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0xFFu);
  EXPECT_EQ(Command("set_dev_led", R"({"led": 5})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0x0Cu);
  EXPECT_EQ(LedBroadcasts(), (std::vector<int>{3, 5}));
  EXPECT_EQ(Command("check_dev", R"({"led": 4, "time": -1})")["state"].asInt(), 200);
  ASSERT_TRUE(testsupport::WaitFor([&] { return LedRegister() == 0x0Cu; }, 10000));
  ASSERT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 10000, nullptr, "\"led_color\" : 5"));
  // Back to model 0: the state colour (occupied, 0) is written at once.
  EXPECT_EQ(Command("set_ctr_mdl", R"({"model": 0})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0x04u);
  // The model is read again at start-up (after the start-up colour was shown).
  EXPECT_EQ(Command("set_ctr_mdl", R"({"model": 1})")["state"].asInt(), 200);
  KillSpotcore();
  ASSERT_TRUE(StartSpotcore());
  EXPECT_EQ(LedRegister(), 0x08u);
  EXPECT_EQ(Command("set_dev_led", R"({"led": 2})")["state"].asInt(), 200);
  EXPECT_EQ(LedRegister(), 0x10u);
}

}  // namespace
