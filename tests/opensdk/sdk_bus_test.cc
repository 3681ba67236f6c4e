// libbaylink as a user program sees it (the C probe), against the real broker,
// with the test playing the services that answer on the bus.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "bus_peer.h"
#include "dpclient.h"
#include "parking_result.h"
#include "probe_process.h"
#include "sdk_test_util.h"
#include "services.h"

namespace {

using sdktest::Hex;
using sdktest::ParseJson;
using testsupport::BusPeer;

const int kWaitMs = 10000;  // a request takes at most 3 s

class SdkBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("sdk");
    ASSERT_FALSE(dir_.empty());
    broker_ = std::make_unique<testsupport::Broker>(dir_ + "/bus");
    ASSERT_TRUE(broker_->Start());
    peer_.SetResponder([this](const BusPeer::Message& m, std::string* reply) {
      std::lock_guard<std::mutex> lock(mu_);
      return answer_ && answer_(m, reply);
    });
    ASSERT_TRUE(peer_.Join({"BUS_REQUEST_MESSAGE", "SYS_REQUEST_MESSAGE", "AVS_REQUEST_MESSAGE",
                            "BUS_BROADLISTEN_MESSAGE"}));
    probe_ = std::make_unique<testsupport::ProbeProcess>();
    ASSERT_TRUE(probe_->Start(sdktest::ProbePath(), dir_ + "/probe.log"));
  }
  void TearDown() override {
    probe_.reset();
    peer_.Leave();
    broker_.reset();
    if (!HasFailure()) std::filesystem::remove_all(dir_);  // kept for inspection otherwise
  }
  void Answer(BusPeer::Responder answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(answer);
  }
  void Init() { ASSERT_EQ(probe_->Command("init"), "rc 0"); }
  bool Publish(const std::string& name, const std::string& data) { return peer_.Send(name, data); }

  std::string dir_;
  std::unique_ptr<testsupport::Broker> broker_;
  BusPeer peer_;
  std::unique_ptr<testsupport::ProbeProcess> probe_;
  std::mutex mu_;
  BusPeer::Responder answer_;
};

std::string TypeOf(const BusPeer::Message& m) { return ParseJson(m.data)["type"].asString(); }

TEST_F(SdkBusTest, EveryFunctionFailsBeforeInit) {
  ASSERT_TRUE(probe_->Send("preinit"));
  ASSERT_FALSE(probe_->WaitLine("preinit end", kWaitMs).empty());
  std::vector<std::string> lines = probe_->TakeLines("preinit ");
  EXPECT_EQ(lines.size(), 17u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "-1");
  }
}

TEST_F(SdkBusTest, RefusedArgumentsSendNothing) {
  Answer([](const BusPeer::Message& m, std::string* reply) {
    if (TypeOf(m) == "get_ctr_mdl") {
      *reply = R"({"type":"get_ctr_mdl","state":200,"body":{"model":1}})";
    } else {
      *reply = std::string(4, '\0');  // status 0
    }
    return true;
  });
  Init();
  const char* refused[] = {"setled 9",    "setled -1",    "setctrl 2",     "setctrl -1",
                           "setrecdis 7", "setrecdis -1", "setnet - - - -"};
  for (const char* command : refused) {
    SCOPED_TRACE(command);
    EXPECT_EQ(probe_->Command(command), "rc -1");
  }
  // Accepted requests on the same names, after the refused ones.
  EXPECT_EQ(probe_->Command("getctrl"), "rc 0 1");
  EXPECT_EQ(probe_->Command("setrecdis 6"), "rc 0");
  EXPECT_EQ(probe_->Command("setnet 10.0.0.9 - - -"), "rc 0");
  std::vector<BusPeer::Message> config = peer_.TakeAll("BUS_REQUEST_MESSAGE");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(TypeOf(config[0]), "get_ctr_mdl");
  std::vector<BusPeer::Message> video = peer_.TakeAll("AVS_REQUEST_MESSAGE");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(ParseJson(video[0].data)["body"]["model"], 6);
  EXPECT_EQ(peer_.TakeAll("SYS_REQUEST_MESSAGE").size(), 1u);
}

