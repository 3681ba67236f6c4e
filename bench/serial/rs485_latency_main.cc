// bench_rs485_latency: the time from a parking result published on the bus to
// the last byte of its RS-485 frames leaving spotcore, against the real
// broker, store and spotcore, with the RS-485 line on a pseudo-terminal.
//
//   scripts/in-netns.sh build/bench/serial/bench_rs485_latency [COUNT]
//
// Each result enables two spaces, so the default layout answers it with two
// 23-byte frames. The driver waits for all 46 bytes before it sends the next
// result. Printed: median and percentiles of the measured times, and the
// time the same bytes take on the wire at 9600 baud (10 bits per byte).
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bus_peer.h"
#include "parking_result.h"
#include "pty_link.h"
#include "serial_bench.h"
#include "services.h"

namespace {

using serialbench::Percentile;
using serialbench::ReadBytes;
using serialbench::Result;

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? atoi(argv[1]) : 1000;
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = testsupport::MakeTempDir("bench-rs485");
  const std::string dev = dir + "/dev", work = dir + "/work";
  mkdir(dev.c_str(), 0755);
  mkdir(work.c_str(), 0755);
  testsupport::Broker broker(dir + "/bus");
  testsupport::Store store(dir + "/store");
  simpty::PtyLink line;
  std::string error;
  if (!broker.Start() || !store.Start() || !line.Open(dev + "/ttyAMA2", &error)) {
    fprintf(stderr, "set-up failed (run inside scripts/in-netns.sh) %s\n", error.c_str());
    return 1;
  }
  testsupport::Child spotcore;
  spotcore.Start({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
                  testsupport::BinaryPath("src/test/business_server/spotcore")},
                 dir + "/spotcore.log",
                 {"CAMERA_DEVICE_ROOT=" + dev, "PARKCAM_WATCHDOG_DIR=" + dir, "KXLOG_LEVEL=2"});
  testsupport::BusPeer peer;
  const std::string probe = testsupport::RequestText("get_device_frame_status", Json::Value());
  if (!peer.Join({}) ||
      !testsupport::WaitFor([&] { return peer.Request("BUS_REQUEST_MESSAGE", probe, 200).ok; },
                            15000)) {
    fprintf(stderr, "spotcore did not answer; log in %s\n", dir.c_str());
    return 1;
  }
  const size_t frame_bytes = 2 * 23;
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    KX_Parking_Result_Param r = Result(i);
    auto t0 = Clock::now();
    peer.Send("AVS_PARK_RECT_CHANGE", std::string(reinterpret_cast<char*>(&r), sizeof(r)));
    if (!ReadBytes(line.master_fd(), frame_bytes, std::chrono::seconds(5))) {
      fprintf(stderr, "result %d: frames missing\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double wire_ms = static_cast<double>(frame_bytes) * 10.0 * 1000.0 / 9600.0;
  printf("results: %d, frames per result: 2 (%zu bytes)\n", count, frame_bytes);
  printf(
      "result on the bus -> last frame byte out of spotcore: median %.3f ms, p90 %.3f ms, "
      "p99 %.3f ms, max %.3f ms\n",
      Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99), Percentile(ms, 1.0));
  printf("the same %zu bytes on the wire at 9600 baud: %.1f ms\n", frame_bytes, wire_ms);
  spotcore.Stop(SIGKILL);
  return 0;
}
