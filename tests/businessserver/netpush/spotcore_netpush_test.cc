// spotcore's frame counts across cameras against the real broker and store:
// reports of other cameras, the "frame_changed" broadcast and its reset, the
// commands that read and place the counts, and the YB displays fed by them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_far_end.h"
#include "net_report_cases.h"
#include "result_record.h"
#include "spotcore_fixture.h"

namespace {

using testsupport::kNetReport;
using testsupport::OfType;
using testsupport::ParseJsonText;
using testsupport::ResultBytes;
using testsupport::SpaceFields;
using testsupport::TakeBroadcasts;

const SpaceFields kFree{1, 0};
const SpaceFields kOccupied{1, 1};

class SpotcoreNetPush : public testsupport::SpotcoreFixture {
 protected:
  void SetUp() override {
    SpotcoreFixture::SetUp();
    // Also the reset request that spotcore sends to the outside service.
    peer_.Leave();
    ASSERT_TRUE(peer_.Join({"BUS_BROADCAST_MESSAGE", "HTTP_REQUEST_MESSAGE_ROOT"}));
  }
  // The "get_net_status" body; everything spotcore sent before the reply has
  // then reached the peer.
  Json::Value NetStatus() { return peer_.Command("get_net_status")["body"]; }
  // The "frame_changed" broadcasts since the last call.
  std::vector<Json::Value> FrameChanged() {
    NetStatus();
    return OfType(TakeBroadcasts(&peer_), "frame_changed");
  }
  void Result(const std::string& bytes) { ASSERT_TRUE(peer_.Send("AVS_PARK_RECT_CHANGE", bytes)); }
};

TEST_F(SpotcoreNetPush, ReportOfAnotherCameraJoinsTheOwnCounts) {
  ASSERT_TRUE(StartSpotcore());
  FrameChanged();
  Result(ResultBytes(kFree, kOccupied, kOccupied));
  ASSERT_TRUE(peer_.Send("BUS_NET_PUSH", kNetReport));
  std::string text;
  ASSERT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 5000, &text, "\"totle\" : 13"));
  EXPECT_EQ(text,
            "{\n"
            "   \"body\" : {\n"
            "      \"cm_dev\" : null,\n"
            "      \"free\" : 5,\n"
            "      \"totle\" : 13\n"
            "   },\n"
            "   \"type\" : \"frame_changed\"\n"
            "}\n");
  Json::Value status = NetStatus();
  EXPECT_EQ(status.size(), 10u);
  for (const auto& e : testsupport::kNetStatusAfterReport) {
    SCOPED_TRACE(e.first);
    EXPECT_EQ(status[e.first].asUInt(), e.second);
  }
  Json::Value frame = peer_.Command("get_frame_status");
  EXPECT_EQ(frame["state"], 200);
  EXPECT_EQ(frame["body"], ParseJsonText(R"({"totle": 13, "free": 5})"));
}

TEST_F(SpotcoreNetPush, ControlledDevicesAreBroadcastInAddressOrder) {
  ASSERT_TRUE(StartSpotcore());
  ASSERT_TRUE(peer_.Send("BUS_NET_PUSH", R"({"s_addr": 335653056, "pos": 0, "totle": 9,
      "free": 9, "cm_dev": [{"ip": 300, "tn": 4, "fn": 2}, {"ip": 20, "tn": 1, "fn": 0}]})"));
  std::vector<Json::Value> changed = FrameChanged();
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back()["body"]["cm_dev"],
            ParseJsonText(R"([{"ip": 20, "tn": 1, "fn": 0}, {"ip": 300, "tn": 4, "fn": 2}])"));
}

TEST_F(SpotcoreNetPush, ReportsAboutItselfOrMalformedAreDropped) {
  ASSERT_TRUE(StartSpotcore());
  FrameChanged();
  for (const char* data : testsupport::kDroppedNetReports) {
    SCOPED_TRACE(data);
    ASSERT_TRUE(peer_.Send("BUS_NET_PUSH", data));
    EXPECT_TRUE(FrameChanged().empty());
    EXPECT_EQ(NetStatus()["totle"], 3);  // the three free spaces of its own
  }
  EXPECT_TRUE(WaitAnswering(1000));
}

