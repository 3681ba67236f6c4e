// The sitehub program against a real site broker and a real SQLite file: the
// test plays the cameras over MQTT v5 and reads the HTTP JSON interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>

#include "services.h"
#include "site_harness.h"
#include "site_protocol.h"
#include "storage.h"
#include "temp_dir.h"

namespace {

using sitehubtest::HttpGet;
using sitehubtest::MqttPeer;
using sitehubtest::Received;

constexpr int kHttpPort = 8090;

const char kSite[] =
    "level L1 plan 100 100\n"
    "level L2 plan 100 100\n"
    "zone Z1 level L1\n"
    "zone Z2 level L2\n"
    "camera C1 addr 10.77.0.1\n"
    "camera C2\n"
    "space C1 1 zone Z1 name A-1 at 1 1\n"
    "space C1 2 zone Z1 name A-2 at 2 1\n"
    "space C1 3 zone Z1 name A-3 at 3 1\n"
    "space C2 1 zone Z2 name B-1 at 1 1\n"
    "space C2 2 zone Z2 name B-2 at 2 1\n"
    "sign S1 zone Z1 addr 1\n";

Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errs);
  return v;
}

siteproto::SiteEvent Ev(uint64_t seq, int space, int state, const std::string& plate = "",
                        int64_t t = 0) {
  siteproto::SiteEvent e;
  e.seq = seq;
  e.space = space;
  e.state = state;
  e.plate = plate;
  e.confidence = 90;
  e.time_ms = t ? t : 1767225600000 + static_cast<int64_t>(seq) * 1000;
  e.picture = "/snap/" + std::to_string(seq) + ".jpg";
  return e;
}

std::string Batch(const std::string& cam, std::vector<siteproto::SiteEvent> events,
                  uint64_t dropped = 0) {
  siteproto::EventBatch b;
  b.camera = cam;
  b.dropped_through = dropped;
  b.events = std::move(events);
  return siteproto::EncodeBatch(b);
}

class SitehubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    std::ofstream(dir_ + "/site.txt") << kSite;
    broker_ = std::make_unique<sitehubtest::SiteBroker>(dir_);
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(cam_.Connect("test-camera", {siteproto::AckTopic("C1"), siteproto::AckTopic("C2"),
                                             siteproto::ZoneFilter()}));
    ASSERT_TRUE(StartHub());
    // Its first zone counts follow its subscriptions on the same connection.
    for (const char* z : {"Z1", "Z2"})
      ASSERT_TRUE(cam_.WaitMessage(siteproto::ZoneTopic(z), [](const Received&) { return true; }));
    ASSERT_TRUE(testsupport::WaitFor([] { return testsupport::PortOpen(kHttpPort); }, 30000));
  }
  bool StartHub() {
    return hub_.Start(
        {testsupport::BinaryPath("src/sitehub/sitehub"), "--site", dir_ + "/site.txt", "--db",
         "sqlite:" + dir_ + "/site.db", "--broker", "127.0.0.1:1883", "--http", "127.0.0.1:8090"},
        dir_ + "/sitehub.out", {"KXLOG_FILE=" + dir_ + "/sitehub.log"});
  }
  void TearDown() override {
    EXPECT_TRUE(hub_.Running()) << testsupport::ReadFile(dir_ + "/sitehub.log");
    hub_.Stop(SIGTERM);
  }
  Json::Value Get(const std::string& target, int want = 200) {
    std::string body;
    EXPECT_EQ(HttpGet(kHttpPort, target, &body), want) << target << ": " << body;
    return Parse(body);
  }
  // Waits for an ack of `cam` with `ack` (and `resend_from` when not 0).
  bool WaitAck(const std::string& cam, uint64_t ack, uint64_t resend_from = 0, size_t nth = 1) {
    return cam_.WaitMessage(siteproto::AckTopic(cam), [&](const Received& r) {
      siteproto::Ack a;
      std::string why;
      if (!siteproto::DecodeAck(r.payload.data(), r.payload.size(), &a, &why)) return false;
      if (a.ack != ack || a.resend_from != resend_from) return false;
      return --nth == 0;
    });
  }
  // Counts acks of `cam` equal to `ack` received so far.
  size_t AcksOf(const std::string& cam, uint64_t ack) {
    size_t n = 0;
    for (const Received& r : cam_.Messages()) {
      siteproto::Ack a;
      std::string why;
      if (r.topic == siteproto::AckTopic(cam) &&
          siteproto::DecodeAck(r.payload.data(), r.payload.size(), &a, &why) && a.ack == ack)
        ++n;
    }
    return n;
  }
  bool WaitZone(const std::string& zone, int64_t free, int64_t total) {
    return cam_.WaitMessage(siteproto::ZoneTopic(zone), [&](const Received& r) {
      siteproto::ZoneCount c;
      std::string why;
      return siteproto::DecodeZoneCount(r.payload.data(), r.payload.size(), &c, &why) &&
             c.free == free && c.total == total;
    });
  }

  sitehubtest::TempDir tmp_{"sitehub"};  // first: removed after the processes stop
  std::string dir_;
  std::unique_ptr<sitehubtest::SiteBroker> broker_;
  MqttPeer cam_;
  testsupport::Child hub_;
};

