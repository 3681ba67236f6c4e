// The video service's bus requests against the real broker and store: its
// settings are kept whole and persist, and they change what it publishes.
// No platescan runs here: results carry the no-plate text.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "bus_peer.h"
#include "parking_result.h"
#include "probe_process.h"
#include "services.h"

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  reader.parse(text, v);
  return v;
}

class VideosvcBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("videosvc-bus");
    broker_ = std::make_unique<testsupport::Broker>(dir_ + "/bus");
    store_ = std::make_unique<testsupport::Store>(dir_ + "/store");
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(store_->Start());
    ASSERT_EQ(mkdir((dir_ + "/dev").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/web").c_str(), 0755), 0);
    const int fd = open((dir_ + "/dev/mem").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0x84400000), 0);
    close(fd);
    ASSERT_TRUE(bus_.Join({"AVS_SIMULATOR_TRIGGER", "AVS_PARK_RECT_CHANGE"}));
  }
  void TearDown() override {
    video_.reset();
    bus_.Leave();
  }

  // Starts the video service with `scenario`, one step per "step" line.
  void StartVideo(const std::string& scenario) {
    video_.reset();
    std::ofstream(dir_ + "/scenario.txt") << scenario;
    const std::string script = dir_ + "/videosvc.sh";
    std::ofstream(script) << "#!/bin/sh\nCAMERA_DEVICE_ROOT='" << dir_ << "/dev' exec '"
                          << testsupport::BinaryPath("sim/videosvc/videosvc") << "' --scenario '"
                          << dir_ << "/scenario.txt' --stdin-steps --period 0 "
                          << "--wait-recognition 0 --web-root '" << dir_ << "/web'\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    video_ = std::make_unique<testsupport::ProbeProcess>();
    ASSERT_TRUE(video_->Start(script, dir_ + "/videosvc.log"));
    ASSERT_FALSE(video_->WaitLine("scenario started", 20000).empty());
  }

  Json::Value Request(const std::string& name, const std::string& body) {
    const auto reply = bus_.Request(name, body, 3000);
    return reply.ok ? Parse(reply.data) : Json::Value();
  }

  // The next result published on `name`.
  bool NextRecord(const std::string& name, KX_Parking_Result_Param* rec) {
    const auto m = bus_.Take(name, 10000);
    if (!m || m->data.size() != sizeof *rec) return false;
    memcpy(rec, m->data.data(), sizeof *rec);
    return true;
  }

  std::string dir_;
  std::unique_ptr<testsupport::Broker> broker_;
  std::unique_ptr<testsupport::Store> store_;
  std::unique_ptr<testsupport::ProbeProcess> video_;
  testsupport::BusPeer bus_;
};

const char kArea[] =
    "{\"parkingareacfg\":{\"parkingframe\":["
    "{\"parkingframeenable\":1,\"parkingframename\":\"P1\",\"left\":80,\"top\":420,"
    "\"right\":660,\"bottom\":1000},"
    "{\"parkingframeenable\":1,\"parkingframename\":\"P2\",\"left\":680,\"top\":420,"
    "\"right\":1240,\"bottom\":1000},"
    "{\"parkingframeenable\":0,\"parkingframename\":\"P3\",\"left\":1260,\"top\":420,"
    "\"right\":1840,\"bottom\":1000}]}}";

