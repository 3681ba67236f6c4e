// spotcore starting in the order a camera boots: before the broker, or while
// the store is not there yet.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "parking_result.h"
#include "spotcore_fixture.h"

namespace {

using testsupport::WaitFor;

const int kWaitMs = 15000;
const char kModelKey[] = "bus_dev_ctrl_mdl";  // 17 bytes with its NUL

class SpotcoreStartTest : public testsupport::SpotcoreFixture {
 protected:
  bool LogHas(const std::string& text) {
    return WaitFor([&] { return SpotcoreLog().find(text) != std::string::npos; }, kWaitMs);
  }
  // Every listened name works: requests, external control, results.
  void ExpectListening() {
    Json::Value reply = peer_.Command("get_device_frame_status");
    EXPECT_EQ(reply["state"], 200) << reply;
    reply = peer_.Command("check_controled_device", Json::Value(), "BUS_EXT_REQUEST_MESSAGE");
    EXPECT_EQ(reply["state"], 405) << reply;
    KX_Parking_Result_Param rec;
    memset(&rec, 0, sizeof rec);
    rec.spaces[0].enable = 1;
    rec.spaces[0].parkingstatus = 1;
    ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER",
                           std::string(reinterpret_cast<const char*>(&rec), sizeof rec)));
    EXPECT_TRUE(peer_.WaitMessage("BUS_SIMULATOR_TRIGGER", 5000, nullptr));
  }
  // The "model" of a "get_ctr_mdl" reply; -1 without one.
  int ModelReplied() {
    Json::Value reply = peer_.Command("get_ctr_mdl");
    return reply["state"] == 200 && reply["body"]["model"].isInt() ? reply["body"]["model"].asInt()
                                                                   : -1;
  }
  // Whether "set_dev_led" is taken, which only control model 1 allows.
  bool DevLedTaken() {
    Json::Value body;
    body["led"] = 2;
    return peer_.Command("set_dev_led", body)["state"] == 200;
  }
};

TEST_F(SpotcoreStartTest, StartedBeforeTheBrokerWorksOnceItAppears) {
  broker_->Stop();
  ASSERT_TRUE(LaunchSpotcore());
  // Start-up runs to the poll loop without a bus.
  ASSERT_TRUE(LogHas("Start While")) << SpotcoreLog();
  EXPECT_TRUE(spotcore_.Running());
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(WaitAnswering(kWaitMs)) << SpotcoreLog();
  ExpectListening();
}

TEST_F(SpotcoreStartTest, StoreDownAtStartAnswersThenTheStoredSettings) {
  const std::string stored = "{\"model\":1}";
  ASSERT_TRUE(Store(kModelKey, 17, stored));
  store_->Stop();  // written to its append-only file
  ASSERT_TRUE(StartSpotcore()) << SpotcoreLog();
  // Meanwhile every request is answered: a settings read as a store error,
  // never as the default, while the default control model is in force.
  Json::Value reply = peer_.Command("get_ctr_mdl");
  EXPECT_EQ(reply["state"], 404) << reply;
  EXPECT_EQ(reply["error_msg"], "set error") << reply;
  EXPECT_FALSE(DevLedTaken());
  ExpectListening();

  ASSERT_TRUE(store_->Start());
  // The stored document is read again, and was not replaced by the default.
  EXPECT_TRUE(WaitFor([&] { return ModelReplied() == 1; }, kWaitMs));
  std::string text;
  ASSERT_TRUE(Stored(kModelKey, 17, &text));
  EXPECT_EQ(text, stored);
}

TEST_F(SpotcoreStartTest, StoredSettingsAreInForceOnceTheStoreIsBack) {
  ASSERT_TRUE(Store(kModelKey, 17, "{\"model\":1}"));
  store_->Stop();
  ASSERT_TRUE(StartSpotcore()) << SpotcoreLog();
  ASSERT_TRUE(store_->Start());
  EXPECT_TRUE(WaitFor([&] { return DevLedTaken(); }, kWaitMs)) << SpotcoreLog();
}

// The initial state comes from the stored parking area once the store is
// back, unless a parking result has set the state meanwhile.
TEST_F(SpotcoreStartTest, StateOnceTheStoreIsBackKeepsAResultsState) {
  const char kAreaKey[] = "AVS_ALG_AREA_PARK";  // 17 bytes, no NUL
  const std::string area =
      "{\"parkingareacfg\":{\"parkingframe\":[{\"parkingframeenable\":1},"
      "{\"parkingframeenable\":1},{\"parkingframeenable\":0}]}}";
  for (bool result_meanwhile : {false, true}) {
    SCOPED_TRACE(result_meanwhile ? "a result meanwhile" : "no result");
    // The store runs here: started by the fixture, or again below.
    ASSERT_TRUE(Store(kModelKey, 17, "{\"model\":1}"));
    ASSERT_TRUE(Store(kAreaKey, 17, area));
    store_->Stop();
    ASSERT_TRUE(StartSpotcore()) << SpotcoreLog();
    // Without the area the device counts the three spaces it may have, free.
    Json::Value status = peer_.Command("get_device_frame_status");
    EXPECT_EQ(status["body"]["frame_status"], 0) << status;
    EXPECT_EQ(peer_.Command("get_frame_status")["body"]["totle"], 3);
    if (result_meanwhile) {
      KX_Parking_Result_Param rec;
      memset(&rec, 0, sizeof rec);
      rec.spaces[0].enable = 1;
      rec.spaces[0].parkingstatus = 1;
      ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER",
                             std::string(reinterpret_cast<const char*>(&rec), sizeof rec)));
      ASSERT_TRUE(WaitFor(
          [&] { return peer_.Command("get_device_frame_status")["body"]["frame_status"] == 1; },
          kWaitMs));
    }
    ASSERT_TRUE(store_->Start());
    // The stored control model tells that the settings were loaded again.
    ASSERT_TRUE(WaitFor([&] { return DevLedTaken(); }, kWaitMs)) << SpotcoreLog();
    status = peer_.Command("get_device_frame_status");
    EXPECT_EQ(status["body"]["frame_status"], result_meanwhile ? 1 : 0) << status;
    EXPECT_EQ(peer_.Command("get_frame_status")["body"]["totle"], result_meanwhile ? 1 : 2);
    KillSpotcore();
  }
}

}  // namespace
