// libbaylink as a user program sees it (the C probe), against the real
// broker, store and spotcore, with the test holding the far end of the RS-485
// line.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>

#include "beacon_far_end.h"
#include "line_far_end.h"
#include "parking_result.h"
#include "probe_process.h"
#include "sdk_test_util.h"
#include "spotcore_fixture.h"

namespace {

using sdktest::Hex;
using sdktest::ParseJson;

const int kWaitMs = 10000;

class SdkSpotcoreTest : public testsupport::SpotcoreFixture {
 protected:
  void SetUp() override {
    SpotcoreFixture::SetUp();
    ASSERT_TRUE(rs485_.Start(dev_root_ + "/ttyAMA2"));
    ASSERT_TRUE(beacon_.Start(dev_root_ + "/ttyAMA1"));
    ASSERT_TRUE(StartSpotcore());
    probe_ = std::make_unique<testsupport::ProbeProcess>();
    ASSERT_TRUE(probe_->Start(sdktest::ProbePath(), dir_ + "/probe.log"));
    ASSERT_EQ(probe_->Command("init"), "rc 0");
  }
  void TearDown() override {
    probe_.reset();
    std::string dir = dir_;
    SpotcoreFixture::TearDown();
    if (!HasFailure()) std::filesystem::remove_all(dir);  // kept for inspection otherwise
  }
  Json::Value StoredJson(const char* key, int len) {
    std::string text;
    return Stored(key, len, &text) ? ParseJson(text) : Json::Value();
  }

  serialtest::LineFarEnd rs485_;
  serialtest::BeaconFarEnd beacon_;
  std::unique_ptr<testsupport::ProbeProcess> probe_;
};

TEST_F(SdkSpotcoreTest, ControlModelRoundTripsThroughTheStore) {
  EXPECT_EQ(probe_->Command("getctrl"), "rc 0 0");  // the default document
  EXPECT_EQ(probe_->Command("setled 1"), "rc -1");  // refused in model 0
  EXPECT_EQ(probe_->Command("setctrl 1"), "rc 0");
  EXPECT_EQ(StoredJson("bus_dev_ctrl_mdl", 17)["model"], 1);
  EXPECT_EQ(probe_->Command("getctrl"), "rc 0 1");
  EXPECT_EQ(probe_->Command("setled 1"), "rc 0");
  EXPECT_EQ(LedRegister(), 0x08u);  // colour code 1
  EXPECT_EQ(probe_->Command("setctrl 0"), "rc 0");
  EXPECT_EQ(probe_->Command("getctrl"), "rc 0 0");
  EXPECT_EQ(StoredJson("bus_dev_ctrl_mdl", 17)["model"], 0);
}

TEST_F(SdkSpotcoreTest, Rs485SettingsRoundTripThroughTheStore) {
  EXPECT_EQ(probe_->Command("getrs485"), "rc 0 9600 0 8 1");  // the default document
  EXPECT_EQ(probe_->Command("setrs485 19200 1 7 2"), "rc 0");
  Json::Value stored = StoredJson("device_ttyio_value", 19);
  EXPECT_EQ(stored["ttyionum"], 2);
  EXPECT_EQ(stored["baudrate"], 19200);
  EXPECT_EQ(stored["stopbit"], 2);
  EXPECT_EQ(probe_->Command("getrs485"), "rc 0 19200 1 7 2");
}

TEST_F(SdkSpotcoreTest, ForwardedResultsReachTheCallbackConverted) {
  KX_Parking_Result_Param r{};
  for (int i = 0; i < 3; ++i) {
    KX_ParkingResult& s = r.spaces[i];
    s.enable = i < 2;
    s.ischange = 1;
    s.parkingstatus = i == 0;
    s.confidence = 80 + i;
    strcpy(s.license, i == 0 ? "\xbe\xa9"
                               "A12345"
                             : "_\xce\xde_");
    snprintf(s.parkingframename, sizeof s.parkingframename, "A%d", i + 1);
    snprintf(s.imageSmallPath, sizeof s.imageSmallPath, "/tmp/s%d.jpg", i);
  }
  strcpy(r.imagePath, "/tmp/full.jpg");
  ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER",
                         std::string(reinterpret_cast<const char*>(&r), sizeof r)));
  std::string forwarded;  // what spotcore sent to every listener
  ASSERT_TRUE(peer_.WaitMessage("BUS_SIMULATOR_TRIGGER", kWaitMs, &forwarded));
  ASSERT_EQ(forwarded.size(), sizeof(KX_Parking_Result_Param));
  // What the user must receive, field by field from what the camera sent:
  // the copied fields, zero elsewhere, three entries counted. The disabled
  // third space comes with spotcore's cached plate part (the no-plate text,
  // confidence 0) instead of the one sent.
  PGS_Parking_Result_Param expected;
  memset(&expected, 0, sizeof expected);
  for (int i = 0; i < 3; ++i) {
    PGS_Parking_Result& s = expected.spaces[i];
    s.enable = i < 2;
    s.ischange = 1;
    s.parkingstatus = i == 0;
    s.confidence = i < 2 ? 80 + i : 0;
    snprintf(s.parkingframename, sizeof s.parkingframename, "A%d", i + 1);
    snprintf(s.imageSmallPath, sizeof s.imageSmallPath, "/tmp/s%d.jpg", i);
  }
  strcpy(expected.spaces[0].license,
         "\xbe\xa9"
         "A12345");
  strcpy(expected.spaces[1].license, "_\xce\xde_");
  strcpy(expected.spaces[2].license, "_\xce\xde_");
  expected.count = 3;
  strcpy(expected.imagePath, "/tmp/full.jpg");
  std::string line = probe_->WaitLine("result ", kWaitMs);
  EXPECT_EQ(line.substr(7),
            Hex(std::string(reinterpret_cast<const char*>(&expected), sizeof expected)));
  // spotcore forwards the texts as received.
  KX_Parking_Result_Param bus;
  memcpy(&bus, forwarded.data(), sizeof bus);
  EXPECT_STREQ(bus.spaces[0].license,
               "\xbe\xa9"
               "A12345");
  EXPECT_STREQ(bus.imagePath, "/tmp/full.jpg");
}

TEST_F(SdkSpotcoreTest, SerialBytesTravelBothWays) {
  const std::string towards_camera = "\x02hello\x03\xff";
  ASSERT_TRUE(rs485_.Write(towards_camera));
  std::string got;
  while (got.size() < towards_camera.size()) {
    std::string line = probe_->WaitLine("serial ", kWaitMs);
    ASSERT_FALSE(line.empty()) << "received so far: " << Hex(got);
    got += sdktest::Unhex(line.substr(line.find(' ', 7) + 1));
  }
  EXPECT_EQ(got, towards_camera);
  EXPECT_EQ(probe_->Command("halt 1"), "rc 0");  // stops result frames only
  EXPECT_EQ(probe_->Command("write 55aa00ff"), "rc 0");
  EXPECT_TRUE(rs485_.WaitFor(std::string("\x55\xaa\x00\xff", 4)));
}

}  // namespace
