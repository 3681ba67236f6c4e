// A poller that waits in an event loop of its own (the web server's): what
// PrepareOutsideWait hands out must turn ready for everything the handle
// gets, or that loop sleeps through it. Each wait here is far longer than
// the time-out handed out, so a missing wake-up shows as a timed-out poll.
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bus_fixture.h"
#include "evt_loop.h"
#include "outside_wait.h"

namespace bustest {
namespace {

constexpr int kLongWaitMs = 10000;

class OutsideWaitTest : public BusFixture {
 protected:
  // One turn of an outside loop: prepare, wait on the descriptors, poll
  // without waiting. True when the wait ended because a descriptor was ready.
  bool WaitOutside(int wait_ms = kLongWaitMs) {
    int ms = dpclient::PrepareOutsideWait(handle_, &fds_);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 1000);  // the link's keep-alive needs a poll at least once a second
    int n = poll(fds_.data(), fds_.size(), wait_ms);
    DpClient_PollDpMessage(handle_, 0);
    return n > 0;
  }
  // Runs turns until `name` arrived; a turn that timed out fails the test.
  bool ArrivesByWakeUps(const std::string& name) {
    for (int turn = 0; turn < 20 && CountNamed(name) == 0; ++turn) {
      if (!WaitOutside()) return false;
    }
    return CountNamed(name) == 1;
  }

  std::vector<pollfd> fds_;
};

TEST_F(OutsideWaitTest, AnInvalidHandleGetsNothingToWaitOn) {
  fds_.push_back({0, POLLIN, 0});
  EXPECT_EQ(dpclient::PrepareOutsideWait(nullptr, &fds_), -1);
  EXPECT_TRUE(fds_.empty());
}

TEST_F(OutsideWaitTest, AMessageWakesTheOutsideWait) {
  ASSERT_TRUE(Listen({"OUTSIDE_PING"}));
  // Idle: the descriptors are quiet and the handle asks for a poll within a second.
  std::vector<pollfd> quiet;
  ASSERT_GE(dpclient::PrepareOutsideWait(handle_, &quiet), 1);
  ASSERT_FALSE(quiet.empty());
  EXPECT_EQ(poll(quiet.data(), quiet.size(), 0), 0);
  ASSERT_NE(StartDpctl({"send", "OUTSIDE_PING", "x"}), nullptr);
  EXPECT_TRUE(ArrivesByWakeUps("OUTSIDE_PING"));
}

// Another thread drives the connection during its synchronous request: the
// message it reads for this handle must wake the outside wait, which then
// does not watch the connection itself.
TEST_F(OutsideWaitTest, AMessageReadByARequestingThreadWakesTheOutsideWait) {
  ASSERT_TRUE(Listen({"OUTSIDE_PING"}));
  std::atomic<bool> requesting{true};
  std::thread requester([&] {
    // Nobody answers: the thread drives the connection for the whole time-out.
    DpClient_SendDpRequest("NOBODY_ANSWERS", 0, "q", 1, nullptr, nullptr, 3000);
    requesting = false;
  });
  testsupport::Child* sender = StartDpctl({"send", "OUTSIDE_PING", "x"});
  ASSERT_NE(sender, nullptr);
  EXPECT_TRUE(ArrivesByWakeUps("OUTSIDE_PING"));
  EXPECT_TRUE(requesting) << "the message came only after the request ended";
  requester.join();
}

TEST_F(OutsideWaitTest, ATimerArmedFromAnotherThreadWakesTheOutsideWait) {
  kxconn::EVT_LOOP* loop = DpClient_GetEvtLoopFromPoll(handle_);
  ASSERT_NE(loop, nullptr);
  std::atomic<int> ran{0};
  kxconn::EVT_TIMER timer;
  ASSERT_TRUE(timer.Init(
      loop,
      [](int, short, const void* user) {
        ++*static_cast<std::atomic<int>*>(const_cast<void*>(user));
        return 0;
      },
      &ran));
  int ms = dpclient::PrepareOutsideWait(handle_, &fds_);
  ASSERT_GE(ms, 1);
  std::thread armer([&] { timer.Start(0, 0); });
  armer.join();
  EXPECT_GT(poll(fds_.data(), fds_.size(), kLongWaitMs), 0);
  DpClient_PollDpMessage(handle_, 0);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace bustest
