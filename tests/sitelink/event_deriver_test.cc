// Events from results: which result makes which event, plates and pictures,
// and the start from the outbox's last events.
#include "event_deriver.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform_constants.h"
#include "site_config.h"
#include "tools/parking_record_build.h"

namespace sitelink {
namespace {

constexpr int64_t kNow = 1767225600123;
const char kJingUtf8[] =
    "\xE4\xBA\xAC"
    "A12345";  // 京A12345

KX_Parking_Result_Param Record(const std::vector<std::string>& args) {
  dpctl::ResultMessage msg;
  std::string error;
  EXPECT_TRUE(dpctl::BuildResultMessage(args, &msg, &error)) << error;
  return msg.record;
}

struct Step {
  const char* what;
  std::vector<std::string> args;  // the result, as dpctl's options
  // The events expected, as "space:state:plate" each.
  std::vector<std::string> events;
};

std::string Brief(const siteproto::SiteEvent& e) {
  return std::to_string(e.space) + ":" + std::to_string(e.state) + ":" + e.plate;
}

TEST(EventDeriver, ChangesOfStateAndOfAnOccupiedPlateMakeEvents) {
  // Each step's result follows the previous one.
  const std::vector<Step> steps = {
      {"first result: every space's state is new", {}, {"1:0:", "2:0:", "3:0:"}},
      {"the same again", {}, {}},
      {"a car parks (GB2312 plate)",
       {"--space", "1", "--plate", kJingUtf8, "--status", "1"},
       {std::string("1:1:") + kJingUtf8}},
      {"the same car again", {"--space", "1", "--plate", kJingUtf8, "--status", "1"}, {}},
      {"its plate is read differently",
       {"--space", "1", "--plate", "B88888", "--status", "1"},
       {"1:1:B88888"}},
      {"no plate read while occupied", {"--space", "1", "--plate", "-", "--status", "1"}, {"1:1:"}},
      {"a plate beginning _ is no plate", {"--space", "1", "--plate", "_X1", "--status", "1"}, {}},
      {"a car on the split line of space 2",
       {"--space", "1", "--plate", "-", "--status", "1", "--space", "2", "--status", "1",
        "--occupysplitline", "1"},
       {"2:3:"}},
      {"space 2 leaves the line, stays occupied",
       {"--space", "1", "--plate", "-", "--status", "1", "--space", "2", "--status", "1"},
       {"2:1:"}},
      {"space 3 switched off: no event; space 1 leaves",
       {"--space", "1", "--plate", "B88888", "--status", "0", "--space", "2", "--status", "1",
        "--space", "3", "--enable", "0"},
       {"1:0:B88888"}},
      {"a free space's plate changing makes no event",
       {"--space", "1", "--plate", "C1", "--status", "0", "--space", "2", "--status", "1",
        "--space", "3", "--enable", "0"},
       {}},
      {"space 3 back, still free as it was", {"--space", "2", "--status", "1"}, {}},
  };
  EventDeriver d;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::vector<std::string> got;
    for (const siteproto::SiteEvent& e : d.Derive(Record(s.args), kNow)) got.push_back(Brief(e));
    EXPECT_EQ(got, s.events);
  }
}

TEST(EventDeriver, StartsFromTheLastEventsOfTheOutbox) {
  EventDeriver d;
  Outbox::SpaceMemo occupied;
  occupied.known = true;
  occupied.state = siteproto::kOccupied;
  occupied.plate = kJingUtf8;
  Outbox::SpaceMemo free_space;
  free_space.known = true;
  d.Seed(1, occupied);
  d.Seed(2, free_space);
  // Space 3 is unknown: its first result makes an event.
  std::vector<siteproto::SiteEvent> e =
      d.Derive(Record({"--space", "1", "--plate", kJingUtf8, "--status", "1"}), kNow);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(Brief(e[0]), "3:0:");
  e = d.Derive(Record({"--space", "1", "--plate", "B1", "--status", "1"}), kNow);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(Brief(e[0]), "1:1:B1");
}

TEST(EventDeriver, EventFieldsComeFromTheSpace) {
  KX_Parking_Result_Param r = Record({"--space", "2", "--plate", "A1", "--status", "1"});
  struct Case {
    const char* what;
    uint32_t sec, usec;
    int confidence;
    const char* small_path;
    const char* full_path;
    int64_t time_ms;
    int conf;
    const char* picture;
  };
  const Case cases[] = {
      {"time stamp and small picture", 1767225600, 456000, 93, "/snap/s2_000007.jpg",
       "/snap/full_000007.jpg", 1767225600456, 93, "/snap/s2_000007.jpg"},
      {"no time stamp: the clock; no small picture: the full one", 0, 0, 50, "",
       "/snap/full_000008.jpg", kNow, 50, "/snap/full_000008.jpg"},
      {"confidence out of range", 0, 0, 130, "", "", kNow, 100, ""},
      {"negative confidence", 0, 0, -4, "", "", kNow, 0, ""},
      {"a path that is not plain ASCII is left out", 0, 0, 10, "/snap/\xBE\xA9.jpg",
       "/snap/full_000009.jpg", kNow, 10, ""},
      {"a blank in the path", 0, 0, 10, "/snap/a b.jpg", "", kNow, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KX_ParkingResult& s = r.spaces[1];
    s.sec = c.sec;
    s.usec = c.usec;
    s.confidence = c.confidence;
    parkrec::CopyText(s.imageSmallPath, sizeof s.imageSmallPath, c.small_path,
                      strlen(c.small_path) + 1);
    parkrec::CopyText(r.imagePath, sizeof r.imagePath, c.full_path, strlen(c.full_path) + 1);
    EventDeriver d;
    std::vector<siteproto::SiteEvent> e = d.Derive(r, kNow);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].space, 2);
    EXPECT_EQ(e[1].state, siteproto::kOccupied);
    EXPECT_EQ(e[1].plate, "A1");
    EXPECT_EQ(e[1].time_ms, c.time_ms);
    EXPECT_EQ(e[1].confidence, c.conf);
    EXPECT_EQ(e[1].picture, c.picture);
  }
}

