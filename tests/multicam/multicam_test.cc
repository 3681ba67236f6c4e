// Three simulated cameras, each in its own network namespace with its own
// address and processes, linked by their net-push forwarders over the web
// servers' "/net_push.php". The test runs in camera 2's namespace: it sends
// camera 2's results on its bus and reads every camera's totals over HTTP.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "bus_peer.h"
#include "clock.h"
#include "multicam_env.h"
#include "result_record.h"
#include "services.h"

namespace {

using testsupport::MultiCam;
using testsupport::ResultBytes;
using testsupport::SpaceFields;

const SpaceFields kFree{1, 0};
const SpaceFields kOccupied{1, 1};

// The business servers' aging period, shortened to the least they accept
// (their own entry is refreshed every 36 s), and the forwarders' repeat
// period, well inside it.
constexpr int kAgingMs = 40000;
constexpr int kRepeatMs = 10000;
// Aging removes an entry at the second check after its last refresh, and the
// checks run every kAgingMs from each camera's start (which lies before the
// test's start).
constexpr int kSpreadMs = 10000;  // start-up of the three cameras, polling

struct Totals {
  unsigned totle, free;
  const char* group;  // a group member of "get_net_status" and its value
  unsigned group_count;
};

bool Shows(int camera, const Totals& t) {
  Json::Value s = MultiCam::NetStatus(camera);
  auto is = [&s](const char* name, unsigned value) {
    return s[name].isUInt() && s[name].asUInt() == value;
  };
  return s.isObject() && is("totle", t.totle) && is("free", t.free) && is(t.group, t.group_count);
}

class MultiCamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cams_.Up()) << "see " << cams_.run_dir();
    start_ms_ = platform::MonotonicMs();
    ASSERT_TRUE(cams_.EnterCamera(2));
    ASSERT_TRUE(peer_.Join({"BUS_BROADCAST_MESSAGE"}));
  }
  void TearDown() override {
    peer_.Leave();
    cams_.Down();
  }
  // Waits until every camera in `cameras` shows `t`.
  bool AllShow(std::initializer_list<int> cameras, const Totals& t, int timeout_ms) {
    return testsupport::WaitFor(
        [&] {
          for (int c : cameras) {
            if (!Shows(c, t)) return false;
          }
          return true;
        },
        timeout_ms);
  }

  MultiCam cams_{kRepeatMs, kAgingMs};
  testsupport::BusPeer peer_;
  int64_t start_ms_ = 0;
};

TEST_F(MultiCamTest, TotalsFollowResultsAndAStoppedCameraAgesOut) {
  // Camera 2 watches the "l" group, camera 3 the "r" group, camera 1 "n".
  Json::Value pos;
  pos["pos"] = 1;
  ASSERT_EQ(MultiCam::Command(2, "set_dev_pos", pos)["state"], 200);
  pos["pos"] = 2;
  ASSERT_EQ(MultiCam::Command(3, "set_dev_pos", pos)["state"], 200);
  // Three free spaces each before any result.
  // A report lost while a camera was still starting comes again with the
  // forwarder's next repeat.
  ASSERT_TRUE(AllShow({1, 2, 3}, {9, 9, "l_totles", 3}, kRepeatMs + 5000));
  ASSERT_TRUE(AllShow({1, 2, 3}, {9, 9, "r_frees", 3}, 1000));
  ASSERT_TRUE(AllShow({1, 2, 3}, {9, 9, "n_totles", 3}, 1000));

  // A car parks on camera 2, then leaves.
  ASSERT_TRUE(peer_.Send("AVS_PARK_RECT_CHANGE", ResultBytes(kOccupied, kFree, kFree)));
  EXPECT_TRUE(AllShow({1, 3}, {9, 8, "l_frees", 2}, 5000));
  ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER", ResultBytes(kFree, kFree, kFree)));
  EXPECT_TRUE(AllShow({1, 3}, {9, 9, "l_frees", 3}, 5000));

  // Camera 3 goes away: its spaces leave the totals of the others.
  ASSERT_TRUE(cams_.Stop(3));
  const int64_t stopped_at_ms = platform::MonotonicMs();
  const int stopped_ms = static_cast<int>(stopped_at_ms - start_ms_);
  printf("camera 3 stopped %.1f s after the start\n", stopped_ms / 1e3);
  const int removal_ms = (stopped_ms / kAgingMs + 2) * kAgingMs;  // after the test's start
  const int limit_ms = removal_ms + kSpreadMs - stopped_ms;
  EXPECT_TRUE(AllShow({1, 2}, {6, 6, "r_totles", 0}, limit_ms));
  printf("camera 3 left the totals %.1f s after it stopped, %.1f s after the start\n",
         (platform::MonotonicMs() - stopped_at_ms) / 1e3,
         (platform::MonotonicMs() - start_ms_) / 1e3);
  // Only camera 3 left: camera 2's spaces are still counted by camera 1.
  EXPECT_TRUE(Shows(1, {6, 6, "l_totles", 3}));
}

}  // namespace
