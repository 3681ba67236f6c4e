#include "reply_routes.h"

#include <gtest/gtest.h>

#include <set>

namespace dpclient {
namespace {

ReplyRoute Route(const std::string& topic) {
  ReplyRoute r;
  r.topic = topic;
  return r;
}

TEST(ReplyRoutes, AnswersEachRequestOnce) {
  ReplyRoutes routes(16, 60000);
  ReplyRoute with_corr = Route("dp/r/a");
  with_corr.has_correlation = true;
  with_corr.correlation = std::string("\0\x01", 2);
  ReplyRoute empty_corr = Route("rr/x");
  empty_corr.has_correlation = true;
  uint32_t a = routes.Add(with_corr, 0);
  uint32_t b = routes.Add(Route("rr/none"), 0);
  uint32_t c = routes.Add(empty_corr, 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(std::set<uint32_t>({a, b, c}).size(), 3u);

  ReplyRoute out;
  ASSERT_TRUE(routes.Take(a, &out));
  EXPECT_EQ(out.topic, "dp/r/a");
  EXPECT_TRUE(out.has_correlation);
  EXPECT_EQ(out.correlation, std::string("\0\x01", 2));
  EXPECT_FALSE(routes.Take(a, &out)) << "a second reply has no route";
  ASSERT_TRUE(routes.Take(b, &out));
  EXPECT_FALSE(out.has_correlation);
  ASSERT_TRUE(routes.Take(c, &out));
  EXPECT_TRUE(out.has_correlation);
  EXPECT_TRUE(out.correlation.empty());
  EXPECT_FALSE(routes.Take(0, &out));
}

TEST(ReplyRoutes, ForgetsRoutesNobodyAnswered) {
  ReplyRoutes routes(16, 1000);
  uint32_t old_id = routes.Add(Route("old"), 0);
  uint32_t kept = routes.Add(Route("kept"), 900);
  routes.Add(Route("new"), 1500);  // 1500 ms after the first
  ReplyRoute out;
  EXPECT_FALSE(routes.Take(old_id, &out));
  EXPECT_TRUE(routes.Take(kept, &out));
}

TEST(ReplyRoutes, CapacityDropsTheOldest) {
  ReplyRoutes routes(2, 60000);
  uint32_t first = routes.Add(Route("1"), 0);
  uint32_t second = routes.Add(Route("2"), 0);
  uint32_t third = routes.Add(Route("3"), 0);
  EXPECT_EQ(routes.size(), 2u);
  ReplyRoute out;
  EXPECT_FALSE(routes.Take(first, &out));
  EXPECT_TRUE(routes.Take(second, &out));
  EXPECT_TRUE(routes.Take(third, &out));
}

TEST(ReplyRoutes, AnsweredRoutesDoNotAccumulate) {
  ReplyRoutes routes(4, 60000);
  ReplyRoute out;
  for (int i = 0; i < 10000; ++i) {
    uint32_t id = routes.Add(Route("t"), 0);
    ASSERT_TRUE(routes.Take(id, &out));
  }
  EXPECT_EQ(routes.size(), 0u);
  uint32_t a = routes.Add(Route("a"), 0);
  uint32_t b = routes.Add(Route("b"), 0);
  EXPECT_TRUE(routes.Take(a, &out));
  EXPECT_TRUE(routes.Take(b, &out));
}

}  // namespace
}  // namespace dpclient