TEST_F(SitehubTest, StoresAcknowledgesAndPublishesZoneCountsRetained) {
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"),
                           Batch("C1", {Ev(1, 1, 0), Ev(2, 2, 1, "京A12345"), Ev(3, 3, 0)})));
  ASSERT_TRUE(WaitAck("C1", 3));
  ASSERT_TRUE(WaitZone("Z1", 2, 3));
  // A sign connecting later gets the count retained.
  MqttPeer sign;
  ASSERT_TRUE(sign.Connect("test-sign", {siteproto::ZoneTopic("Z1")}));
  Received r;
  ASSERT_TRUE(sign.WaitMessage(
      siteproto::ZoneTopic("Z1"), [](const Received&) { return true; }, &r));
  EXPECT_TRUE(r.retained);
  siteproto::ZoneCount c;
  std::string why;
  ASSERT_TRUE(siteproto::DecodeZoneCount(r.payload.data(), r.payload.size(), &c, &why)) << why;
  EXPECT_EQ(c.free, 2);
  EXPECT_EQ(c.level, "L1");

  Json::Value zones = Get("/api/zones")["zones"];
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0]["zone"].asString(), "Z1");
  EXPECT_EQ(zones[0]["free"].asInt(), 2);
  EXPECT_EQ(zones[0]["total"].asInt(), 3);
  EXPECT_EQ(zones[1]["free"].asInt(), 0);  // never reported: unknown, not free
  EXPECT_EQ(zones[1]["total"].asInt(), 2);
  Json::Value spaces = Get("/api/spaces?zone=Z1")["spaces"];
  ASSERT_EQ(spaces.size(), 3u);
  EXPECT_EQ(spaces[1]["name"].asString(), "A-2");
  EXPECT_EQ(spaces[1]["state"].asInt(), 1);
  EXPECT_EQ(spaces[1]["plate"].asString(), "京A12345");
  EXPECT_EQ(spaces[1]["picture"].asString(), "http://10.77.0.1/snap/2.jpg");
  EXPECT_TRUE(Get("/api/spaces?zone=Z2")["spaces"][0]["state"].isNull());
  Json::Value cams = Get("/api/cameras")["cameras"];
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[0]["acked"].asUInt64(), 3u);
  EXPECT_EQ(cams[0]["last_event"].asInt64(), 1767225603000);
  Json::Value health = Get("/api/health");
  EXPECT_EQ(health["events_stored"].asInt(), 3);
  EXPECT_GT(health["database_bytes"].asInt64(), 0);
  EXPECT_GT(health["events_per_second"].asDouble(), 0.0);
}

