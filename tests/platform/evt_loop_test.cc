#include "evt_loop.h"

#include <gtest/gtest.h>

#include <memory>

namespace kxconn {
namespace {

struct Counter {
  int runs = 0;
  EVT_TIMER* rearm = nullptr;  // re-armed with (0, 0) on the first run
  std::unique_ptr<EVT_TIMER>* destroy = nullptr;
};

int Count(int fd, short events, const void* user) {
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(events, 0);
  Counter* c = static_cast<Counter*>(const_cast<void*>(user));
  if (++c->runs == 1 && c->rearm) c->rearm->Start(0, 0);
  if (c->destroy) c->destroy->reset();
  return 0;
}

TEST(EvtLoop, TimerNeedsALoopAndACallback) {
  EVT_LOOP loop;
  EVT_TIMER t;
  EXPECT_FALSE(t.Start(0, 0));
  EXPECT_FALSE(t.Init(nullptr, Count, nullptr));
  EXPECT_FALSE(t.Init(&loop, nullptr, nullptr));
  EXPECT_EQ(loop.MsUntilNextDue(), -1);
}

TEST(EvtLoop, OnceRunsOnceAndPeriodicStaysArmed) {
  EVT_LOOP loop;
  Counter once_c, periodic_c;
  EVT_TIMER once, periodic;
  ASSERT_TRUE(once.Init(&loop, Count, &once_c));
  ASSERT_TRUE(periodic.Init(&loop, Count, &periodic_c));
  ASSERT_TRUE(once.Start(0, 0));
  ASSERT_TRUE(periodic.Start(0, 60000));
  EXPECT_EQ(loop.RunDue(), 2);
  EXPECT_EQ(loop.RunDue(), 0);
  EXPECT_EQ(once_c.runs, 1);
  EXPECT_EQ(periodic_c.runs, 1);
  EXPECT_FALSE(once.IsArmed());
  EXPECT_TRUE(periodic.IsArmed());
  int64_t next = loop.MsUntilNextDue();
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 60000);
  periodic.Stop();
  EXPECT_FALSE(periodic.IsArmed());
  EXPECT_EQ(loop.MsUntilNextDue(), -1);
}

TEST(EvtLoop, ReArmingMovesTheDueTime) {
  EVT_LOOP loop;
  Counter c;
  EVT_TIMER t;
  ASSERT_TRUE(t.Init(&loop, Count, &c));
  t.Start(60000, 0);
  EXPECT_EQ(loop.RunDue(), 0);
  t.Start(0, 0);
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(c.runs, 1);
}

TEST(EvtLoop, TimerReArmedInItsHandlerWaitsForTheNextRound) {
  EVT_LOOP loop;
  EVT_TIMER t;
  Counter c;
  c.rearm = &t;
  ASSERT_TRUE(t.Init(&loop, Count, &c));
  t.Start(0, 0);
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_TRUE(t.IsArmed());
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(c.runs, 2);
  EXPECT_FALSE(t.IsArmed());
}

TEST(EvtLoop, HandlerMayDestroyItsTimer) {
  EVT_LOOP loop;
  auto t = std::make_unique<EVT_TIMER>();
  Counter c;
  c.destroy = &t;
  ASSERT_TRUE(t->Init(&loop, Count, &c));
  t->Start(0, 5);
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(loop.RunDue(), 0);
}

TEST(EvtLoop, TimerOutlivingItsLoopIsInert) {
  Counter c;
  EVT_TIMER t;
  {
    EVT_LOOP loop;
    ASSERT_TRUE(t.Init(&loop, Count, &c));
    t.Start(0, 10);
  }
  EXPECT_FALSE(t.IsArmed());
  EXPECT_FALSE(t.Start(0, 0));
}

}  // namespace
}  // namespace kxconn
