// The sign driver against the real site broker (mosquitto with the site's
// configuration) and a pseudo-terminal whose far end the test reads as the
// signs would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include "line_far_end.h"
#include "services.h"
#include "site_broker.h"
#include "site_protocol.h"

namespace {

using sitetest::SiteBroker;
using testsupport::Child;

// YB display frames: AA addr 17 digits <ASCII digits> check (0x03 XOR the
// bytes before it).
const std::string kA17 = "\xAA\x01\x17\x02\x31\x37\xBB";  // 17 free, address 1
const std::string kA16 = "\xAA\x01\x17\x02\x31\x36\xBA";  // 16 free, address 1
const std::string kA12 = "\xAA\x01\x17\x02\x31\x32\xBE";  // 12 free, address 1
const std::string kB3 = "\xAA\x02\x17\x01\x33\x8E";       // 3 free, address 2
const std::string kB40 = "\xAA\x02\x17\x02\x34\x30\xBA";  // 40 free, address 2

constexpr int kWaitMs = 20000;

std::string Count(const std::string& zone, int64_t free, int64_t total) {
  siteproto::ZoneCount c;
  c.zone = zone;
  c.level = "L1";
  c.free = free;
  c.total = total;
  c.time_ms = 1767225600123;
  return siteproto::EncodeZoneCount(c);
}

class SitesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("sitesign");
    broker_.reset(new SiteBroker(dir_ + "/broker"));
    ASSERT_TRUE(far_end_.Start(dir_ + "/sign-line"));
  }

  // The run directory goes when the test passed; a failed one keeps it.
  void TearDown() override {
    sign_.Stop();
    broker_.reset();
    std::error_code ignored;
    if (!HasFailure()) std::filesystem::remove_all(dir_, ignored);
  }

  bool StartSign() {
    return sign_.Start(
        {testsupport::BinaryPath("src/sitesign/sitesign"), "--broker", "127.0.0.1:1883", "--line",
         dir_ + "/sign-line", "--zone", "L1-A", "--addr", "1", "--zone", "L1-B", "--addr", "2"},
        dir_ + "/sitesign.out", {"KXLOG_FILE=" + dir_ + "/sitesign.log"});
  }

  // Every byte from now until `frame` has arrived, `frame` included ("" when it
  // does not come).
  std::string CollectUntil(const std::string& frame) {
    std::string got;
    const bool seen = testsupport::WaitFor(
        [&] {
          got += far_end_.TakeAll();
          return got.find(frame) != std::string::npos;
        },
        kWaitMs);
    return seen ? got.substr(0, got.find(frame) + frame.size()) : "";
  }

  std::string dir_;
  std::unique_ptr<SiteBroker> broker_;
  serialtest::LineFarEnd far_end_;
  Child sign_;
};

TEST_F(SitesignTest, ShowsTheRetainedCountAndEveryChange) {
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), Count("L1-A", 17, 40)));
  ASSERT_TRUE(StartSign());
  EXPECT_TRUE(far_end_.WaitFor(kA17, kWaitMs));
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), Count("L1-A", 16, 40)));
  EXPECT_TRUE(far_end_.WaitFor(kA16, kWaitMs));
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-B"), Count("L1-B", 3, 8)));
  EXPECT_TRUE(far_end_.WaitFor(kB3, kWaitMs));
  EXPECT_TRUE(sign_.Running());
}

TEST_F(SitesignTest, RepeatsTheFramesWithoutANewCount) {
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-B"), Count("L1-B", 40, 40)));
  ASSERT_TRUE(StartSign());
  ASSERT_TRUE(far_end_.WaitFor(kB40, kWaitMs));
  // Nothing is published any more: the same frame comes again, and only it
  // (the other zone has no count yet).
  const std::string again = CollectUntil(kB40);
  EXPECT_EQ(again, kB40);
}

TEST_F(SitesignTest, WaitsForTheBrokerAndFollowsItThroughACrash) {
  ASSERT_TRUE(StartSign());
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), Count("L1-A", 17, 40)));
  ASSERT_TRUE(far_end_.WaitFor(kA17, kWaitMs));

  broker_->Kill();
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), Count("L1-A", 16, 40)));
  ASSERT_TRUE(far_end_.WaitFor(kA16, kWaitMs));
  // Bad counts while connected: logged and passed over, the sign goes on.
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), "{\"zone\":\"L1-A\",\"free\":"));
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), Count("L1-B", 3, 8)));
  ASSERT_TRUE(broker_->Publish(siteproto::ZoneTopic("L1-A"), Count("L1-A", 12, 40)));
  std::string since = CollectUntil(kA12);
  ASSERT_GE(since.size(), kA12.size());
  EXPECT_TRUE(sign_.Running());
  // Before the new count only the one before was repeated: neither bad count
  // reached the line.
  since.erase(since.size() - kA12.size());
  for (size_t at; (at = since.find(kA16)) != std::string::npos;) since.erase(at, kA16.size());
  EXPECT_EQ(since, "");
}

TEST_F(SitesignTest, RefusesABadCommandLine) {
  ASSERT_TRUE(
      sign_.Start({testsupport::BinaryPath("src/sitesign/sitesign"), "--broker", "127.0.0.1:1883",
                   "--line", dir_ + "/sign-line", "--zone", "L1/A", "--addr", "1"},
                  dir_ + "/bad.out"));
  const int status = sign_.Wait(kWaitMs);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(testsupport::ReadFile(dir_ + "/bad.out").find("--zone"), std::string::npos);
}

}  // namespace