TEST_F(SitehubTest, DuplicatesOutOfOrderGapsAndDroppedEvents) {
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(1, 1, 1), Ev(2, 1, 0)})));
  ASSERT_TRUE(WaitAck("C1", 2));
  // The same batch again: acknowledged again, stored once.
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(1, 1, 1), Ev(2, 1, 0)})));
  ASSERT_TRUE(WaitAck("C1", 2, 0, 2));
  // A gap: 5 before 3 and 4.
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(5, 2, 1)})));
  ASSERT_TRUE(WaitAck("C1", 2, 3));
  // Nothing comes: the request is made again on the timer.
  ASSERT_TRUE(WaitAck("C1", 2, 3, 2));
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(3, 3, 1), Ev(4, 3, 0)})));
  ASSERT_TRUE(WaitAck("C1", 5));
  // 6..8 dropped from the camera's full outbox.
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(9, 1, 1)}, 8)));
  ASSERT_TRUE(WaitAck("C1", 9));
  Json::Value health = Get("/api/health");
  EXPECT_EQ(health["events_stored"].asInt(), 6);
  EXPECT_EQ(health["rejected"]["duplicate"].asInt(), 2);
  EXPECT_EQ(health["rejected"]["out_of_order"].asInt(), 2);
  EXPECT_EQ(health["counts"]["lost"].asInt(), 3);
  EXPECT_EQ(health["counts"]["gap"].asInt(), 1);
  Json::Value cam = Get("/api/cameras")["cameras"][0];
  EXPECT_EQ(cam["lost"].asInt(), 3);
  EXPECT_EQ(cam["acked"].asInt(), 9);
}

// Events sent while no sitehub was subscribed are gone from the broker: a
// restarted sitehub asks each camera it knows for what it holds beyond its ack.
TEST_F(SitehubTest, AfterAKillItAsksTheCamerasForWhatItMissed) {
  std::vector<siteproto::SiteEvent> first, missed;
  for (uint64_t q = 1; q <= 20; ++q) (q <= 10 ? first : missed).push_back(Ev(q, 1 + q % 3, q % 2));
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", first)));
  ASSERT_TRUE(WaitAck("C1", 10));
  hub_.Stop(SIGKILL);
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", missed)));  // nobody takes it
  ASSERT_TRUE(StartHub());
  ASSERT_TRUE(WaitAck("C1", 10, 11));
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", missed)));
  ASSERT_TRUE(WaitAck("C1", 20));
  ASSERT_TRUE(testsupport::WaitFor([] { return testsupport::PortOpen(kHttpPort); }, 30000));
  EXPECT_EQ(Get("/api/health")["events_stored"].asInt(), 20);
}

// The broker dies (retained counts gone with it) and comes back: sitehub
// connects again, subscribes again and publishes every zone's count again.
TEST_F(SitehubTest, ComesBackAfterAKillOfTheBroker) {
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(1, 1, 0), Ev(2, 2, 0)})));
  ASSERT_TRUE(WaitAck("C1", 2));
  broker_->Kill();
  ASSERT_TRUE(broker_->Start());
  MqttPeer cam;
  ASSERT_TRUE(cam.Connect("test-camera-2", {siteproto::AckTopic("C1"), siteproto::ZoneFilter()}));
  // Retained again once sitehub is back (whenever that is), after its subscriptions.
  ASSERT_TRUE(cam.WaitMessage(siteproto::ZoneTopic("Z1"), [](const Received& r) {
    siteproto::ZoneCount c;
    std::string why;
    return siteproto::DecodeZoneCount(r.payload.data(), r.payload.size(), &c, &why) && c.free == 2;
  }));
  ASSERT_TRUE(cam.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(3, 3, 1)})));
  ASSERT_TRUE(cam.WaitMessage(siteproto::AckTopic("C1"), [](const Received& r) {
    siteproto::Ack a;
    std::string why;
    return siteproto::DecodeAck(r.payload.data(), r.payload.size(), &a, &why) && a.ack == 3;
  }));
}

