// The road of a parking result through the whole camera: a scenario car is
// painted into a frame, recognised by platescan, published by the video
// service, processed by spotcore (LED, RS-485 guidance screen) and shown by
// webportal and to an SDK program.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base64.h"
#include "camera_stack.h"
#include "parking_result.h"

namespace camtest {
namespace {

// LED data-register patterns of the default colours: free is colour 1,
// occupied colour 0, alarm colour 3.
constexpr uint32_t kLedFree = 0x08;
constexpr uint32_t kLedOccupied = 0x04;
constexpr uint32_t kLedAlarm = 0xFF;

const char kNoPlate[] = "_无_";

std::string Utf8License(const Json::Value& entry) {
  const std::string b64 = entry["license"].asString();
  std::string out;
  kxbase::Base64::DecodeFromArray(b64.data(), b64.size(), kxbase::Base64::kStrict, &out, nullptr);
  return out;
}

// The first poll reply after `seen` that carries a newer result.
Json::Value NextPollResult(CameraStack* cam, int* seen) {
  Json::Value reply;
  testsupport::WaitFor(
      [&] {
        reply = cam->Poll(*seen);
        return reply["state"] == 200;
      },
      10000);
  *seen = reply["plate_index"].asInt();
  return reply;
}

// Guidance-screen lines of space `name` printed after `from` bytes of its log.
std::vector<std::string> ScreenLines(const std::string& log, size_t from, const std::string& name) {
  std::vector<std::string> lines;
  size_t pos = from;
  for (size_t eol; (eol = log.find('\n', pos)) != std::string::npos; pos = eol + 1) {
    const std::string line = log.substr(pos, eol - pos);
    if (line.compare(0, 6, "frame ") == 0 &&
        line.find(" name=" + name + " ") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

class CameraRoadTest : public ::testing::Test {
 protected:
  void TearDown() override { cam_.keep_dir = HasFailure(); }
  CameraStack cam_;
};

TEST_F(CameraRoadTest, EveryCarReachesLedScreenWebAndSdk) {
  ASSERT_TRUE(
      cam_.Start("0 arrive 1 京A12345\n"
                 "1 arrive 2 AB1234\n"
                 "2 arrive 3 沪C2Q801\n"
                 "3 straddle 2\n"
                 "4 straighten 2\n"
                 "5 leave 1\n"));
  struct Case {
    int space;           // 0-2: the space that changes
    const char* plate;   // UTF-8 plate the web page and SDK show for it
    int status;          // its parkingstatus
    int on_line;         // its occupysplitline
    uint32_t led;        // LED register afterwards
    const char* screen;  // in the guidance-screen frame of that space
  };
  const Case cases[] = {
      {0, "京A12345", 1, 0, kLedFree, "plate=京A12345 framestatus=1 freenum=2 framenum=3"},
      {1, "AB1234", 1, 0, kLedFree, "plate=AB1234 framestatus=1 freenum=1 framenum=3"},
      {2, "沪C2Q801", 1, 0, kLedOccupied, "plate=沪C2Q801 framestatus=1 freenum=0 framenum=3"},
      {1, "AB1234", 1, 1, kLedAlarm, "plate=AB1234 framestatus=1 freenum=0 framenum=3"},
      {1, "AB1234", 1, 0, kLedOccupied, "plate=AB1234 framestatus=1 freenum=0 framenum=3"},
      // The car that left: the page and the SDK get its plate from spotcore.
      {0, "京A12345", 0, 0, kLedFree, "framestatus=0 freenum=1 framenum=3"},
  };
  int seen = 1;  // the web server numbers its first result 2
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const size_t screen_from = cam_.Log("guidescreen").size();
    std::string published;
    ASSERT_TRUE(cam_.Step(&published));
    EXPECT_NE(published.find("space " + std::to_string(c.space + 1)), std::string::npos)
        << published;

    EXPECT_TRUE(testsupport::WaitFor([&] { return cam_.LedRegister() == c.led; }, 10000))
        << std::hex << cam_.LedRegister();

    const std::string name = "A0" + std::to_string(c.space + 1);
    std::vector<std::string> screen;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return !(screen = ScreenLines(cam_.Log("guidescreen"), screen_from, name)).empty(); },
        10000));
    if (!screen.empty()) {
      EXPECT_NE(screen.back().find(c.screen), std::string::npos) << screen.back();
    }

    const Json::Value poll = NextPollResult(&cam_, &seen);
    const Json::Value& entry = poll["parkingresult"]["plateresult"][c.space];
    EXPECT_EQ(Utf8License(entry), c.plate) << poll.toStyledString();
    EXPECT_EQ(entry["parkingstatus"].asInt(), c.status);
    EXPECT_EQ(entry["occupysplitline"].asInt(), c.on_line);
    EXPECT_EQ(entry["parkingframename"].asString(), name);
    const std::string image = poll["parkingresult"]["imagePath"].asString();
    EXPECT_EQ(image.compare(0, 11, "/snap/full_"), 0) << image;
    // The picture the page shows is there, as a JPEG.
    EXPECT_EQ(testsupport::ReadFile(cam_.web.root + image).compare(0, 3, "\xFF\xD8\xFF"), 0);

    const std::string sdk = cam_.NextSdkResult(10000);
    ASSERT_EQ(sdk.size(), sizeof(PGS_Parking_Result_Param));
    PGS_Parking_Result_Param rec;
    memcpy(&rec, sdk.data(), sizeof rec);
    const PGS_Parking_Result& s = rec.spaces[c.space];
    EXPECT_EQ(std::string(s.license, strnlen(s.license, sizeof s.license)), Gb(c.plate));
    EXPECT_EQ(s.parkingstatus, c.status);
    EXPECT_EQ(s.ischange, 1);
    EXPECT_EQ(s.triggertype, 0);
    EXPECT_EQ(rec.count, 3);
  }
}

// With platescan gone, a car still shows as parked, but no plate is made up:
// the page shows the no-plate text, and the watchdog reports the silent key.
TEST_F(CameraRoadTest, StoppedRecognitionShowsNoFalsePlate) {
  ASSERT_TRUE(cam_.Start("0 arrive 1 京A12345\n1 leave 1\n"));
  cam_.StopPlatescan();
  std::string published;
  ASSERT_TRUE(cam_.Step(&published));
  EXPECT_NE(published.find("plate \"\""), std::string::npos) << published;
  int seen = 1;  // the web server numbers its first result 2
  const Json::Value poll = NextPollResult(&cam_, &seen);
  const Json::Value& entry = poll["parkingresult"]["plateresult"][0];
  EXPECT_EQ(entry["parkingstatus"].asInt(), 1);
  EXPECT_EQ(Utf8License(entry), kNoPlate) << poll.toStyledString();
  const std::string sdk = cam_.NextSdkResult(10000);
  ASSERT_EQ(sdk.size(), sizeof(PGS_Parking_Result_Param));
  EXPECT_EQ(sdk.substr(68, 4), Gb(kNoPlate));
  EXPECT_NE(cam_.Log("videosvc").find("no plate read"), std::string::npos);
  // platescan feeds key "alg" with a 20 s limit.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return cam_.Log("watchdog").find("key \"alg\" not fed") != std::string::npos; }, 60000))
      << cam_.Log("watchdog");
}

}  // namespace
}  // namespace camtest
