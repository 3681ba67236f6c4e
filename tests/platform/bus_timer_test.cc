// Timers of a poll handle's loop, run by DpClient_PollDpMessage.
#include <string>

#include "bus_fixture.h"

namespace bustest {
namespace {

struct TimerLog {
  int once = 0;
  int periodic = 0;
  int moved = 0;
  int self_rearmed = 0;
  bool sentinel = false;
  kxconn::EVT_TIMER* self = nullptr;
};

TimerLog* Log(const void* user) { return static_cast<TimerLog*>(const_cast<void*>(user)); }

TEST_F(BusFixture, TimersRunOncePeriodicallyAndReArmed) {
  kxconn::EVT_LOOP* loop = DpClient_GetEvtLoopFromPoll(handle_);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(DpClient_GetEvtLoopFromPoll(nullptr), nullptr);
  TimerLog log;
  kxconn::EVT_TIMER once, periodic, moved, self_rearmed, sentinel;
  log.self = &self_rearmed;
  ASSERT_TRUE(once.Init(
      loop, [](int, short, const void* u) { return ++Log(u)->once; }, &log));
  ASSERT_TRUE(periodic.Init(
      loop, [](int, short, const void* u) { return ++Log(u)->periodic; }, &log));
  ASSERT_TRUE(moved.Init(
      loop, [](int, short, const void* u) { return ++Log(u)->moved; }, &log));
  ASSERT_TRUE(self_rearmed.Init(
      loop,
      [](int, short, const void* u) {
        if (++Log(u)->self_rearmed == 1) Log(u)->self->Start(5, 0);
        return 0;
      },
      &log));
  ASSERT_TRUE(sentinel.Init(
      loop,
      [](int, short, const void* u) {
        Log(u)->sentinel = true;
        return 0;
      },
      &log));

  once.Start(20, 0);
  periodic.Start(10, 10);
  moved.Start(3600 * 1000, 0);
  moved.Start(30, 0);  // re-arming replaces the first due time
  self_rearmed.Start(10, 0);
  ASSERT_TRUE(PollUntil([&] { return log.periodic >= 5; }));
  periodic.Stop();
  int periodic_runs = log.periodic;
  sentinel.Start(200, 0);  // due after every other timer
  ASSERT_TRUE(PollUntil([&] { return log.sentinel; }));

  EXPECT_EQ(log.once, 1);
  EXPECT_EQ(log.moved, 1);
  EXPECT_EQ(log.self_rearmed, 2);
  EXPECT_EQ(log.periodic, periodic_runs) << "a stopped timer stays stopped";
  EXPECT_FALSE(once.IsArmed());
  EXPECT_FALSE(periodic.IsArmed());
  EXPECT_TRUE(moved.Start(3600 * 1000, 0));
  EXPECT_TRUE(moved.IsArmed());
}

}  // namespace
}  // namespace bustest