TEST_F(SitehubTest, RefusesBadInputAndKeepsWorking) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {siteproto::EventTopic("C1"), "{not json"},
      {siteproto::EventTopic("C1"), Batch("C2", {Ev(1, 1, 1)})},  // another camera's batch
      {siteproto::EventTopic("C9"), Batch("C9", {Ev(1, 1, 1)})},  // not in the site file
      {siteproto::EventTopic("C1"), std::string(70 * 1024, 'x')},
      {siteproto::StatusTopic("C1"), "[1,2]"},
  };
  for (const auto& b : bad) ASSERT_TRUE(cam_.Publish(b.first, b.second));
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(1, 1, 1)})));
  ASSERT_TRUE(WaitAck("C1", 1));
  Json::Value rejected;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        rejected = Get("/api/health")["rejected"];
        return rejected["malformed_status"].asInt() == 1;
      },
      30000));
  EXPECT_EQ(rejected["malformed"].asInt(), 2);
  EXPECT_EQ(rejected["unknown_camera"].asInt(), 1);
  EXPECT_EQ(rejected["oversized"].asInt(), 1);
  EXPECT_EQ(Get("/api/health")["events_stored"].asInt(), 1);
  EXPECT_EQ(AcksOf("C9", 1), 0u);
}

TEST_F(SitehubTest, AcknowledgesACameraAgainWhenItComesOnline) {
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C2"), Batch("C2", {Ev(1, 1, 1), Ev(2, 2, 0)})));
  ASSERT_TRUE(WaitAck("C2", 2));
  siteproto::CameraStatus st;
  st.online = true;
  st.addr = "10.77.0.2";
  st.next_seq = 3;
  ASSERT_TRUE(cam_.Publish(siteproto::StatusTopic("C2"), siteproto::EncodeStatus(st), true));
  ASSERT_TRUE(WaitAck("C2", 2, 0, 2));
  // A camera that made events the site never got is asked for them.
  st.next_seq = 6;
  ASSERT_TRUE(cam_.Publish(siteproto::StatusTopic("C2"), siteproto::EncodeStatus(st), true));
  ASSERT_TRUE(WaitAck("C2", 2, 3));
  // An address that is no host is ignored; the one known stays.
  st.addr = "evil.example/x?<b>";
  ASSERT_TRUE(cam_.Publish(siteproto::StatusTopic("C2"), siteproto::EncodeStatus(st), true));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return Get("/api/health")["counts"]["bad_addr"].asInt() == 1; }, 30000));
  Json::Value cam = Get("/api/cameras")["cameras"][1];
  EXPECT_TRUE(cam["online"].asBool());
  EXPECT_EQ(cam["addr"].asString(), "10.77.0.2");
  ASSERT_TRUE(cam_.Publish(siteproto::StatusTopic("C2"), siteproto::OfflineStatus(), true));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !Get("/api/cameras")["cameras"][1]["online"].asBool(); }, 30000));
}

TEST_F(SitehubTest, FindsPlatesWithLookAlikesNewestFirst) {
  ASSERT_TRUE(
      cam_.Publish(siteproto::EventTopic("C1"),
                   Batch("C1", {Ev(1, 1, 1, "京A8O1S5", 1000), Ev(2, 2, 1, "京AB0I55", 2000),
                                Ev(3, 3, 1, "沪C77777", 3000)})));
  ASSERT_TRUE(WaitAck("C1", 3));
  Json::Value res = Get("/api/find?plate=a8015")["results"];
  ASSERT_EQ(res.size(), 2u);
  EXPECT_EQ(res[0]["name"].asString(), "A-2");  // newest first
  EXPECT_EQ(res[1]["name"].asString(), "A-1");
  EXPECT_EQ(res[1]["plate"].asString(), "京A8O1S5");
  EXPECT_EQ(res[1]["level"].asString(), "L1");
  EXPECT_EQ(res[1]["zone"].asString(), "Z1");
  EXPECT_EQ(res[1]["time"].asInt64(), 1000);
  EXPECT_EQ(res[1]["picture"].asString(), "http://10.77.0.1/snap/1.jpg");
  EXPECT_TRUE(res[1]["parked"].asBool());
  // The car in space 1 leaves: found, no longer parked.
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {Ev(4, 1, 0, "", 4000)})));
  ASSERT_TRUE(WaitAck("C1", 4));
  res = Get("/api/find?plate=%E4%BA%AC%20a8-o1s5")["results"];  // "京 a8-o1s5"
  ASSERT_EQ(res.size(), 2u);
  EXPECT_FALSE(res[1]["parked"].asBool());
  EXPECT_TRUE(res[0]["parked"].asBool());
  EXPECT_EQ(Get("/api/find?plate=QQQ")["results"].size(), 0u);
  // A picture path is percent-encoded into its URL.
  siteproto::SiteEvent odd = Ev(5, 2, 1, "粤Z77777", 5000);
  odd.picture = "/snap/a b\"<x>.jpg";
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", {odd})));
  ASSERT_TRUE(WaitAck("C1", 5));
  res = Get("/api/find?plate=z7777")["results"];
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["picture"].asString(), "http://10.77.0.1/snap/a%20b%22%3Cx%3E.jpg");
}