KX_Parking_Result_Param SampleRecord() {
  KX_Parking_Result_Param r;
  memset(&r, 0x5A, sizeof r);  // unread fields must not leak into the user's record
  for (int i = 0; i < 3; ++i) {
    KX_ParkingResult& s = r.spaces[i];
    s.enable = 1;
    s.ischange = i == 1;
    s.triggertype = 1;
    s.parkingstatus = i % 2;
    s.confidence = 90 + i;
    s.carColor = static_cast<uint8_t>(i);
    strcpy(s.license, i == 2 ? "_nolicense"
                             : "\xd4\xc1"
                               "B1234");
    snprintf(s.parkingframename, sizeof s.parkingframename, "P%d", i + 1);
    snprintf(s.imageSmallPath, sizeof s.imageSmallPath, "/tmp/small%d.jpg", i);
  }
  memset(r.spaces[0].parkingframename, 'N', sizeof r.spaces[0].parkingframename);  // no NUL
  strcpy(r.imagePath, "/tmp/full.jpg");
  return r;
}

// The record the user must receive for SampleRecord(), field by field: the
// copied fields (the sample's 0x5A filler included), zero everywhere else,
// three entries counted.
PGS_Parking_Result_Param ExpectedSampleRecord() {
  PGS_Parking_Result_Param e;
  memset(&e, 0, sizeof e);
  const int32_t filler = 0x5A5A5A5A;
  for (int i = 0; i < 3; ++i) {
    PGS_Parking_Result& s = e.spaces[i];
    s.enable = 1;
    s.ischange = i == 1;
    s.triggertype = 1;
    s.parkingstatus = i % 2;
    s.bright = filler;
    s.carBright = 0x5A;
    s.carColor = static_cast<uint8_t>(i);
    s.colorType = filler;
    s.confidence = 90 + i;
    s.direction = filler;
    s.type = filler;
  }
  // A text that fills its field is kept whole, without a NUL.
  memset(e.spaces[0].parkingframename, 'N', sizeof e.spaces[0].parkingframename);
  strcpy(e.spaces[1].parkingframename, "P2");
  strcpy(e.spaces[2].parkingframename, "P3");
  strcpy(e.spaces[0].license,
         "\xd4\xc1"
         "B1234");
  strcpy(e.spaces[1].license,
         "\xd4\xc1"
         "B1234");
  strcpy(e.spaces[2].license, "_nolicense");
  strcpy(e.spaces[0].imageSmallPath, "/tmp/small0.jpg");
  strcpy(e.spaces[1].imageSmallPath, "/tmp/small1.jpg");
  strcpy(e.spaces[2].imageSmallPath, "/tmp/small2.jpg");
  e.count = 3;
  strcpy(e.imagePath, "/tmp/full.jpg");
  return e;
}

TEST_F(SdkBusTest, ResultsOf968BytesReachTheCallbackConvertedOthersDoNot) {
  Init();
  KX_Parking_Result_Param rec = SampleRecord();
  std::string raw(reinterpret_cast<const char*>(&rec), sizeof rec);
  ASSERT_TRUE(Publish("BUS_SIMULATOR_TRIGGER", raw.substr(0, 967)));
  ASSERT_TRUE(Publish("BUS_SIMULATOR_TRIGGER", raw + "x"));
  ASSERT_TRUE(Publish("BUS_SIMULATOR_TRIGGER", raw));
  std::string line = probe_->WaitLine("result ", kWaitMs);
  ASSERT_FALSE(line.empty());
  const PGS_Parking_Result_Param expected = ExpectedSampleRecord();
  EXPECT_EQ(line.substr(7),
            Hex(std::string(reinterpret_cast<const char*>(&expected), sizeof expected)));
  PGS_Parking_Result_Param got;
  std::string bytes = sdktest::Unhex(line.substr(7));
  ASSERT_EQ(bytes.size(), sizeof got);
  memcpy(&got, bytes.data(), sizeof got);
  EXPECT_EQ(got.count, 3);
  EXPECT_STREQ(got.spaces[1].license,
               "\xd4\xc1"
               "B1234");
  // A name that fills its field arrives whole, without a NUL.
  EXPECT_EQ(std::string(got.spaces[0].parkingframename, sizeof got.spaces[0].parkingframename),
            std::string(32, 'N'));
  EXPECT_STREQ(got.imagePath, "/tmp/full.jpg");
  // The two wrong sizes went first on the same connection: nothing came of them.
  EXPECT_TRUE(probe_->TakeLines("result ").empty());
}

