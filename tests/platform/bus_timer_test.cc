// Timers of a poll handle's loop, run by DpClient_PollDpMessage.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bus_fixture.h"
#include "evt_loop.h"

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

// A poll that waits long returns early for what another thread does: a timer
// armed, a wake-up, input on a watched descriptor. Each case would otherwise
// end only with the poll's 30 s time-out.
TEST_F(BusFixture, LongPollReturnsForWhatAnotherThreadDoes) {
  kxconn::EVT_LOOP* loop = DpClient_GetEvtLoopFromPoll(handle_);
  ASSERT_NE(loop, nullptr);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  struct Seen {
    int timer = 0;
    int input = 0;
  } seen;
  kxconn::EVT_TIMER timer;
  ASSERT_TRUE(timer.Init(
      loop,
      [](int, short, const void* u) { return ++static_cast<Seen*>(const_cast<void*>(u))->timer; },
      &seen));
  ASSERT_TRUE(loop->WatchFd(
      fds[0], POLLIN,
      [](int fd, short, const void* u) {
        char buf[8];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        return ++static_cast<Seen*>(const_cast<void*>(u))->input;
      },
      &seen));
  const struct {
    const char* what;
    std::function<void()> act;
    std::function<bool()> done;
  } cases[] = {
      {"timer armed", [&] { timer.Start(0, 0); }, [&] { return seen.timer == 1; }},
      {"wake-up", [&] { loop->Wake(); }, [] { return true; }},
      {"input", [&] { EXPECT_EQ(write(fds[1], "x", 1), 1); }, [&] { return seen.input == 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::thread other(c.act);
    auto start = std::chrono::steady_clock::now();
    bool done = false;
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      ASSERT_GE(DpClient_PollDpMessage(handle_, 30000), 0);
      done = c.done();
    }
    other.join();
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  loop->UnwatchFd(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace bustest