// Occupancy of zone Z1 in bins against a count the test makes from its own events.
TEST_F(SitehubTest, HistoryBinsMatchTheEventsSent) {
  struct E {
    int space, state;
    int64_t t;
  };
  const int64_t base = 1767225600000;
  const std::vector<E> events = {
      {1, 1, base - 5000},   {2, 0, base + 1000},   {2, 1, base + 61000},
      {3, 1, base + 62000},  {1, 0, base + 130000}, {2, 0, base + 170000},
      {3, 0, base + 250000}, {1, 1, base + 251000}, {3, 2, base + 299999}};
  std::vector<siteproto::SiteEvent> evs;
  for (size_t i = 0; i < events.size(); ++i)
    evs.push_back(Ev(i + 1, events[i].space, events[i].state, "", events[i].t));
  ASSERT_TRUE(cam_.Publish(siteproto::EventTopic("C1"), Batch("C1", evs)));
  ASSERT_TRUE(WaitAck("C1", events.size()));
  const int64_t from = base, to = base + 300000, bin = 60;
  Json::Value bins = Get("/api/history?zone=Z1&from=" + std::to_string(from) +
                         "&to=" + std::to_string(to) + "&bin=" + std::to_string(bin))["bins"];
  ASSERT_EQ(bins.size(), 5u);
  for (Json::ArrayIndex b = 0; b < bins.size(); ++b) {
    SCOPED_TRACE(b);
    int64_t start = from + b * bin * 1000, end = start + bin * 1000;
    // The state of each space after the events before `end`, and its changes in the bin.
    std::map<int, int> state;
    int entries = 0, exits = 0;
    for (const E& e : events) {
      if (e.t >= end) continue;
      bool known = state.count(e.space) > 0;
      if (e.t >= start && known && state[e.space] == 0 && e.state != 0) ++entries;
      if (e.t >= start && known && state[e.space] != 0 && e.state == 0) ++exits;
      state[e.space] = e.state;
    }
    int occupied = 0;
    for (const auto& s : state) occupied += s.second != 0;
    EXPECT_EQ(bins[b]["start"].asInt64(), start);
    EXPECT_EQ(bins[b]["occupied"].asInt(), occupied);
    EXPECT_EQ(bins[b]["entries"].asInt(), entries);
    EXPECT_EQ(bins[b]["exits"].asInt(), exits);
  }
  // Default bins of 1800 s: one bin for these five minutes.
  EXPECT_EQ(
      Get("/api/history?zone=Z1&from=" + std::to_string(from) + "&to=" + std::to_string(to))["bins"]
          .size(),
      1u);
}