TEST_F(SdkBusTest, SerialBroadcastsReachTheCallbackAtMost1024BytesAtATime) {
  Init();
  std::string data(2000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 1);
  ASSERT_TRUE(Publish("BUS_BROADCAST_MESSAGE", R"({"type":"framestatus_changed","body":{}})"));
  ASSERT_TRUE(Publish("BUS_BROADCAST_MESSAGE", sdktest::SerialBroadcast("ab", -1)));
  ASSERT_TRUE(Publish("BUS_BROADCAST_MESSAGE", sdktest::SerialBroadcast(data, 2000)));
  ASSERT_TRUE(Publish("BUS_BROADCAST_MESSAGE", sdktest::SerialBroadcast("xyz", 3)));
  EXPECT_EQ(probe_->WaitLine("serial ", kWaitMs), "serial 1024 " + Hex(data.substr(0, 1024)));
  EXPECT_EQ(probe_->WaitLine("serial ", kWaitMs), "serial 3 " + Hex("xyz"));
}

TEST_F(SdkBusTest, ATimedOutRequestFailsEvenWithAnEarlierReplyInTheBuffer) {
  std::vector<uint32_t> unanswered;
  int n = 0;
  auto ip_reply = [](const char* ip) {
    return std::string(R"({"state":200,"body":{"deviceip":")") + ip + "\"}}";
  };
  Answer([&](const BusPeer::Message& m, std::string* reply) {
    switch (++n) {
      case 1:
        *reply = ip_reply("10.0.0.1");
        return true;
      case 2:
        unanswered.push_back(m.id);  // the requester times out
        return false;
      default:
        // Answered late first: that reply must not count for this request.
        peer_.ReplyTo(unanswered.at(0), ip_reply("10.0.0.2"));
        *reply = ip_reply("10.0.0.3");
        return true;
    }
  });
  Init();
  EXPECT_EQ(probe_->Command("getip"), "rc 0 10.0.0.1");
  EXPECT_EQ(probe_->Command("getip"), "rc -1 ");
  EXPECT_EQ(probe_->Command("getip"), "rc 0 10.0.0.3");
}

TEST_F(SdkBusTest, SystemRequestsCarryOnlyTheGivenMembers) {
  Answer([](const BusPeer::Message& m, std::string* reply) {
    bool refuse = ParseJson(m.data)["body"].isMember("devicetime");
    *reply = refuse ? R"({"state":404,"error_msg":"set error"})" : R"({"state":200})";
    return true;
  });
  Init();
  EXPECT_EQ(probe_->Command("setnet - - 192.168.1.1 -"), "rc 0");
  EXPECT_EQ(probe_->Command("settime 2024 2 29 23 59 58"), "rc -1");  // refused by the service
  std::vector<BusPeer::Message> sys = peer_.TakeAll("SYS_REQUEST_MESSAGE");
  ASSERT_EQ(sys.size(), 2u);
  Json::Value net = ParseJson(sys[0].data);
  EXPECT_EQ(net["type"], "set_device_net");
  EXPECT_EQ(net["body"].getMemberNames(), std::vector<std::string>{"gateway"});
  EXPECT_EQ(net["body"]["gateway"], "192.168.1.1");
  Json::Value time = ParseJson(sys[1].data)["body"]["devicetime"];
  EXPECT_EQ(time["d_year"], 2024);
  EXPECT_EQ(time["d_sec"], 58);
}

