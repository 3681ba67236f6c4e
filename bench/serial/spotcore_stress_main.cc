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
#include <dirent.h>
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
#include "services.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

KX_Parking_Result_Param Result(int i) {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof(r));
  const unsigned char plate[] = {0xBE, 0xA9, 'A', '1', '2', '3', '4', '5'};
  for (int s = 0; s < 2; ++s) {
    memcpy(r.spaces[s].license, plate, sizeof(plate));
    snprintf(r.spaces[s].parkingframename, sizeof(r.spaces[s].parkingframename), "A%d", s);
    r.spaces[s].enable = 1;
    r.spaces[s].ischange = 1;
    r.spaces[s].parkingstatus = (i + s) % 2;
  }
  return r;
}

bool ReadBytes(int fd, size_t want) {
  size_t got = 0;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (got < want && Clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n > 0) got += static_cast<size_t>(n);
  }
  return got == want;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

// The redis-server working in `dir` (it changes into its data directory).
pid_t StorePid(const std::string& dir) {
  pid_t found = -1;
  DIR* d = opendir("/proc");
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    if (atoi(e->d_name) <= 0) continue;
    const std::string proc = "/proc/" + std::string(e->d_name);
    std::ifstream in(proc + "/comm");
    std::string comm;
    std::getline(in, comm);
    char cwd[4096];
    const ssize_t n = readlink((proc + "/cwd").c_str(), cwd, sizeof cwd - 1);
    const std::string where = n > 0 ? std::string(cwd, static_cast<size_t>(n)) : "";
    if (comm == "redis-server" && where.rfind(dir, 0) == 0) {
      found = atoi(e->d_name);
    }
  }
  if (d) closedir(d);
  return found;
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
  const pid_t store_pid = StorePid(dir + "/store");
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
    if (!ReadBytes(line.master_fd(), frame_bytes)) {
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
