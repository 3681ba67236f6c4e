// Pure logic of the business server that needs neither bus nor store: request
// checking and the 4-second tick.
#include "business_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "business_server_test_peer.h"
#include "fake_bus.h"
#include "fake_store.h"
#include "raw_dp_message.h"
#include "request_limit_cases.h"
#include "services.h"
#include "shell_runner.h"
#include "watchdog.h"

namespace businessserver {
namespace {

TEST(CheckReqMsg, SizeLimitsAndParsing) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t data_size;
    int state;  // 0: the reply is left alone
    const char* error_msg;
  };
  std::vector<Case> cases = {
      {"size field far beyond the data", "{}", 0xFFFFFFFFu, 401, "request data is Error"},
      {"object without type", "{\"body\":1}", 10, 0, ""},
  };
  for (const testsupport::RequestLimitCase& c : testsupport::RequestLimitCases()) {
    cases.push_back({c.what, c.data, static_cast<uint32_t>(c.data.size()), c.state, c.error_msg});
  }
  platform_testing::FakeBus bus;
  platform_testing::FakeStore store;
  BusinessServer server(bus, store);
  BusinessServerTestPeer peer(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RawDpMessage msg("BUS_REQUEST_MESSAGE", c.data);
    msg.WithDataSize(c.data_size);
    Json::Value reply, request;
    EXPECT_EQ(peer.CheckReqMsg(reply, request, msg.get()), c.state == 0 ? 0 : -1);
    if (c.state == 0) {
      EXPECT_TRUE(reply.isNull());
      EXPECT_TRUE(request.isObject());
    } else {
      EXPECT_EQ(reply["state"].asInt(), c.state);
      EXPECT_EQ(reply["error_msg"].asString(), c.error_msg);
      EXPECT_FALSE(reply.isMember("type"));
    }
  }
}

class RecordingShell : public platform::ShellRunner {
 public:
  void Run(const std::string& command) override { lines.push_back(command); }
  void Sleep(unsigned int seconds) override { lines.push_back("sleep " + std::to_string(seconds)); }
  std::vector<std::string> lines;
};

class TickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_shared<RecordingShell>();
    peer_.SetShell(shell_);
  }
  void Tick() { peer_.Tick(); }
  platform_testing::FakeBus bus_;
  platform_testing::FakeStore store_;
  BusinessServer server_{bus_, store_};
  BusinessServerTestPeer peer_{server_};
  std::shared_ptr<RecordingShell> shell_;
};

const std::vector<std::string> kRestartLines = {
    "killall watchdog",  "killall cpulimit", "killall platescan",
    "sleep 1",           "./platescan &",    "./cpulimit -l 40  -e platescan &",
    "./watchdog -v 2 &",
};

TEST_F(TickTest, RestartComesOnThe21600thTickAndThenEveryDay) {
  for (int tick = 1; tick < 21600; ++tick) Tick();
  EXPECT_TRUE(shell_->lines.empty());
  Tick();
  EXPECT_EQ(shell_->lines, kRestartLines);
  EXPECT_EQ(peer_.restart_ticks(), 1u);
  shell_->lines.clear();
  for (int tick = 1; tick < 21600; ++tick) Tick();
  EXPECT_TRUE(shell_->lines.empty());
  Tick();
  EXPECT_EQ(shell_->lines, kRestartLines);
}

TEST_F(TickTest, ATriggeredResultPostponesTheRestartByAFullDay) {
  for (int tick = 1; tick <= 20000; ++tick) Tick();
  peer_.restart_ticks() = 1;  // what every triggered result does
  for (int tick = 1; tick < 21600; ++tick) Tick();
  EXPECT_TRUE(shell_->lines.empty());
  Tick();
  EXPECT_EQ(shell_->lines, kRestartLines);
}

TEST_F(TickTest, NetworkPushCounterWrapsOnEveryNinthTick) {
  std::vector<int> wraps;
  for (int tick = 1; tick <= 30; ++tick) {
    Tick();
    if (peer_.net_push_ticks() == 1) wraps.push_back(tick);
  }
  EXPECT_EQ(wraps, (std::vector<int>{9, 18, 27}));
}

TEST_F(TickTest, FeedsTheWatchdogOnlyWithAKey) {
  std::string dir = testsupport::MakeTempDir("tick-watchdog");
  setenv("PARKCAM_WATCHDOG_DIR", dir.c_str(), 1);
  std::string path = dir + "/bus";
  struct stat st;
  Tick();  // key 0: nothing registered, nothing fed
  EXPECT_NE(stat(path.c_str(), &st), 0);
  peer_.watchdog_key() = RegisterWatchDogKey("bus", 3, 20);
  ASSERT_NE(peer_.watchdog_key(), 0);
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  Tick();
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000);
  unsetenv("PARKCAM_WATCHDOG_DIR");
}

}  // namespace
}  // namespace businessserver
