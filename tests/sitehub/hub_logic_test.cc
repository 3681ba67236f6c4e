// Pure logic of sitehub: the events/s window, history binning, query
// decoding and zone counting.
#include <gtest/gtest.h>

#include "api_handler.h"
#include "history.h"
#include "hub_stats.h"
#include "message_queue.h"
#include "site_file_parser.h"
#include "zone_counter.h"

namespace sitehub {
namespace {

TEST(HubStatsTest, EventsPerSecondCoversTheLastMinuteOnly) {
  HubStats s;
  const int64_t t0 = 1767225600000;
  s.Stored(60, t0);
  s.Stored(120, t0 + 30000);
  EXPECT_DOUBLE_EQ(s.EventsPerSecond(t0 + 30500), 3.0);
  EXPECT_DOUBLE_EQ(s.EventsPerSecond(t0 + 61000), 2.0);  // the first second left the window
  EXPECT_DOUBLE_EQ(s.EventsPerSecond(t0 + 89000), 2.0);
  // 60 s after the second of the 120 its slot is reused, from zero.
  s.Stored(6, t0 + 90000);
  EXPECT_DOUBLE_EQ(s.EventsPerSecond(t0 + 90000), 0.1);
  EXPECT_EQ(s.StoredTotal(), 186);
  s.Count("malformed");
  s.Count("malformed", 2);
  EXPECT_EQ(s.Counts().at("malformed"), 3);
}

TEST(MessageQueueTest, BoundedInMessagesAndBytesTakenInOrder) {
  MessageQueue q(3, 10);
  EXPECT_TRUE(q.Push({"a", "1234"}));
  EXPECT_TRUE(q.Push({"b", "123456"}));
  EXPECT_FALSE(q.Push({"c", "1"}));  // 11 bytes
  std::vector<InMessage> got = q.Take(1, 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].topic, "a");
  EXPECT_TRUE(q.Push({"c", "1"}));
  EXPECT_TRUE(q.Push({"d", ""}));
  EXPECT_FALSE(q.Push({"e", ""}));  // 3 messages
  EXPECT_EQ(q.Size(), 3u);
  got = q.Take(10, 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].topic, "d");
  EXPECT_TRUE(q.Take(10, 0).empty());
}

EventRow Ev(const std::string& cam, int space, int state, int64_t t) {
  EventRow e;
  e.camera = cam;
  e.space = space;
  e.state = state;
  e.time_ms = t;
  return e;
}

TEST(BinHistoryTest, CountsAtTheBinsEndAndTransitions) {
  std::vector<SpaceKey> spaces = {{"C1", 1}, {"C1", 2}, {"C2", 1}};
  std::map<SpaceKey, int> initial = {{{"C1", 1}, 1}, {{"C9", 1}, 1}};  // C9 is not in the zone
  std::vector<EventRow> events = {
      Ev("C1", 2, 1, 100),  // unknown -> occupied: no entry, occupied +1
      Ev("C1", 1, 0, 150),  // exit
      Ev("C9", 1, 0, 160),  // another zone's space: ignored
      Ev("C1", 1, 2, 210),  // free -> reserved: an entry
      Ev("C2", 1, 0, 220),  // unknown -> free
      Ev("C2", 1, 1, 299),  // entry
  };
  std::vector<HistoryBin> bins = BinHistory(spaces, initial, events, 100, 350, 100);
  struct Want {
    int64_t start, end, occupied, entries, exits;
  };
  const Want want[] = {{100, 200, 1, 0, 1}, {200, 300, 3, 2, 0}, {300, 350, 3, 0, 0}};
  ASSERT_EQ(bins.size(), 3u);
  for (size_t i = 0; i < bins.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bins[i].start_ms, want[i].start);
    EXPECT_EQ(bins[i].end_ms, want[i].end);
    EXPECT_EQ(bins[i].occupied, want[i].occupied);
    EXPECT_EQ(bins[i].entries, want[i].entries);
    EXPECT_EQ(bins[i].exits, want[i].exits);
  }
}

TEST(ParseQueryTest, DecodesAndRefusesBadEscapes) {
  struct Case {
    std::string query;
    bool ok;
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"", true, {}},
      {"zone=L1-A", true, {{"zone", "L1-A"}}},
      {"plate=%E4%BA%AC+A1&x", true, {{"plate", "京 A1"}, {"x", ""}}},
      {"a=1&a=2&&b=%41", true, {{"a", "2"}, {"b", "A"}}},
      {"a=%4", false, {}},
      {"a=%G1", false, {}},
      {"%=1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::map<std::string, std::string> got;
    EXPECT_EQ(ParseQuery(c.query, &got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(ZoneCounterTest, UnknownSpacesAreNotFreeAndOthersAreIgnored) {
  SiteFile site;
  std::string error;
  ASSERT_TRUE(SiteFileParser().Parse("site",
                                     "level L plan 9 9\nzone Z level L\ncamera C\n"
                                     "space C 1 zone Z name a at 1 1\n"
                                     "space C 2 zone Z name b at 1 1\n"
                                     "space C 3 zone Z name c at 1 1\n",
                                     &site, &error))
      << error;
  ZoneCounter counter(site);
  std::vector<SpaceRow> rows(3);
  rows[0].camera = "C";
  rows[0].space = 1;
  rows[0].state = 0;
  rows[1].camera = "C";
  rows[1].space = 2;
  rows[1].state = 1;
  rows[2].camera = "X";  // not of the site file
  rows[2].space = 1;
  rows[2].state = 0;
  siteproto::ZoneCount c = counter.Count("Z", rows);
  EXPECT_EQ(c.total, 3);
  EXPECT_EQ(c.free, 1);  // space 3 never reported
  EXPECT_EQ(c.level, "L");
}

}  // namespace
}  // namespace sitehub
