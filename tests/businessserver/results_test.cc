// spotcore's result processing against the real broker and store: the state
// derived from results, its broadcasts and LED colour, and the forwarded record.
#include <string.h>

#include "result_record.h"
#include "setting_keys.h"
#include "spotcore_fixture.h"

namespace {

using testsupport::OfType;
using testsupport::Plate;
using testsupport::RecordOf;
using testsupport::ResultBytes;
using testsupport::SpaceFields;
using testsupport::TakeBroadcasts;
namespace keys = businessserver::keys;

const std::string kNoPlate("\x5F\xCE\xDE\x5F", 4);
const SpaceFields kFree{1, 0};
const SpaceFields kOccupied{1, 1};
const SpaceFields kDisabled{0, 0};

class ResultsTest : public testsupport::SpotcoreFixture {
 protected:
  // Publishes a triggered result and returns the record spotcore forwards.
  std::string Trigger(const std::string& bytes) {
    EXPECT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER", bytes));
    std::string forwarded;
    EXPECT_TRUE(peer_.WaitMessage("BUS_SIMULATOR_TRIGGER", 10000, &forwarded));
    return forwarded;
  }
  // The reply body of "get_device_frame_status"; everything spotcore sent
  // before it has then reached the peer.
  Json::Value FrameStatus() { return peer_.Command("get_device_frame_status")["body"]; }
  std::string Latest() {
    return peer_
        .Request("BUS_REQUEST_MESSAGE",
                 testsupport::RequestText("get_latest_ivsresult", Json::Value()))
        .data;
  }
};

TEST_F(ResultsTest, DerivedStateDrivesTheLedAndIsBroadcastOncePerChange) {
  ASSERT_TRUE(StartSpotcore());
  ASSERT_EQ(LedRegister(), 0x08u);  // three free spaces: free colour 1
  TakeBroadcasts(&peer_);
  struct Step {
    const char* what;
    std::string result;
    int state, color;
    uint32_t led;
    bool changes;
  };
  const Step steps[] = {
      {"every space occupied", ResultBytes(kOccupied, kOccupied, kOccupied), 1, 0, 0x04, true},
      {"occupied again", ResultBytes(kOccupied, kOccupied, kOccupied), 1, 0, 0x04, false},
      {"vehicle on the split line of space 2", ResultBytes(kFree, {1, 0, 1}, kFree), 3, 3, 0xFF,
       true},
      {"one enabled space free", ResultBytes(kOccupied, kOccupied, kFree), 0, 1, 0x08, true},
      {"free again", ResultBytes(kFree, kOccupied, kFree), 0, 1, 0x08, false},
      {"no space enabled", ResultBytes(kDisabled, kDisabled, kDisabled), 1, 0, 0x04, true},
      {"split line of a disabled space", ResultBytes(kFree, kFree, {0, 0, 1}), 3, 3, 0xFF, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Trigger(s.result);
    const std::vector<Json::Value> sent = TakeBroadcasts(&peer_);
    const std::vector<Json::Value> status = OfType(sent, "framestatus_changed");
    const std::vector<Json::Value> color = OfType(sent, "ledcolor_changed");
    EXPECT_EQ(LedRegister(), s.led);
    const Json::Value now = FrameStatus();
    EXPECT_EQ(now["frame_status"].asInt(), s.state);
    EXPECT_EQ(now["led_color"].asInt(), s.color);
    ASSERT_EQ(status.size(), s.changes ? 1u : 0u);
    ASSERT_EQ(color.size(), s.changes ? 1u : 0u);
    if (s.changes) {
      EXPECT_EQ(status[0]["body"]["frame_status"].asInt(), s.state);
      EXPECT_EQ(color[0]["body"]["led_color"].asInt(), s.color);
    }
  }
}

TEST_F(ResultsTest, ForwardedRecordCarriesThePlateOfTheVehicleThatLeft) {
  ASSERT_TRUE(StartSpotcore());
  SpaceFields parked{1, 1, 0, 1, 2, "A12345", "small-1.jpg"};
  SpaceFields unused{0, 0, 0, 0, 2, "Z999"};
  const KX_Parking_Result_Param first =
      RecordOf(Trigger(ResultBytes(parked, kFree, unused, "full-1.jpg")));
  EXPECT_EQ(Plate(first, 0), "A12345");
  EXPECT_EQ(Plate(first, 2), kNoPlate);  // a disabled space has no plate
  EXPECT_STREQ(first.imagePath, "full-1.jpg");
  EXPECT_STREQ(first.spaces[0].imageSmallPath, "small-1.jpg");
  EXPECT_STREQ(first.spaces[1].parkingframename, "space-2");

  SpaceFields left{1, 0, 0, 1, 2, "_", "small-2.jpg"};  // space 1 has just become free
  const std::string forwarded = Trigger(ResultBytes(left, kFree, unused, "full-2.jpg"));
  const KX_Parking_Result_Param second = RecordOf(forwarded);
  EXPECT_EQ(Plate(second, 0), "A12345");
  EXPECT_EQ(second.spaces[0].parkingstatus, 0);
  EXPECT_EQ(second.spaces[0].ischange, 1);
  EXPECT_STREQ(second.spaces[0].imageSmallPath, "small-2.jpg");
  EXPECT_STREQ(second.imagePath, "full-2.jpg");
  EXPECT_EQ(Latest(), forwarded);  // the raw 968 bytes of what was forwarded
}

// A camera that watches one space: every periodic result carries the two
// disabled spaces with the no-plate text, which always equal the forwarded
// record. Only a result in which nothing changed is dropped.
TEST_F(ResultsTest, PeriodicResultIsDroppedOnlyWhenEverySpaceRepeats) {
  ASSERT_TRUE(StartSpotcore());
  const SpaceFields off{0, 0, 0, 0, 1, kNoPlate};
  const SpaceFields parked{1, 1, 0, 0, 1, "B777"};
  const SpaceFields left{1, 0, 0, 0, 1, "_"};
  const std::string result = ResultBytes(parked, off, off, "parked");
  EXPECT_EQ(Plate(RecordOf(Trigger(result)), 0), "B777");
  ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER", result));  // a repeat: dropped
  // Anything forwarded now comes after the repeat.
  const KX_Parking_Result_Param freed = RecordOf(Trigger(ResultBytes(left, off, off, "left")));
  EXPECT_STREQ(freed.imagePath, "left");
  EXPECT_EQ(freed.spaces[0].parkingstatus, 0);
  EXPECT_EQ(Plate(freed, 1), kNoPlate);
  // A non-periodic trigger of the unchanged spaces is forwarded too.
  const SpaceFields left_manual{1, 0, 0, 0, 2, "_"};
  EXPECT_STREQ(RecordOf(Trigger(ResultBytes(left_manual, off, off, "manual"))).imagePath, "manual");
}

TEST_F(ResultsTest, ParkRectChangeDrivesTheLedButIsNotForwarded) {
  ASSERT_TRUE(StartSpotcore());
  const std::string initial = Latest();
  TakeBroadcasts(&peer_);
  ASSERT_TRUE(peer_.Send("AVS_PARK_RECT_CHANGE",
                         ResultBytes(kFree, {1, 1, 1, 1, 2, "C1"}, kFree, "rect-change")));
  const Json::Value now = FrameStatus();
  EXPECT_EQ(now["frame_status"].asInt(), 3);
  EXPECT_EQ(now["led_color"].asInt(), 3);
  EXPECT_EQ(LedRegister(), 0xFFu);
  const std::vector<Json::Value> sent = TakeBroadcasts(&peer_);
  EXPECT_EQ(OfType(sent, "framestatus_changed").size(), 1u);
  EXPECT_EQ(OfType(sent, "ledcolor_changed").size(), 1u);
  EXPECT_EQ(Latest(), initial);
  EXPECT_STREQ(RecordOf(Trigger(ResultBytes(kFree, kFree, kFree, "marker"))).imagePath, "marker");
}

TEST_F(ResultsTest, RecordOfTheWrongSizeChangesNothing) {
  ASSERT_TRUE(StartSpotcore());
  const std::string initial = Latest();
  TakeBroadcasts(&peer_);
  const std::string alarm = ResultBytes({1, 1, 1, 1, 2}, kOccupied, kOccupied, "alarm");
  for (const std::string& data : {alarm + "x", alarm.substr(0, 967)}) {
    SCOPED_TRACE(data.size());
    ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER", data));
    const Json::Value now = FrameStatus();
    EXPECT_EQ(now["frame_status"].asInt(), 0);
    EXPECT_EQ(now["led_color"].asInt(), 1);
    EXPECT_EQ(LedRegister(), 0x08u);
    peer_.Poll(1);
    EXPECT_TRUE(peer_.Received().empty());  // no broadcast, nothing forwarded
    EXPECT_EQ(Latest(), initial);
    const std::string log = SpotcoreLog();
    EXPECT_NE(log.find("dmp->data_size != " + std::to_string(data.size())), std::string::npos);
  }
  EXPECT_NE(SpotcoreLog().find("sizeof(KX_Parking_Result_Param) != 968"), std::string::npos);
}

// A colour document of the wrong kinds is refused by "set_parking_color_cfg";
// one written to the store by other means still leaves results working.
TEST_F(ResultsTest, ColourOfTheWrongKindKeepsTheColourAndResultsGoOn) {
  ASSERT_TRUE(StartSpotcore());
  Json::Value colours = peer_.Command("get_parking_color_cfg")["body"];
  colours["parkingledcolorcfg"]["parkingoccupyledcolor"] = "red";
  EXPECT_EQ(peer_.Command("set_parking_color_cfg", colours)["state"].asInt(), 404);
  KillSpotcore();
  // The free colour is still readable, so the start-up applies it without fault.
  ASSERT_TRUE(Store(keys::kLedColor.name, keys::kLedColor.len, colours.toStyledString()));
  ASSERT_TRUE(StartSpotcore());
  TakeBroadcasts(&peer_);
  const KX_Parking_Result_Param fwd =
      RecordOf(Trigger(ResultBytes({1, 1, 0, 1, 2, "D4"}, kOccupied, kOccupied)));
  EXPECT_EQ(Plate(fwd, 0), "D4");
  const std::vector<Json::Value> sent = TakeBroadcasts(&peer_);
  EXPECT_EQ(OfType(sent, "framestatus_changed").size(), 1u);
  EXPECT_TRUE(OfType(sent, "ledcolor_changed").empty());
  const Json::Value now = FrameStatus();
  EXPECT_EQ(now["frame_status"].asInt(), 1);
  EXPECT_EQ(now["led_color"].asInt(), 1);
  EXPECT_EQ(LedRegister(), 0x08u);

  // Start-up with that document and no free space: the LED stays as GPIO_Init left it.
  KillSpotcore();
  ASSERT_TRUE(Store(keys::kAlgAreaPark.name, keys::kAlgAreaPark.len,
                    R"({"parkingareacfg": {"parkingframe": []}})"));
  ASSERT_TRUE(StartSpotcore());
  EXPECT_EQ(FrameStatus()["frame_status"].asInt(), 1);
  EXPECT_EQ(LedRegister(), 0x00u);
}

TEST_F(ResultsTest, StartUpColourFollowsTheParkingAreaSettings) {
  struct Case {
    const char* what;
    const char* area;  // "AVS_ALG_AREA_PARK", null: absent
    const char* info;  // "sys_device_info_value", null: absent
    int state;
    uint32_t led;
  };
  const Case cases[] = {
      {"one of two frames enabled",
       R"({"parkingareacfg": {"parkingframe": [{"parkingframeenable": 0},
                                                {"parkingframeenable": 1}]}})",
       nullptr, 0, 0x08},
      {"no frame", R"({"parkingareacfg": {"parkingframe": []}})", nullptr, 1, 0x04},
      {"no area, no parking space in the device", nullptr, R"({"parking_num": 0})", 1, 0x04},
      {"no area, seven spaces count as three", nullptr, R"({"parking_num": 7})", 0, 0x08},
      {"area of the wrong kinds falls back to the device", R"({"parkingareacfg": 5})",
       R"({"parking_num": 0})", 1, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KillSpotcore();
    ASSERT_TRUE(kvdb_.DeleteKey(keys::kAlgAreaPark.name, keys::kAlgAreaPark.len));
    ASSERT_TRUE(kvdb_.DeleteKey(keys::kDeviceInfo.name, keys::kDeviceInfo.len));
    if (c.area) {
      ASSERT_TRUE(Store(keys::kAlgAreaPark.name, keys::kAlgAreaPark.len, c.area));
    }
    if (c.info) {
      ASSERT_TRUE(Store(keys::kDeviceInfo.name, keys::kDeviceInfo.len, c.info));
    }
    ASSERT_TRUE(StartSpotcore());
    EXPECT_EQ(FrameStatus()["frame_status"].asInt(), c.state);
    EXPECT_EQ(LedRegister(), c.led);
  }
}

}  // namespace
