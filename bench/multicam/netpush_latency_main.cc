// bench_netpush_latency: the time from a parking result on camera 2 to the
// new totals on camera 1, with the three simulated cameras of
// scripts/multicam.sh (each its own namespace, broker, store, spotcore,
// webportal and forwarder).
//
//   tests/multicam/in-private-netns.sh build/bench/multicam/bench_netpush_latency [COUNT]
//
// Each change turns space 1 of camera 2 occupied or free in turn; the time
// runs from the result's publication on camera 2's bus until camera 1's
// "get_net_status" (asked over HTTP, as often as it answers) shows the new
// free total. Printed: every time, the median and the extremes.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bus_peer.h"
#include "multicam_env.h"
#include "result_record.h"
#include "services.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::MultiCam;
using testsupport::ResultBytes;
using testsupport::SpaceFields;

constexpr int kWaitMs = 10000;

unsigned FreeTotal(int camera) {
  Json::Value s = MultiCam::NetStatus(camera);
  return s.isObject() ? s["free"].asUInt() : ~0u;
}

// Asks again as soon as an answer is in: a pause between the questions
// would add to every measured time.
bool WaitFreeTotal(int camera, unsigned want) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Clock::now() < end) {
    if (FreeTotal(camera) == want) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? atoi(argv[1]) : 20;
  MultiCam cams;
  if (!cams.Up() || !cams.EnterCamera(2)) {
    fprintf(stderr, "cameras did not come up; see %s\n", cams.run_dir().c_str());
    return 1;
  }
  testsupport::BusPeer peer;
  if (!peer.Join({}) ||
      !testsupport::WaitFor([] { return FreeTotal(1) == 9 && FreeTotal(3) == 9; }, kWaitMs)) {
    fprintf(stderr, "totals of three cameras not seen\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const bool occupied = i % 2 == 0;
    const unsigned want = occupied ? 8 : 9;
    const std::string result =
        ResultBytes(SpaceFields{1, occupied ? 1 : 0}, SpaceFields{1, 0}, SpaceFields{1, 0});
    const Clock::time_point t0 = Clock::now();
    peer.Send("AVS_PARK_RECT_CHANGE", result);
    if (!WaitFreeTotal(1, want)) {
      fprintf(stderr, "change %d not seen on camera 1\n", i + 1);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    printf("change %2d: %.2f ms\n", i + 1, ms.back());
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  printf(
      "result on camera 2 -> totals on camera 1, %zu changes: median %.2f ms, min %.2f ms, "
      "max %.2f ms\n",
      n, median, sorted.front(), sorted.back());
  peer.Leave();
  return 0;
}
