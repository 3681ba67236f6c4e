// A process that runs the bus client from an event loop of its own: here a
// plain poll() over what DpClient_HdlGetWatch names, never longer than its
// due time, then DpClient_HdlStep with what was found ready.
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>

#include "bus_fixture.h"

namespace bustest {
namespace {

class DriveTest : public BusFixture {
 protected:
  void Turn() {
    DpWatch w;
    ASSERT_EQ(DpClient_HdlGetWatch(handle_, &w), 1);
    ASSERT_GE(w.due_ms, 0);
    ASSERT_LE(w.due_ms, 1000);
    generations_.push_back(w.generation);
    pollfd p{w.fd, static_cast<short>(POLLIN | (w.want_write ? POLLOUT : 0)), 0};
    int n = poll(&p, 1, w.due_ms);  // a descriptor of -1 is skipped
    int ready = 0;
    if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) ready |= DP_READY_READ;
    if (n > 0 && (p.revents & POLLOUT)) ready |= DP_READY_WRITE;
    ASSERT_GE(DpClient_HdlStep(handle_, ready), 0);
  }
  bool DriveUntil(const std::function<bool()>& pred, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end || HasFatalFailure()) return false;
      Turn();
    }
    return true;
  }
  uint32_t Ask(const std::string& name, const std::string& data, ReplySlot* slot, int timeout_ms) {
    return DpClient_SendDpRequestAsync(name.c_str(), 0, data.empty() ? nullptr : data.data(),
                                       static_cast<int>(data.size()), ReplySlot::Callback, slot,
                                       timeout_ms);
  }

  std::vector<unsigned int> generations_;
};

TEST_F(DriveTest, AsynchronousRequestIsAnsweredInsideAStep) {
  ASSERT_TRUE(StartDpctl({"serve", "ECHO"}));
  struct Case {
    const char* label;
    std::string data;
  };
  const Case cases[] = {{"json", "{\"type\" : \"get_parking_color_cfg\"}"}, {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReplySlot slot;
    uint32_t id = Ask("ECHO", c.data, &slot, 3000);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(slot.calls, 0) << "the callback runs inside a step, not inside the call";
    ASSERT_TRUE(DriveUntil([&] { return slot.calls > 0; }));
    EXPECT_EQ(slot.calls, 1);
    EXPECT_EQ(slot.reply.kind, DP_MSG_KIND_REPLY);
    EXPECT_EQ(slot.reply.id, id);
    EXPECT_EQ(slot.reply.name, "ECHO");
    EXPECT_EQ(slot.reply.data, c.data);
    EXPECT_TRUE(slot.reply.well_formed);
  }
}

TEST_F(DriveTest, UnansweredRequestFailsOnceWhenItsTimeOutHasPassed) {
  ASSERT_TRUE(StartDpctl({"listen", "SWALLOW"}));  // never answers
  constexpr int kTimeoutMs = 300;
  ReplySlot slot;
  auto sent = std::chrono::steady_clock::now();
  uint32_t id = Ask("SWALLOW", "q", &slot, kTimeoutMs);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(DriveUntil([&] { return slot.calls > 0; }));
  // A lower bound only: failing before the time-out would be a fault.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_EQ(slot.reply.kind, DP_MSG_KIND_FAILED);
  EXPECT_EQ(slot.reply.id, id);
  EXPECT_EQ(slot.reply.name, "SWALLOW");
  EXPECT_EQ(slot.reply.data, "");
  Turn();
  EXPECT_EQ(slot.calls, 1);
}

TEST_F(DriveTest, RequestNotSentRunsNoCallback) {
  ReplySlot slot;
  EXPECT_EQ(Ask("", "q", &slot, 3000), 0u);
  EXPECT_EQ(Ask(std::string(64, 'N'), "q", &slot, 3000), 0u);
  Turn();
  EXPECT_EQ(slot.calls, 0);
}

TEST_F(DriveTest, InvalidHandleHasNoWatchAndNoStep) {
  DpWatch w;
  w.fd = 7;
  EXPECT_EQ(DpClient_HdlGetWatch(nullptr, &w), 0);
  EXPECT_EQ(w.fd, -1);
  EXPECT_EQ(DpClient_HdlGetWatch(handle_, nullptr), 0);
  EXPECT_EQ(DpClient_HdlStep(nullptr, DP_READY_READ), -1);
}

// The steps alone notice the loss, reconnect, restore the listened names and
// fail the request that was waiting; the socket's generation tells the loop
// to drop its registration.
TEST_F(DriveTest, StepsReconnectAfterABrokerRestart) {
  ASSERT_TRUE(Listen({"AFTER_RESTART"}));
  ASSERT_TRUE(StartDpctl({"listen", "SWALLOW"}));
  ReplySlot waiting;
  ASSERT_NE(Ask("SWALLOW", "q", &waiting, 30000), 0u);
  Turn();
  unsigned int before = generations_.back();
  broker_->Stop();
  ASSERT_TRUE(DriveUntil([&] { return HasStatus(DP_STATUS_DISCONNECTED); }));
  ASSERT_TRUE(DriveUntil([&] { return waiting.calls > 0; }));
  EXPECT_EQ(waiting.calls, 1);
  EXPECT_EQ(waiting.reply.kind, DP_MSG_KIND_FAILED);

  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(DriveUntil([&] { return HasStatus(DP_STATUS_CONNECTED); }));
  EXPECT_EQ(statuses_, (std::vector<unsigned int>{DP_STATUS_DISCONNECTED, DP_STATUS_CONNECTED}));
  Turn();
  EXPECT_NE(generations_.back(), before);

  ASSERT_TRUE(StartDpctl({"send", "AFTER_RESTART", "back"}));
  ASSERT_TRUE(DriveUntil([&] { return CountNamed("AFTER_RESTART") == 1; }));
  ASSERT_TRUE(StartDpctl({"serve", "ECHO"}));
  ReplySlot slot;
  ASSERT_NE(Ask("ECHO", "again", &slot, 3000), 0u);
  ASSERT_TRUE(DriveUntil([&] { return slot.calls > 0; }));
  EXPECT_EQ(slot.reply.kind, DP_MSG_KIND_REPLY);
  EXPECT_EQ(slot.reply.data, "again");
  EXPECT_EQ(waiting.calls, 1);
}

}  // namespace
}  // namespace bustest
