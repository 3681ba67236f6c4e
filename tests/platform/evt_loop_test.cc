#include "evt_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <vector>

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

// One wait of a poller over the loop's descriptors, as the bus client does it.
bool WaitOnce(EVT_LOOP* loop, int timeout_ms) {
  std::vector<pollfd> fds;
  loop->CollectWaitFds(&fds);
  if (poll(fds.data(), fds.size(), timeout_ms) < 0) return false;
  return loop->NoteWaitResult(fds.data(), fds.size());
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  void Drain() {
    char buf[16];
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
  }
};

struct FdLog {
  int runs = 0;
  int fd = -1;
  short revents = 0;
  Pipe* drain = nullptr;
};

int OnFd(int fd, short revents, const void* user) {
  FdLog* log = static_cast<FdLog*>(const_cast<void*>(user));
  ++log->runs;
  log->fd = fd;
  log->revents = revents;
  if (log->drain) log->drain->Drain();
  return 0;
}

TEST(EvtLoop, GatedTimerRunsOnlyWhileItsDescriptorHasInput) {
  EVT_LOOP loop;
  Pipe line;
  Counter c;
  EVT_TIMER t;
  ASSERT_TRUE(t.Init(&loop, Count, &c));
  ASSERT_TRUE(t.SetReadGate(line.fds[0]));
  t.Start(0, 10);
  EXPECT_EQ(loop.MsUntilNextDue(), -1) << "an idle line sets no time-out";
  EXPECT_FALSE(WaitOnce(&loop, 0));
  EXPECT_EQ(loop.RunDue(), 0);

  line.Put();
  EXPECT_TRUE(WaitOnce(&loop, 1000));
  EXPECT_EQ(loop.MsUntilNextDue(), 0) << "input makes the passed due time count";
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(c.runs, 1);
  EXPECT_TRUE(t.IsArmed());

  // Input still pending right after a run: the next run keeps the period.
  EXPECT_TRUE(WaitOnce(&loop, 1000));
  int64_t next = loop.MsUntilNextDue();
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 10);
  line.Drain();
  ASSERT_TRUE(t.SetReadGate(line.fds[0]));
  EXPECT_EQ(loop.MsUntilNextDue(), -1) << "gated again, the drained line sets no time-out";
  ASSERT_TRUE(t.SetReadGate(-1));
  EXPECT_GE(loop.MsUntilNextDue(), 0) << "ungated, the timer counts again";
}

TEST(EvtLoop, GatedTimerWithoutLoopIsRefused) {
  EVT_TIMER t;
  EXPECT_FALSE(t.SetReadGate(0));
}

TEST(EvtLoop, WatchedDescriptorRunsItsHandlerWhileReady) {
  EVT_LOOP loop;
  Pipe p;
  FdLog log;
  EXPECT_FALSE(loop.WatchFd(-1, POLLIN, OnFd, &log));
  EXPECT_FALSE(loop.WatchFd(p.fds[0], 0, OnFd, &log));
  EXPECT_FALSE(loop.WatchFd(p.fds[0], POLLIN, nullptr, &log));
  ASSERT_TRUE(loop.WatchFd(p.fds[0], POLLIN, OnFd, &log));
  EXPECT_FALSE(WaitOnce(&loop, 0));
  EXPECT_EQ(loop.RunReady(), 0);

  p.Put();
  EXPECT_TRUE(WaitOnce(&loop, 1000));
  EXPECT_EQ(loop.RunReady(), 1);
  EXPECT_EQ(log.fd, p.fds[0]);
  EXPECT_TRUE(log.revents & POLLIN);
  EXPECT_TRUE(WaitOnce(&loop, 1000)) << "level-triggered: still readable";
  log.drain = &p;
  EXPECT_EQ(loop.RunReady(), 1);
  EXPECT_FALSE(WaitOnce(&loop, 0)) << "drained";

  p.Put();
  EXPECT_TRUE(WaitOnce(&loop, 1000));
  loop.UnwatchFd(p.fds[0]);
  EXPECT_EQ(loop.RunReady(), 0) << "an unwatched descriptor's handler does not run";
  EXPECT_EQ(log.runs, 2);
}

TEST(EvtLoop, WakeEndsTheNextWait) {
  EVT_LOOP loop;
  loop.Wake();
  loop.Wake();  // merged
  EXPECT_TRUE(WaitOnce(&loop, 10000));
  EXPECT_FALSE(WaitOnce(&loop, 0)) << "one wake-up ends one wait";
}

TEST(EvtLoop, TimerArmedDuringAWaitEndsIt) {
  EVT_LOOP loop;
  Counter c;
  EVT_TIMER t;
  ASSERT_TRUE(t.Init(&loop, Count, &c));
  loop.SetWaitingUntil(EVT_LOOP::NowMs() + 60000);
  t.Start(60000 * 2, 0);
  EXPECT_FALSE(WaitOnce(&loop, 0)) << "a later timer leaves the wait alone";
  t.Start(0, 0);
  EXPECT_TRUE(WaitOnce(&loop, 10000));
  loop.SetWaitingUntil(0);
  EXPECT_EQ(loop.RunDue(), 1);
}

}  // namespace
}  // namespace kxconn
