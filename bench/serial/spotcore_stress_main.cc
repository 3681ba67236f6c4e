// bench_spotcore_stress: the time from a parking result published on the bus
// to the last byte of its RS-485 frames leaving spotcore (the handler that
// sets the LED sends them), while spotcore is under one of two stresses:
//
//   flood  another bus client publishes RATE network-push reports a second
//          (default 2000, about what one HTTP client gets through the web
//          server; 4 senders, each report different); also timed: the
//          answer to "get_net_status" during the flood.
//   hang   the store is stopped (SIGSTOP) while one settings write is
//          asked; the store resumes after the write was answered. Printed:
//          the write's answer and time, and whether the store holds it.
//
//   scripts/in-netns.sh build/bench/serial/bench_spotcore_stress flood|hang [COUNT] [RATE]
//
// Results go out every 20 ms. BENCH_SPOTCORE_BINARY runs another spotcore
// (e.g. of an older build); spotcore logs at the default level (1) unless
// KXLOG_LEVEL says otherwise.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_peer.h"
#include "kvdb_client.h"
#include "parking_result.h"
#include "pty_link.h"
#include "serial_bench.h"
#include "services.h"

namespace {

using serialbench::Percentile;
using serialbench::ReadBytes;
using serialbench::Result;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Processor time (user + system) of `pid` so far, in ms.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(paren + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i >= 14) ticks += atof(f.c_str());
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "flood";
  const int count = argc > 2 ? atoi(argv[2]) : 200;
  const int rate = argc > 3 ? atoi(argv[3]) : 2000;
  if (mode != "flood" && mode != "hang") {
    fprintf(stderr, "usage: bench_spotcore_stress flood|hang [COUNT]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = testsupport::MakeTempDir("bench-stress");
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
  const char* other = getenv("BENCH_SPOTCORE_BINARY");
  testsupport::Child spotcore;
  spotcore.Start(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
       other ? other : testsupport::BinaryPath("src/test/business_server/spotcore")},
      dir + "/spotcore.log",
      {"CAMERA_DEVICE_ROOT=" + dev, "PARKCAM_WATCHDOG_DIR=" + dir,
       std::string("KXLOG_LEVEL=") + (getenv("KXLOG_LEVEL") ? getenv("KXLOG_LEVEL") : "1")});
  testsupport::BusPeer peer;
  const std::string probe = testsupport::RequestText("get_device_frame_status", Json::Value());
  if (!peer.Join({}) ||
      !testsupport::WaitFor([&] { return peer.Request("BUS_REQUEST_MESSAGE", probe, 200).ok; },
                            15000)) {
    fprintf(stderr, "spotcore did not answer; log in %s\n", dir.c_str());
    return 1;
  }

  std::atomic<bool> done{false};
  std::atomic<long> sent{0};
  std::thread stress;
  std::string write_answer;
  double write_ms = -1;
  const pid_t store_pid = testsupport::StorePid(dir + "/store");
  if (mode == "flood") {
    static testsupport::BusPeer flooder;
    if (!flooder.Join({})) return 1;
    stress = std::thread([&] {
      const auto start = Clock::now();
      for (long i = 0; !done; ++i) {
        // Paced: report i leaves at i / rate seconds.
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / rate));
        const std::string report =
            "{\"s_addr\": " + std::to_string(167772161 + i % 4) +
            ", \"pos\": 0, \"totle\": 500, \"free\": " + std::to_string(i % 500) + "}";
        flooder.Send("BUS_NET_PUSH", report);
        sent = i + 1;
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else {
    if (store_pid <= 0) {
      fprintf(stderr, "store process not found\n");
      return 1;
    }
    // Joined here and kept to the end: a peer that leaves the bus while
    // another still uses it stops the other one's traffic too.
    static testsupport::BusPeer writer;
    if (!writer.Join({})) return 1;
    kill(store_pid, SIGSTOP);
    stress = std::thread([&] {
      Json::Value body;
      body["bench"] = 1;
      const auto t0 = Clock::now();
      auto reply = writer.Request("BUS_REQUEST_MESSAGE",
                                  testsupport::RequestText("set_parking_reserve_cfg", body), 20000);
      write_ms = MsSince(t0);
      write_answer = reply.ok ? reply.data : "(no answer)";
      kill(store_pid, SIGCONT);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const size_t frame_bytes = 2 * 23;
  const double cpu0 = CpuMs(spotcore.pid());
  const auto wall0 = Clock::now();
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    KX_Parking_Result_Param r = Result(i);
    auto t0 = Clock::now();
    peer.Send("AVS_PARK_RECT_CHANGE", std::string(reinterpret_cast<char*>(&r), sizeof(r)));
    if (!ReadBytes(line.master_fd(), frame_bytes, std::chrono::seconds(15))) {
      fprintf(stderr, "result %d: frames missing\n", i);
      break;
    }
    ms.push_back(MsSince(t0));
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(20));
  }
  const double cpu_ms = CpuMs(spotcore.pid()) - cpu0, wall_ms = MsSince(wall0);
  double status_ms = -1;
  if (mode == "flood") {
    const auto t0 = Clock::now();
    auto reply = peer.Request("BUS_REQUEST_MESSAGE",
                              testsupport::RequestText("get_net_status", Json::Value()), 20000);
    status_ms = reply.ok ? MsSince(t0) : -1;
  }
  done = true;
  stress.join();
  if (ms.empty()) return 1;
  printf("mode %s, results: %zu\n", mode.c_str(), ms.size());
  printf("result on the bus -> last RS-485 byte: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
         Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
  printf("spotcore's processor time: %.0f ms in %.0f ms\n", cpu_ms, wall_ms);
  if (mode == "flood") {
    printf("reports published: %ld; get_net_status answered in %.1f ms (-1: no answer)\n",
           sent.load(), status_ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dkvdb::KvdbClient kvdb;
    std::string stored;
    kvdb.InitKvdbClient("127.0.0.1", 5299);
    const bool held = kvdb.GetKey("bus_parking_reserve_cfg_value", &stored, true) &&
                      stored.find("bench") != std::string::npos;
    printf("settings write with the store stopped: answered in %.0f ms: %s\n", write_ms,
           write_answer.c_str());
    printf("after the store resumed it holds the write: %s\n", held ? "yes" : "no");
  }
  spotcore.Stop(SIGKILL);
  return 0;
}
