// The zone-to-frame logic of the sign driver: which counts it takes, the
// frames it makes of them, and when they are due.
#include "zone_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site_protocol.h"

namespace sitesign {
namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = ZoneBoard::Outcome;

std::string Count(const std::string& zone, int64_t free, int64_t total, int64_t t = 0) {
  siteproto::ZoneCount c;
  c.zone = zone;
  c.level = "L1";
  c.free = free;
  c.total = total;
  c.time_ms = t;
  return siteproto::EncodeZoneCount(c);
}

Outcome Give(ZoneBoard* b, const std::string& zone, int64_t free, int64_t t = 0) {
  std::string why;
  const std::string text = Count(zone, free, 100, t);
  return b->Take(siteproto::ZoneTopic(zone), text.data(), text.size(), &why);
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ZoneBoardTest, FramesFollowTheDisplayFormat) {
  struct Case {
    int64_t free;
    int addr;
    Bytes frame;
  } cases[] = {
      {5, 1, {0xAA, 0x01, 0x17, 0x01, 0x35, 0x8B}},
      {17, 2, {0xAA, 0x02, 0x17, 0x02, 0x31, 0x37, 0xB8}},
      {0, 3, {0xAA, 0x03, 0x17, 0x01, 0x30, 0x8C}},
      {120, 255, {0xAA, 0xFF, 0x17, 0x03, 0x31, 0x32, 0x30, 0x71}},
      // Beyond the frame's ten digits of a signed 32-bit count: its largest value.
      {int64_t{1} << 40,
       1,
       {0xAA, 0x01, 0x17, 0x0A, 0x32, 0x31, 0x34, 0x37, 0x34, 0x38, 0x33, 0x36, 0x34, 0x37, 0xBF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    EXPECT_EQ(ZoneBoard::Frame(c.free, c.addr), c.frame);
  }
}

TEST(ZoneBoardTest, SubscribesEachZoneOnce) {
  ZoneBoard b({{"L1-A", 1}, {"L1-B", 2}, {"L1-A", 3}});
  EXPECT_EQ(b.Topics(),
            (std::vector<std::string>{siteproto::ZoneTopic("L1-A"), siteproto::ZoneTopic("L1-B")}));
}

TEST(ZoneBoardTest, NothingIsShownBeforeTheFirstCount) {
  ZoneBoard b({{"L1-A", 1}});
  EXPECT_EQ(b.MsUntilDue(0), -1);
  EXPECT_TRUE(b.TakeDue(100000).empty());
  EXPECT_EQ(b.FreeOf("L1-A"), -1);
}

TEST(ZoneBoardTest, AChangeIsDueAtOnceOnEveryDisplayOfItsZone) {
  ZoneBoard b({{"L1-A", 1}, {"L1-B", 2}, {"L1-A", 3}});
  EXPECT_EQ(Give(&b, "L1-A", 17), Outcome::kChanged);
  EXPECT_EQ(b.MsUntilDue(1000), 0);
  EXPECT_EQ(b.TakeDue(1000), Concat({ZoneBoard::Frame(17, 1), ZoneBoard::Frame(17, 3)}));
  EXPECT_EQ(b.FreeOf("L1-A"), 17);
  EXPECT_EQ(b.FreeOf("L1-B"), -1);
  // Written: nothing more until the refresh or the next change.
  EXPECT_TRUE(b.TakeDue(1001).empty());
  EXPECT_EQ(Give(&b, "L1-A", 16), Outcome::kChanged);
  EXPECT_EQ(b.TakeDue(1002), Concat({ZoneBoard::Frame(16, 1), ZoneBoard::Frame(16, 3)}));
}

TEST(ZoneBoardTest, EveryZoneIsWrittenAgainAfterTheRefreshPeriod) {
  ZoneBoard b({{"L1-A", 1}, {"L1-B", 2}});
  Give(&b, "L1-A", 4);
  ASSERT_FALSE(b.TakeDue(1000).empty());
  Give(&b, "L1-B", 9);
  ASSERT_EQ(b.TakeDue(2000), ZoneBoard::Frame(9, 2));
  EXPECT_EQ(b.MsUntilDue(2000), 1000 + ZoneBoard::kRefreshMs - 2000);
  EXPECT_TRUE(b.TakeDue(1000 + ZoneBoard::kRefreshMs - 1).empty());
  EXPECT_EQ(b.TakeDue(1000 + ZoneBoard::kRefreshMs), ZoneBoard::Frame(4, 1));
  EXPECT_EQ(b.MsUntilDue(1000 + ZoneBoard::kRefreshMs),
            2000 + ZoneBoard::kRefreshMs - (1000 + ZoneBoard::kRefreshMs));
  EXPECT_EQ(b.TakeDue(2000 + ZoneBoard::kRefreshMs), ZoneBoard::Frame(9, 2));
}

TEST(ZoneBoardTest, ARepeatedCountIsNotAChange) {
  ZoneBoard b({{"L1-A", 1}});
  EXPECT_EQ(Give(&b, "L1-A", 3, 100), Outcome::kChanged);
  b.TakeDue(0);
  EXPECT_EQ(Give(&b, "L1-A", 3, 200), Outcome::kSame);
  EXPECT_TRUE(b.TakeDue(10).empty());
}

TEST(ZoneBoardTest, MessagesThatAreNotOurZonesCountsChangeNothing) {
  ZoneBoard b({{"L1-A", 1}});
  ASSERT_EQ(Give(&b, "L1-A", 7, 5000), Outcome::kChanged);
  b.TakeDue(0);
  struct Case {
    const char* what;
    std::string topic;
    std::string text;
  } cases[] = {
      {"another zone", siteproto::ZoneTopic("L2-A"), Count("L2-A", 1, 2)},
      {"not JSON", siteproto::ZoneTopic("L1-A"), "{\"zone\":"},
      {"empty (a cleared retained count)", siteproto::ZoneTopic("L1-A"), ""},
      {"free above total", siteproto::ZoneTopic("L1-A"), Count("L1-A", 9, 2)},
      {"negative free", siteproto::ZoneTopic("L1-A"), Count("L1-A", -1, 2)},
      {"zone other than its topic's", siteproto::ZoneTopic("L1-A"), Count("L1-B", 1, 2)},
      {"older than the one shown", siteproto::ZoneTopic("L1-A"), Count("L1-A", 1, 2, 4999)},
      {"far too long", siteproto::ZoneTopic("L1-A"), std::string(100000, ' ') + "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(b.Take(c.topic, c.text.data(), c.text.size(), &why), Outcome::kIgnored);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(b.FreeOf("L1-A"), 7);
    EXPECT_TRUE(b.TakeDue(1).empty());
  }
}

}  // namespace
}  // namespace sitesign