TEST(EventDeriver, PlatesOfEveryKind) {
  struct Case {
    const char* what;
    std::string field;  // the license field's bytes (at most 16)
    std::string plate;
  };
  const Case cases[] = {
      {"the no-plate text", platform::kNoPlateText, ""},
      {"underscore then anything", "_A12345", ""},
      {"empty field", "", ""},
      {"ASCII", "B12345", "B12345"},
      {"GB2312",
       "\xBE\xA9"
       "A12345",
       kJingUtf8},
      {"a field without NUL", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"cut-off GB2312 keeps what converted", "A1\xBE", "A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KX_ParkingResult s;
    memset(&s, 0, sizeof s);
    memcpy(s.license, c.field.data(), std::min(c.field.size(), sizeof s.license));
    EXPECT_EQ(EventDeriver::PlateOf(s), c.plate);
  }
}

TEST(EventDeriver, StatesOfEveryKind) {
  struct Case {
    int enable, split, status, state;
  };
  const Case cases[] = {
      {0, 1, 1, EventDeriver::kDisabled},
      {1, 1, 0, 3},
      {1, 1, 1, 3},
      {1, 0, 1, 1},
      {1, 0, 3, 1},
      {1, 0, 0, 0},
      {1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enable << c.split << c.status);
    KX_ParkingResult s;
    memset(&s, 0, sizeof s);
    s.enable = c.enable;
    s.occupysplitline = c.split;
    s.parkingstatus = c.status;
    EXPECT_EQ(EventDeriver::StateOf(s), c.state);
  }
}

TEST(SiteConfig, StoredDocuments) {
  struct Case {
    const char* text;
    bool ok;
    const char* active_host;
    int port;
  };
  const Case cases[] = {
      {R"({"enable":0,"host":"","port":1883})", true, "", 1883},
      {R"({"enable":0,"host":"10.0.0.1","port":1883})", true, "", 1883},
      {R"({"enable":1,"host":"10.0.0.1","port":1884})", true, "10.0.0.1", 1884},
      {"{\n   \"enable\" : 1,\n   \"host\" : \"site\",\n   \"port\" : 1\n}\n", true, "site", 1},
      {R"({"enable":1,"host":"h","port":0})", false, "", 0},
      {R"({"enable":1,"host":"h","port":65536})", false, "", 0},
      {R"({"enable":2,"host":"h","port":1883})", false, "", 0},
      {R"({"enable":1,"host":7,"port":1883})", false, "", 0},
      {R"({"enable":1,"port":1883})", false, "", 0},
      {"not json", false, "", 0},
      {"[]", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SiteConfig cfg;
    cfg.host = "untouched";
    std::string why;
    EXPECT_EQ(ParseSiteConfig(c.text, &cfg, &why), c.ok);
    if (c.ok) {
      EXPECT_EQ(cfg.active_host(), c.active_host);
      EXPECT_EQ(cfg.port, c.port);
    } else {
      EXPECT_EQ(cfg.host, "untouched");
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(SiteConfig, CommandLineAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:1884", true, "127.0.0.1", 1884},
      {"site.example:1", true, "site.example", 1},
      {"[fd00::1]:1883", true, "fd00::1", 1883},
      {"fd00::1:1883", true, "fd00::1", 1883},
      {"host", false, "", 0},
      {":1883", false, "", 0},
      {"h:0", false, "", 0},
      {"h:65536", false, "", 0},
      {"h:12x", false, "", 0},
      {"h:", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SiteConfig cfg;
    EXPECT_EQ(ParseSiteAddress(c.text, &cfg), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(cfg.enable);
    EXPECT_EQ(cfg.host, c.host);
    EXPECT_EQ(cfg.port, c.port);
  }
}

}  // namespace
}  // namespace sitelink
