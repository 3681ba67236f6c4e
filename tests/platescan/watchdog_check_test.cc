// The watchdog feed schedule, driven through simulated seconds.
#include <gtest/gtest.h>

#include <vector>

#include "alg_proc_watch_dog.h"

namespace {

// Feeds (as absolute seconds since start) over `minutes` minutes starting at
// second-of-minute `start`, with several checks per second like the main loop.
std::vector<unsigned> Feeds(unsigned start, unsigned minutes) {
  AlgProcWatchDog dog(1);
  std::vector<unsigned> feeds;
  for (unsigned t = 0; t < minutes * 60; ++t) {
    for (int check = 0; check < 3; ++check) {
      if (dog.Due((start + t) % 60, 4)) feeds.push_back(start + t);
    }
  }
  return feeds;
}

TEST(WatchdogCheck, FeedsFollowTheSecondsOfTheMinute) {
  struct Case {
    unsigned start;
    unsigned first_feed;  // absolute second
  };
  const Case cases[] = {{0, 4}, {2, 4}, {4, 4}, {30, 30}, {57, 57}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const std::vector<unsigned> feeds = Feeds(c.start, 3);
    ASSERT_FALSE(feeds.empty());
    EXPECT_EQ(feeds[0], c.first_feed);
    const unsigned first_boundary = (c.start / 60 + 1) * 60;
    for (size_t i = 1; i < feeds.size(); ++i) {
      EXPECT_LE(feeds[i] - feeds[i - 1], 8u);
      EXPECT_GE(feeds[i] - feeds[i - 1], 4u);
      if (feeds[i] >= first_boundary) {
        EXPECT_EQ(feeds[i] % 60 % 4, 0u) << feeds[i];
        EXPECT_GE(feeds[i] % 60, 4u) << "never on seconds 0-3";
      }
    }
  }
}

TEST(WatchdogCheck, OneFeedPerDueSecond) {
  AlgProcWatchDog dog(1);
  EXPECT_TRUE(dog.Due(8, 4));
  EXPECT_FALSE(dog.Due(8, 4));
  EXPECT_FALSE(dog.Due(11, 4));
  EXPECT_TRUE(dog.Due(12, 4));
  EXPECT_FALSE(dog.Due(2, 4)) << "the minute rolled over: reference restarts at 0";
  EXPECT_TRUE(dog.Due(4, 4));
}

}  // namespace