TEST_F(SitehubTest, BadParametersGetA400WithAJsonError) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"/api/spaces", 400},
      {"/api/spaces?zone=NOPE", 400},
      {"/api/find", 400},
      {"/api/find?plate=", 400},
      {"/api/find?plate=" + std::string(40, 'A'), 400},
      {"/api/history?zone=Z1&from=10", 400},
      {"/api/history?zone=Z1&from=10&to=5", 400},
      {"/api/history?zone=Z1&from=x&to=5", 400},
      {"/api/history?zone=Z1&from=0&to=100000&bin=0", 400},
      {"/api/history?zone=Z1&from=0&to=100000000&bin=1", 400},
      {"/api/history?zone=ZZ&from=0&to=10", 400},
      {"/api/zones?x=%zz", 400},
      {"/api/nothing", 404},
      {"/other", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Json::Value v = Get(c.first, c.second);
    EXPECT_TRUE(v["error"].isString());
  }
}

// Garbage and an oversized header get the connection closed; the server goes on.
TEST_F(SitehubTest, BadHttpRequestsAreDroppedAndTheServerGoesOn) {
  const std::string bad[] = {"NOT HTTP AT ALL\r\n\r\n", "GET /api/zones HTTP/1.1\r\nX: " +
                                                            std::string(20000, 'a') + "\r\n\r\n"};
  for (const std::string& req : bad) {
    SCOPED_TRACE(req.substr(0, 20));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kHttpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char buf[256];
    ssize_t n = 0;
    std::string got;
    while ((n = read(fd, buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(got, "");  // closed without an answer
  }
  EXPECT_EQ(Get("/api/zones")["zones"].size(), 2u);
}

TEST(SitehubStartTest, ABadSiteFileExitsWith2AndNamesTheLine) {
  sitehubtest::TempDir tmp("sitehub-bad");
  const std::string& dir = tmp.path();
  std::ofstream(dir + "/site.txt") << "level L1 plan 10 10\nzone Z1 level L1\nspace C1 1 zone Z1\n";
  testsupport::Child hub;
  ASSERT_TRUE(hub.Start({testsupport::BinaryPath("src/sitehub/sitehub"), "--site",
                         dir + "/site.txt", "--db", "sqlite:" + dir + "/site.db"},
                        dir + "/out.txt"));
  int status = hub.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(testsupport::ReadFile(dir + "/out.txt").find(dir + "/site.txt:3: missing 'name'"),
            std::string::npos);
}

// Events older than the retention go in batches at start and on the timer;
// the newer one stays.
TEST(SitehubStartTest, RetentionDeletesOldEventsAtStart) {
  sitehubtest::TempDir tmp("sitehub-retention");
  const std::string& dir = tmp.path();
  std::ofstream(dir + "/site.txt") << kSite;
  std::string url = "sqlite:" + dir + "/site.db", why;
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  {
    std::unique_ptr<sitehub::Storage> s = sitehub::MakeStorage(url, &why);
    ASSERT_TRUE(s && s->Open());
    std::vector<sitehub::EventRow> events;
    for (uint64_t q = 1; q <= 25001; ++q) {
      sitehub::EventRow e;
      e.camera = "C1";
      e.seq = q;
      e.plate = e.plate_key = "P" + std::to_string(q);
      e.time_ms = q <= 25000 ? now - 3 * 86400000LL : now;
      events.push_back(e);
    }
    ASSERT_TRUE(s->BulkInsert(events)) << s->error();
  }
  testsupport::Child hub;
  ASSERT_TRUE(
      hub.Start({testsupport::BinaryPath("src/sitehub/sitehub"), "--site", dir + "/site.txt",
                 "--db", url, "--retention-days", "2", "--http", "127.0.0.1:8090"},
                dir + "/out.txt", {"KXLOG_FILE=" + dir + "/sitehub.log"}));
  Json::Value health;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        std::string body;
        if (HttpGet(kHttpPort, "/api/health", &body) != 200) return false;
        health = Parse(body);
        return health["events_stored"].asInt() == 1;
      },
      60000))
      << health.toStyledString();
  std::string log = testsupport::ReadFile(dir + "/sitehub.log");
  EXPECT_NE(log.find("retention deleted 10000 events"), std::string::npos) << log;
  EXPECT_NE(log.find("retention deleted 5000 events"), std::string::npos) << log;
  EXPECT_TRUE(hub.Running());
}

}  // namespace