TEST_F(VideosvcBusTest, SettingsAreTakenWholeAndPersist) {
  StartVideo("0 arrive 1 AB1234\n");
  struct Case {
    const char* name;
    const char* body;
    int state;
  };
  const Case cases[] = {
      {"AVS_SET_PARKING_AREA_CFG", kArea, 200},
      {"AVS_SET_PARKING_AREA_CFG", "{\"parkingareacfg\":{\"parkingframe\":[]}}", 404},
      {"AVS_SET_PARKING_AREA_CFG", "not json", 404},
      {"AVS_SET_SPLIT_LINE_CFG",
       "{\"splitlinecfg\":{\"enable\":1,\"line\":[{\"x1\":700,\"y1\":400,\"x2\":700,\"y2\":1040},"
       "{\"x1\":1250,\"y1\":400,\"x2\":1250,\"y2\":1040}]}}",
       200},
      {"AVS_SET_SPLIT_LINE_CFG",
       "{\"splitlinecfg\":{\"enable\":1,\"line\":[{\"x1\":-5,\"y1\":0,\"x2\":0,\"y2\":0}]}}", 404},
      {"AVS_SET_OSD_CFG",
       "{\"type\":\"set\",\"body\":{\"osdcfg\":{\"timeenable\":0,\"textenable\":1,"
       "\"text\":\"Level 3\",\"x\":20,\"y\":30}}}",
       200},
      {"AVS_SET_OSD_CFG", "{\"osdcfg\":{\"timeenable\":\"yes\"}}", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.body);
    const Json::Value reply = Request(c.name, c.body);
    EXPECT_EQ(reply["state"].asInt(), c.state);
    EXPECT_EQ(reply["error_msg"].asString(), c.state == 200 ? "All done" : "set error");
    EXPECT_EQ(reply["type"].asString(), c.name);
  }
  // A restart reads back what was accepted, not what was refused.
  StartVideo("0 arrive 1 AB1234\n");
  const Json::Value area = Request("AVS_GET_PARKING_AREA_CFG", "");
  EXPECT_EQ(area["body"], Parse(kArea));
  const Json::Value lines = Request("AVS_GET_SPLIT_LINE_CFG", "{}");
  EXPECT_EQ(lines["body"]["splitlinecfg"]["line"][0]["x1"].asInt(), 700);
  const Json::Value osd = Request("AVS_GET_OSD_CFG", "");
  EXPECT_EQ(osd["body"]["osdcfg"]["text"].asString(), "Level 3");
  EXPECT_EQ(osd["body"]["osdcfg"]["timeenable"].asInt(), 0);
}

TEST_F(VideosvcBusTest, DisabledSpaceIsNotReported) {
  StartVideo("0 arrive 3 CAR3\n1 arrive 1 CAR1\n");
  ASSERT_EQ(Request("AVS_SET_PARKING_AREA_CFG", kArea)["state"].asInt(), 200);
  KX_Parking_Result_Param rec;
  ASSERT_TRUE(NextRecord("AVS_PARK_RECT_CHANGE", &rec));
  EXPECT_EQ(rec.spaces[2].enable, 0);
  EXPECT_STREQ(rec.spaces[0].parkingframename, "P1");
  ASSERT_TRUE(video_->Send("step"));  // a car in the space nobody watches
  ASSERT_TRUE(video_->Send("step"));
  ASSERT_TRUE(NextRecord("AVS_SIMULATOR_TRIGGER", &rec));
  // The first result is space 1's: space 3's car produced none.
  EXPECT_EQ(rec.spaces[0].ischange, 1);
  EXPECT_EQ(rec.spaces[0].parkingstatus, 1);
  EXPECT_STREQ(rec.spaces[0].license, "_\xCE\xDE_");  // no recogniser, no plate
  EXPECT_EQ(rec.spaces[2].enable, 0);
  EXPECT_EQ(rec.spaces[2].parkingstatus, 0);
  EXPECT_EQ(rec.spaces[2].ischange, 0);
}

