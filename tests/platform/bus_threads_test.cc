// The SDK's shape: one thread polls for ever while other threads make
// synchronous requests.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bus_fixture.h"

namespace bustest {
namespace {

struct Expectation {
  std::string data;
  std::thread::id thread;
  int calls = 0;
  bool matched = false;
};

void CheckReply(DpPollHandle, const _TagDpMsg* msg, void* user) {
  Expectation* e = static_cast<Expectation*>(user);
  ++e->calls;
  e->matched = msg->type == DP_MSG_KIND_REPLY &&
               std::string(msg->data, msg->data_size) == e->data &&
               std::this_thread::get_id() == e->thread;
}

int MakeRequests(int thread_index, int count) {
  int good = 0;
  for (int i = 0; i < count; ++i) {
    Expectation e;
    e.data = "thread" + std::to_string(thread_index) + "-request" + std::to_string(i);
    e.thread = std::this_thread::get_id();
    int rc = DpClient_SendDpRequest("ECHO", 0, e.data.data(), static_cast<int>(e.data.size()),
                                    CheckReply, &e, 3000);
    good += rc == 1 && e.calls == 1 && e.matched;
  }
  return good;
}

TEST_F(BusFixture, EveryReplyReachesItsRequesterWhileAnotherThreadPolls) {
  ASSERT_TRUE(StartDpctl({"serve", "ECHO"}));
  ASSERT_TRUE(Listen({"NOISE"}));
  constexpr int kRequests = 1000;
  constexpr int kNoise = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> noise_seen{0};
  on_message_ = [&](const _TagDpMsg*) { ++noise_seen; };
  std::thread poller([&] {
    while (!stop) DpClient_PollDpMessage(handle_, 10);
  });
  std::thread noise([&] {
    for (int i = 0; i < kNoise; ++i) DpClient_SendDpMessage("NOISE", 0, "n", 1);
  });
  int good[2] = {0, 0};
  std::thread t0([&] { good[0] = MakeRequests(0, kRequests); });
  std::thread t1([&] { good[1] = MakeRequests(1, kRequests); });
  t0.join();
  t1.join();
  noise.join();
  bool all_noise = testsupport::WaitFor([&] { return noise_seen == kNoise; }, 10000);
  stop = true;
  poller.join();
  EXPECT_EQ(good[0], kRequests);
  EXPECT_EQ(good[1], kRequests);
  EXPECT_TRUE(all_noise) << noise_seen << " of " << kNoise << " messages delivered";
}

}  // namespace
}  // namespace bustest
