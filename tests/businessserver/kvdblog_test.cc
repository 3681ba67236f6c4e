// The controlled-device log of spotcore: external-control commands recorded in
// a ring of 8 kept in the real store, across a restart of spotcore.
#include <regex>

#include "log_ring_cases.h"
#include "result_record.h"
#include "spotcore_fixture.h"

namespace {

const char kLogKey[] = "device_controled_log_value";
const int kLogKeyLen = 26;  // without the terminating NUL

class KvdbLogTest : public testsupport::SpotcoreFixture {
 protected:
  void SetUp() override {
    SpotcoreFixture::SetUp();
    ASSERT_TRUE(StartSpotcore());
  }
  // Sends one external frame-status command; external control stays disabled,
  // the command is logged all the same.
  void Control(const std::string& ip, int frame_status) {
    Json::Value body;
    body["ip"] = ip;
    body["frame_status"] = frame_status;
    const Json::Value reply =
        peer_.Command("external_control_framestatus", body, "BUS_EXT_REQUEST_MESSAGE");
    ASSERT_EQ(reply["state"].asInt(), 405) << reply.toStyledString();
  }
  Json::Value Query() {
    const Json::Value reply = peer_.Command("quary_controled_log");
    EXPECT_EQ(reply["state"].asInt(), 200);
    return reply["body"];
  }
  Json::Value StoredLog() {
    std::string text;
    EXPECT_TRUE(Stored(kLogKey, kLogKeyLen, &text));
    return testsupport::ParseJsonText(text);
  }
  // "ip/status" of every record in slot order.
  static std::vector<std::string> Slots(const Json::Value& doc) {
    std::vector<std::string> out;
    for (const Json::Value& r : doc["logs"]) {
      out.push_back(r["log_ip"].asString() + "/" + std::to_string(r["frame_status"].asInt()));
    }
    return out;
  }
  static std::string Ip(int n) { return "10.0.0." + std::to_string(n); }
};

TEST_F(KvdbLogTest, RingOfEightAcrossNineRecordsAndARestart) {
  EXPECT_TRUE(Query().isNull());  // nothing stored yet
  for (int n = 1; n <= 9; ++n) Control(Ip(n), n % 4);
  const Json::Value doc = Query();
  EXPECT_EQ(doc["log_index"].asInt(), 1);
  EXPECT_EQ(Slots(doc),
            (std::vector<std::string>{"10.0.0.9/1", "10.0.0.2/2", "10.0.0.3/3", "10.0.0.4/0",
                                      "10.0.0.5/1", "10.0.0.6/2", "10.0.0.7/3", "10.0.0.8/0"}));
  const std::regex time_format(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  for (const Json::Value& r : doc["logs"]) {
    EXPECT_EQ(r["log_msg"].asString(), "external_control");
    EXPECT_TRUE(std::regex_match(r["log_time"].asString(), time_format)) << r["log_time"];
  }
  EXPECT_EQ(StoredLog(), doc);  // written through

  KillSpotcore();
  ASSERT_TRUE(StartSpotcore());
  EXPECT_EQ(Query(), doc);
  Control(Ip(10), 2);
  const Json::Value after = Query();
  EXPECT_EQ(after["log_index"].asInt(), 2);
  EXPECT_EQ(Slots(after)[1], "10.0.0.10/2");
  EXPECT_EQ(Slots(after)[0], "10.0.0.9/1");
  EXPECT_EQ(StoredLog(), after);
}

TEST_F(KvdbLogTest, RingFillsEightSlotsThenOverwritesTheOldest) {
  int sent = 0;
  for (const testsupport::RingFillCase& c : testsupport::RingFillCases()) {
    SCOPED_TRACE(c.records);
    while (sent < c.records) {
      ++sent;
      Control(Ip(sent), sent % 4);
    }
    std::vector<std::string> want;
    for (int n : c.slots) want.push_back(Ip(n) + "/" + std::to_string(n % 4));
    const Json::Value doc = Query();
    EXPECT_EQ(doc["log_index"].asInt(), c.index);
    EXPECT_EQ(Slots(doc), want);
    EXPECT_EQ(StoredLog(), doc);
  }
}

TEST_F(KvdbLogTest, RepeatedCommandsAreRecordedOnce) {
  Control("192.168.1.100", 100);  // equals the initial template: not recorded
  EXPECT_TRUE(Query().isNull());
  Control(Ip(1), 2);
  Control(Ip(1), 2);
  EXPECT_EQ(Slots(Query()), std::vector<std::string>{"10.0.0.1/2"});
  Control(Ip(2), 2);
  Control(Ip(1), 2);
  Control(Ip(1), 3);
  EXPECT_EQ(Slots(Query()),
            (std::vector<std::string>{"10.0.0.1/2", "10.0.0.2/2", "10.0.0.1/2", "10.0.0.1/3"}));
  EXPECT_EQ(Query()["log_index"].asInt(), 4);
}

TEST_F(KvdbLogTest, StoredIndexOutsideTheRingIsCorrected) {
  for (const testsupport::LogIndexCase& c : testsupport::LogIndexOutsideTheRingCases()) {
    SCOPED_TRACE(c.what);
    Json::Value doc;
    for (int n = 1; n <= c.existing; ++n) {
      Json::Value r;
      r["log_ip"] = Ip(n);
      r["frame_status"] = 1;
      r["log_msg"] = "external_control";
      r["log_time"] = "2024-05-06 07:08:09";
      doc["logs"].append(r);
    }
    doc["log_index"] = c.index;
    ASSERT_TRUE(Store(kLogKey, kLogKeyLen, doc.toStyledString()));
    KillSpotcore();
    ASSERT_TRUE(StartSpotcore());
    Control(Ip(20), 3);
    const Json::Value after = StoredLog();
    EXPECT_EQ(after["logs"].size(), c.size);
    ASSERT_GT(after["logs"].size(), c.slot);
    EXPECT_EQ(Slots(after)[c.slot], "10.0.0.20/3");
    EXPECT_EQ(after["log_index"].asInt(), 1);
  }
}

TEST_F(KvdbLogTest, StoredLogThatIsNotJsonIsReplacedAtStart) {
  ASSERT_TRUE(Store(kLogKey, kLogKeyLen, "{\"log_index\": 2, \"logs\": "));
  KillSpotcore();
  ASSERT_TRUE(StartSpotcore());
  std::string text;
  ASSERT_TRUE(Stored(kLogKey, kLogKeyLen, &text));
  EXPECT_EQ(text, "\t{\t\t\"log_index\" : 0\t}");
  EXPECT_EQ(Query()["log_index"].asInt(), 0);
}

}  // namespace
