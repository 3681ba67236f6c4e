// Losing the broker: status 101, reconnecting by itself, listened names
// restored without the caller, and giving up on a service that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "bus_fixture.h"

namespace bustest {
namespace {

// A TCP listener on the bus port that accepts connections but never speaks.
class SilentService {
 public:
  SilentService() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5291);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 1) == 0;
  }
  ~SilentService() { close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

TEST_F(BusFixture, BrokerRestartIsReportedAndListeningIsRestored) {
  ASSERT_TRUE(Listen({"AFTER_RESTART"}));
  int reconnect_while_down = -1;
  // As the servers do: try to reconnect from the status callback.
  on_status_ = [&](unsigned int status) {
    if (status == DP_STATUS_DISCONNECTED) reconnect_while_down = DpClient_HdlReConnect(handle_);
  };
  broker_->Stop();
  ASSERT_TRUE(PollUntil([&] { return HasStatus(DP_STATUS_DISCONNECTED); }));
  EXPECT_EQ(reconnect_while_down, 0);

  ReplySlot slot;
  EXPECT_EQ(DpClient_SendDpRequest("ANY", 0, "x", 1, ReplySlot::Callback, &slot, 3000), 0);
  EXPECT_EQ(slot.calls, 0) << "a request not sent runs no callback";
  EXPECT_EQ(DpClient_SendDpMessage("AFTER_RESTART", 0, "lost", 4), 0);

  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(PollUntil([&] { return HasStatus(DP_STATUS_CONNECTED); }));
  EXPECT_EQ(statuses_, (std::vector<unsigned int>{DP_STATUS_DISCONNECTED, DP_STATUS_CONNECTED}));
  EXPECT_EQ(DpClient_HdlReConnect(handle_), 1);

  std::string out;
  ASSERT_EQ(RunDpctl({"send", "AFTER_RESTART", "back"}, &out), 0) << out;
  ASSERT_TRUE(PollUntil([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0].name, "AFTER_RESTART");
  EXPECT_EQ(received_[0].data, "back");
}

TEST_F(BusFixture, RequestWaitingWhenTheConnectionDropsFailsOnce) {
  testsupport::Child* peer = StartDpctl({"listen", "SWALLOW"});  // never answers
  ASSERT_TRUE(peer);
  std::thread killer([&] {
    // The broker dies once the request has reached the listener.
    testsupport::WaitFor([&] { return Output(peer).find("SWALLOW request") != std::string::npos; },
                         10000);
    broker_->Stop();
  });
  ReplySlot slot;
  EXPECT_EQ(DpClient_SendDpRequest("SWALLOW", 0, "q", 1, ReplySlot::Callback, &slot, 3000), 1);
  killer.join();
  EXPECT_EQ(slot.calls, 1);
  EXPECT_EQ(slot.reply.kind, DP_MSG_KIND_FAILED);
  ASSERT_TRUE(PollUntil([&] { return HasStatus(DP_STATUS_DISCONNECTED); }));
  EXPECT_EQ(slot.calls, 1);
}

TEST_F(BusFixture, ReconnectGivesUpOnAServiceThatNeverAnswers) {
  broker_->Stop();
  ASSERT_TRUE(PollUntil([&] { return HasStatus(DP_STATUS_DISCONNECTED); }));
  {
    SilentService silent;
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(DpClient_HdlReConnect(handle_), 0);
  }
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(PollUntil([&] { return HasStatus(DP_STATUS_CONNECTED); }));
  ASSERT_TRUE(Listen({"ALIVE"}));
  ASSERT_EQ(DpClient_SendDpMessage("ALIVE", 0, "yes", 3), 1);
  ASSERT_TRUE(PollUntil([&] { return CountNamed("ALIVE") == 1; }));
}

}  // namespace
}  // namespace bustest