TEST_F(SpotcoreNetPush, ImplausibleTotalsResetInsteadOfBroadcast) {
  ASSERT_TRUE(StartSpotcore());
  ASSERT_TRUE(peer_.Send("BUS_NET_PUSH", kNetReport));
  FrameChanged();
  ASSERT_TRUE(peer_.Send("BUS_NET_PUSH",
                         R"({"s_addr": 352430272, "pos": 3, "totle": 2000000, "free": 1})"));
  std::string reset;
  ASSERT_TRUE(peer_.WaitMessage("HTTP_REQUEST_MESSAGE_ROOT", 5000, &reset));
  EXPECT_EQ(reset, "{\n   \"type\" : \"ClearAllDestAddr\"\n}\n");
  EXPECT_TRUE(FrameChanged().empty());
  // Both lists were emptied: the next own report is all there is.
  Result(ResultBytes(kFree, kFree, kOccupied));
  std::vector<Json::Value> changed = FrameChanged();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["body"]["totle"], 3);
  EXPECT_EQ(changed[0]["body"]["free"], 2);
}

TEST_F(SpotcoreNetPush, OutsideServiceChangeRepeatsTheBroadcast) {
  ASSERT_TRUE(StartSpotcore());
  FrameChanged();
  ASSERT_TRUE(peer_.Send("HTTP_BROADCAST_MESSAGE_ROOT", "not json"));
  EXPECT_TRUE(FrameChanged().empty());
  ASSERT_TRUE(peer_.Send("HTTP_BROADCAST_MESSAGE_ROOT", "{\"anything\": 1}"));
  std::vector<Json::Value> changed = FrameChanged();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["body"]["totle"], 3);
}

TEST_F(SpotcoreNetPush, PositionAndSerialSettingsPushTheOwnEntry) {
  ASSERT_TRUE(StartSpotcore());
  FrameChanged();
  Json::Value reply = peer_.Command("set_dev_pos", ParseJsonText(R"({"pos": 2})"));
  EXPECT_EQ(reply["state"], 200);
  EXPECT_EQ(FrameChanged().size(), 1u);
  Json::Value status = NetStatus();
  EXPECT_EQ(status["r_totles"], 3);
  EXPECT_EQ(status["n_totles"], 0);
  std::string stored;
  ASSERT_TRUE(Stored("bus_dev_pos_value", 18, &stored));
  EXPECT_EQ(ParseJsonText(stored)["pos"], 2);
  // Results keep the stored position.
  Result(ResultBytes(kOccupied, kFree, kFree));
  EXPECT_EQ(NetStatus()["r_frees"], 2);
  FrameChanged();
  reply = peer_.Command("set_ext_ttyio_cfg", ParseJsonText(R"({"proto": 255})"));
  EXPECT_EQ(reply["state"], 200);
  EXPECT_EQ(FrameChanged().size(), 1u);
}

TEST_F(SpotcoreNetPush, DisplaysShowTheCountsOfOtherCameras) {
  serialtest::LineFarEnd rs485;
  ASSERT_TRUE(rs485.Start(dev_root_ + "/ttyAMA2"));
  ASSERT_TRUE(Store("ext_ttyio_value", 16,
                    R"({"proto":0,"f_ena":0,"f_addr":0,"r_ena":0,"r_addr":0,"l_ena":1,"l_addr":2,
                        "frame1_addr":0,"frame2_addr":0,"frame3_addr":0})"));
  ASSERT_TRUE(StartSpotcore());
  ASSERT_TRUE(peer_.Send("BUS_NET_PUSH", kNetReport));
  NetStatus();
  // The "l" display at address 2 shows the 4 free spaces of 192.168.1.20.
  EXPECT_TRUE(rs485.WaitFor(std::string("\xAA\x02\x17\x01\x34\x89", 6)));
}

}  // namespace
