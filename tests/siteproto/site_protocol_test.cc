#include "site_protocol.h"

#include <gtest/gtest.h>

namespace siteproto {
namespace {

EventBatch SampleBatch() {
  EventBatch b;
  b.camera = "SN-0001";
  b.dropped_through = 7;
  b.events.push_back({8, 1, kOccupied, "京A12345", 93, 1767225600123, "/snap/1.jpg"});
  b.events.push_back({9, 3, kFree, "", 0, 1767225601000, ""});
  return b;
}

TEST(SiteProtocol, BatchRoundTripKeepsEveryField) {
  EventBatch in = SampleBatch();
  std::string text = EncodeBatch(in);
  EXPECT_NE(text.find("京A12345"), std::string::npos) << "plates travel as UTF-8, not escaped";
  EventBatch out;
  std::string why;
  ASSERT_TRUE(DecodeBatch(text.data(), text.size(), &out, &why)) << why;
  EXPECT_EQ(out.camera, in.camera);
  EXPECT_EQ(out.dropped_through, 7u);
  EXPECT_EQ(out.events, in.events);
}

TEST(SiteProtocol, BadBatchesAreRefusedWithAReason) {
  const std::string ok_event =
      R"({"seq":1,"space":1,"state":1,"plate":"A1","conf":9,"t":5,"pic":""})";
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"not json", "{", "not JSON"},
      {"array", "[]", "not an object"},
      {"bad camera", R"({"cam":"a/b","events":[]})", "\"cam\" is not a camera id"},
      {"no events", R"({"cam":"c1"})", "\"events\" is not an array of at most 64"},
      {"space 4",
       R"({"cam":"c1","events":[{"seq":1,"space":4,"state":1,"plate":"","conf":0,"t":1,"pic":""}]})",
       "\"space\" out of range"},
      {"seq 0",
       R"({"cam":"c1","events":[{"seq":0,"space":1,"state":1,"plate":"","conf":0,"t":1,"pic":""}]})",
       "\"seq\" out of range"},
      {"fraction",
       R"({"cam":"c1","events":[{"seq":1.5,"space":1,"state":1,"plate":"","conf":0,"t":1,"pic":""}]})",
       "\"seq\" is not a whole number"},
      {"huge seq",
       R"({"cam":"c1","events":[{"seq":18446744073709551615,"space":1,"state":1,"plate":"","conf":0,"t":1,"pic":""}]})",
       "\"seq\" out of range"},
      {"1e999",
       R"({"cam":"c1","events":[{"seq":1e999,"space":1,"state":1,"plate":"","conf":0,"t":1,"pic":""}]})",
       "not JSON"},
      {"out of order", R"({"cam":"c1","events":[)" + ok_event + "," + ok_event + "]}",
       "events out of order"},
      {"long plate",
       R"({"cam":"c1","events":[{"seq":1,"space":1,"state":1,"plate":")" + std::string(40, 'A') +
           R"(","conf":0,"t":1,"pic":""}]})",
       "\"plate\" too long"},
      {"duplicate key", R"({"cam":"c1","cam":"c2","events":[]})", "not JSON"},
      {"too large", std::string(kMaxBatchBytes + 1, ' '), "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventBatch out;
    out.camera = "untouched";
    std::string why;
    EXPECT_FALSE(DecodeBatch(c.text.data(), c.text.size(), &out, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(out.camera, "untouched");
  }
}

TEST(SiteProtocol, AckStatusAndZoneRoundTrips) {
  std::string why;
  Ack a;
  std::string t = EncodeAck({40, 38});
  ASSERT_TRUE(DecodeAck(t.data(), t.size(), &a, &why)) << why;
  EXPECT_EQ(a.ack, 40u);
  EXPECT_EQ(a.resend_from, 38u);
  t = EncodeAck({41, 0});
  EXPECT_EQ(t, R"({"ack":41})");

  CameraStatus s;
  t = EncodeStatus({true, "10.77.0.1", 42, 2, 1, 99});
  ASSERT_TRUE(DecodeStatus(t.data(), t.size(), &s, &why)) << why;
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.addr, "10.77.0.1");
  EXPECT_EQ(s.next_seq, 42u);
  EXPECT_EQ(s.held, 2u);
  EXPECT_EQ(s.lost, 1u);
  t = OfflineStatus();
  ASSERT_TRUE(DecodeStatus(t.data(), t.size(), &s, &why)) << why;
  EXPECT_FALSE(s.online);

  ZoneCount z;
  t = EncodeZoneCount({"L1-A", "L1", 17, 40, 5});
  ASSERT_TRUE(DecodeZoneCount(t.data(), t.size(), &z, &why)) << why;
  EXPECT_EQ(z.zone, "L1-A");
  EXPECT_EQ(z.free, 17);
  EXPECT_EQ(z.total, 40);
  t = R"({"zone":"A","free":5,"total":4})";
  EXPECT_FALSE(DecodeZoneCount(t.data(), t.size(), &z, &why));
  EXPECT_EQ(why, "\"free\" above \"total\"");
}

TEST(SiteProtocol, TopicsNameTheirCamera) {
  struct Case {
    std::string topic, camera, kind;
  };
  const Case cases[] = {
      {EventTopic("SN1"), "SN1", "ev"},
      {AckTopic("cam-2"), "cam-2", "ack"},
      {StatusTopic("c.3"), "c.3", "status"},
      {"site/v1/cam/SN1/other", "", ""},
      {"site/v1/cam/a+b/ev", "", ""},
      {"site/v1/zone/A", "", ""},
      {"site/v1/cam/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    std::string kind;
    EXPECT_EQ(CameraOfTopic(c.topic, &kind), c.camera);
    EXPECT_EQ(kind, c.kind);
  }
  EXPECT_EQ(SharedEventFilter("sitehub"), "$share/sitehub/site/v1/cam/+/ev");
}

TEST(SiteProtocol, PlateKeyFoldsLookAlikes) {
  struct Case {
    const char* plate;
    const char* key;
  };
  const Case cases[] = {
      {"B12345", "812345"},        {"812345", "812345"}, {"soz1", "5021"},
      {"京A 12-3.45", "京A12345"}, {"IO", "10"},         {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plate);
    EXPECT_EQ(PlateKey(c.plate), c.key);
  }
}

}  // namespace
}  // namespace siteproto