TEST_F(SdkBusTest, OneWayMessagesGoToTheirNames) {
  Init();
  EXPECT_EQ(probe_->Command("write 00ff41"), "rc 0");
  EXPECT_EQ(probe_->Command("halt 1"), "rc 0");
  EXPECT_EQ(probe_->Command("trigger"), "rc 0");
  std::optional<BusPeer::Message> m = peer_.Take("BUS_BROADLISTEN_MESSAGE", kWaitMs);
  ASSERT_TRUE(m);
  Json::Value write = ParseJson(m->data);
  EXPECT_EQ(write["type"], "send_ttyio_data");
  EXPECT_EQ(write["body"]["data"], "AP9B");
  EXPECT_EQ(write["body"]["data_len"], 3);
  EXPECT_EQ(write["body"]["source"], "Baylink");
  EXPECT_EQ(m->kind, DP_MSG_KIND_NORMAL);
  ASSERT_TRUE(m = peer_.Take("BUS_BROADLISTEN_MESSAGE", kWaitMs));
  EXPECT_EQ(ParseJson(m->data)["body"]["halt"], 1);
  ASSERT_TRUE(m = peer_.Take("AVS_REQUEST_MESSAGE", kWaitMs));
  EXPECT_EQ(TypeOf(*m), "avs_parking_trigger");
}

TEST_F(SdkBusTest, ResultsKeepArrivingAfterTheBrokerRestarts) {
  Init();
  KX_Parking_Result_Param rec = SampleRecord();
  std::string raw(reinterpret_cast<const char*>(&rec), sizeof rec);
  ASSERT_TRUE(Publish("BUS_SIMULATOR_TRIGGER", raw));
  ASSERT_FALSE(probe_->WaitLine("result ", kWaitMs).empty());
  broker_->Stop();  // a crash: both clients lose their connection
  ASSERT_TRUE(broker_->Start());
  // Both sides reconnect on their own time: publish until one gets through.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        Publish("BUS_SIMULATOR_TRIGGER", raw);
        return !probe_->WaitLine("result ", 100).empty();
      },
      kWaitMs));
  // Requests work again too.
  Answer([](const BusPeer::Message&, std::string* reply) {
    *reply = R"({"type":"get_ctr_mdl","state":200,"body":{"model":0}})";
    return true;
  });
  EXPECT_EQ(probe_->Command("getctrl"), "rc 0 0");
}

TEST_F(SdkBusTest, AProgramStartedBeforeTheBrokerWorksOnceItAppears) {
  broker_->Stop();
  Init();  // the library comes up without a bus
  Answer([](const BusPeer::Message&, std::string* reply) {
    *reply = R"({"type":"get_ctr_mdl","state":200,"body":{"model":1}})";
    return true;
  });
  ASSERT_TRUE(broker_->Start());
  // Every client joins on its own time: publish until a result gets through.
  KX_Parking_Result_Param rec = SampleRecord();
  std::string raw(reinterpret_cast<const char*>(&rec), sizeof rec);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        Publish("BUS_SIMULATOR_TRIGGER", raw);
        return !probe_->WaitLine("result ", 100).empty();
      },
      kWaitMs));
  EXPECT_EQ(probe_->Command("getctrl"), "rc 0 1");
  ASSERT_TRUE(Publish("BUS_BROADCAST_MESSAGE", sdktest::SerialBroadcast("xyz", 3)));
  EXPECT_EQ(probe_->WaitLine("serial ", kWaitMs), "serial 3 " + Hex("xyz"));
}

}  // namespace