TEST_F(VideosvcBusTest, MovedSplitLineChangesTheAlarm) {
  StartVideo("0 arrive 1 CAR1\n1 straddle 1\n");
  KX_Parking_Result_Param rec;
  ASSERT_TRUE(video_->Send("step"));
  ASSERT_TRUE(NextRecord("AVS_SIMULATOR_TRIGGER", &rec));
  EXPECT_EQ(rec.spaces[0].occupysplitline, 0);
  ASSERT_TRUE(video_->Send("step"));
  ASSERT_TRUE(NextRecord("AVS_SIMULATOR_TRIGGER", &rec));
  EXPECT_EQ(rec.spaces[0].occupysplitline, 1);
  // The line moves past the car's reach: the alarm ends without a step.
  ASSERT_EQ(Request("AVS_SET_SPLIT_LINE_CFG",
                    "{\"splitlinecfg\":{\"enable\":1,\"line\":["
                    "{\"x1\":800,\"y1\":400,\"x2\":800,\"y2\":1040},"
                    "{\"x1\":1250,\"y1\":400,\"x2\":1250,\"y2\":1040}]}}")["state"]
                .asInt(),
            200);
  ASSERT_TRUE(NextRecord("AVS_SIMULATOR_TRIGGER", &rec));
  EXPECT_EQ(rec.spaces[0].occupysplitline, 0);
  EXPECT_EQ(rec.spaces[0].ischange, 1);
}

TEST_F(VideosvcBusTest, PicturesAndTriggers) {
  StartVideo("0 arrive 1 CAR1\n");
  for (int i = 0; i < 8; ++i) {
    const Json::Value reply = Request("AVS_TRIGGER_IMAGE", "");
    const std::string path = reply["body"]["imagePath"].asString();
    ASSERT_EQ(path.compare(0, 11, "/snap/full_"), 0) << reply.toStyledString();
    EXPECT_EQ(testsupport::ReadFile(dir_ + "/web" + path).compare(0, 3, "\xFF\xD8\xFF"), 0);
  }
  // Disk use stays bounded: the newest five full frames are kept.
  int files = 0;
  DIR* d = opendir((dir_ + "/web/snap").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) files += strncmp(e->d_name, "full_", 5) == 0;
  closedir(d);
  EXPECT_EQ(files, 5);

  KX_Parking_Result_Param rec;
  ASSERT_TRUE(bus_.Send("AVS_BROADCAST_MESSAGE", ""));
  ASSERT_TRUE(NextRecord("AVS_SIMULATOR_TRIGGER", &rec));
  EXPECT_EQ(rec.spaces[0].triggertype, 2);
  ASSERT_TRUE(bus_.Send("AVS_REQUEST_MESSAGE", "{\"type\":\"avs_parking_trigger\"}"));
  ASSERT_TRUE(NextRecord("AVS_SIMULATOR_TRIGGER", &rec));
  EXPECT_EQ(rec.spaces[1].triggertype, 2);
  EXPECT_EQ(std::string(rec.imagePath).compare(0, 11, "/snap/full_"), 0);
  EXPECT_EQ(std::string(rec.spaces[2].imageSmallPath).compare(0, 9, "/snap/s3_"), 0);
}

TEST_F(VideosvcBusTest, DisplayModePersists) {
  StartVideo("0 arrive 1 CAR1\n");
  const char kSet[] = "{\"type\":\"set_rec_dis\",\"body\":{\"model\":4}}";
  EXPECT_EQ(Request("AVS_REQUEST_MESSAGE", kSet)["state"].asInt(), 200);
  EXPECT_EQ(
      Request("AVS_REQUEST_MESSAGE", "{\"type\":\"set_rec_dis\",\"body\":{\"mode\":7}}")["state"]
          .asInt(),
      404);
  StartVideo("0 arrive 1 CAR1\n");
  const Json::Value got = Request("AVS_REQUEST_MESSAGE", "{\"type\":\"get_rec_dis\"}");
  EXPECT_EQ(got["state"].asInt(), 200);
  EXPECT_EQ(got["type"].asString(), "get_rec_dis");
  EXPECT_EQ(got["body"]["model"].asInt(), 4);
  EXPECT_EQ(got["body"]["mode"].asInt(), 4);
  EXPECT_EQ(Request("AVS_REQUEST_MESSAGE", "{\"type\":\"nothing\"}")["state"].asInt(), 403);
}

}  // namespace
