// Load driver for spotcore: starts the broker, the store and spotcore in a
// temporary directory (run it inside scripts/in-netns.sh so the fixed ports are
// free), measures spotcore's resident and private memory and processor time
// while idle, publishes parking results as the video service does and measures
// again. With a third argument "webportal" the web server runs too, receiving
// every forwarded result, and is measured beside spotcore.
//
//   scripts/in-netns.sh build/bench/spotcore_load [results=10000] [idle_seconds=30] [webportal]
//
// Environment: SPOTCORE_LOAD_BINARY runs another spotcore (e.g. of an older
// build), SPOTCORE_LOAD_WRAP is a command prefix for it (e.g. valgrind),
// KXLOG_LEVEL its log level (default 2). PARKCAM_BINARY_DIR chooses the build
// whose programs run (bench/armel_budgets.sh runs the ARM build's under the
// emulator; see proc_memory.h for its figures).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "dpclient.h"
#include "parking_result.h"
#include "proc_memory.h"
#include "services.h"

namespace {

struct Counter {
  int forwarded = 0;
};

void OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  if (strcmp(msg->name, "BUS_SIMULATOR_TRIGGER") == 0) ++static_cast<Counter*>(user)->forwarded;
}

void OnReply(DpPollHandle, const _TagDpMsg* msg, void* user) {
  *static_cast<bool*>(user) = msg->type == DP_MSG_KIND_REPLY;
}

// utime + stime of the process, in clock ticks.
long long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close_paren = all.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(all.substr(close_paren + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = atoll(f.c_str());
    if (i == 15) {
      stime = atoll(f.c_str());
      break;
    }
  }
  return utime + stime;
}

std::string Result(int n) {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof r);
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    KX_ParkingResult& s = r.spaces[i];
    s.enable = 1;
    s.parkingstatus = (n + i) % 2;
    s.ischange = 1;
    s.triggertype = 2;
    s.confidence = 90;
    snprintf(s.license, sizeof s.license, "A%05d", n % 100000);
    snprintf(s.parkingframename, sizeof s.parkingframename, "space-%d", i + 1);
    snprintf(s.imageSmallPath, sizeof s.imageSmallPath, "/tmp/small-%d-%d.jpg", n, i);
  }
  snprintf(r.imagePath, sizeof r.imagePath, "/tmp/full-%d.jpg", n);
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

bool Answering(DpPollHandle) {
  static const char probe[] = "{\"type\":\"get_device_frame_status\"}";
  // A request that gets no reply also returns 1: only a reply counts.
  bool replied = false;
  DpClient_SendDpRequest("BUS_REQUEST_MESSAGE", 0, probe, sizeof probe - 1, OnReply, &replied, 200);
  return replied;
}

// Publishes `count` results, at most `window` ahead of what came back
// forwarded, so that no queue of the broker overflows.
double Publish(DpPollHandle handle, Counter* counter, int count, int window) {
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (counter->forwarded < count) {
    while (sent < count && sent - counter->forwarded < window) {
      std::string r = Result(sent++);
      DpClient_SendDpMessage("AVS_SIMULATOR_TRIGGER", 0, r.data(), static_cast<int>(r.size()));
    }
    if (DpClient_PollDpMessage(handle, 100) < 0) return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintMemory(const char* name, const char* when, pid_t pid) {
  const ProcMemory m = ReadProcMemory(pid);
  printf("%-10s %-22s RSS %6ld kB (TLS libraries %5ld kB), private %6ld kB\n", name, when, m.rss_kb,
         m.tls_rss_kb, m.private_kb);
}

bool StartWebportal(testsupport::Child* web, const std::string& dir) {
  const std::string root = dir + "/web";
  mkdir(root.c_str(), 0755);
  if (!web->Start({testsupport::BinaryPath("src/lib/webserver/webportal")}, dir + "/webportal.log",
                  {"PARKCAM_WEB_ROOT=" + root, "PARKCAM_WEB_PORT=80",
                   "PARKCAM_WATCHDOG_DIR=" + dir + "/watchdog", "KXLOG_LEVEL=2"})) {
    return false;
  }
  return testsupport::WaitFor([] { return testsupport::PortOpen(80); }, 30000);
}

}  // namespace

int main(int argc, char** argv) {
  const int results = argc > 1 ? atoi(argv[1]) : 10000;
  const int idle_seconds = argc > 2 ? atoi(argv[2]) : 30;
  const bool with_web = argc > 3 && strcmp(argv[3], "webportal") == 0;
  const std::string dir = testsupport::MakeTempDir("spotcore-load");
  const std::string dev = dir + "/dev", work = dir + "/work";
  mkdir(dev.c_str(), 0755);
  mkdir(work.c_str(), 0755);
  testsupport::Broker broker(dir + "/bus");
  testsupport::Store store(dir + "/store");
  if (!broker.Start() || !store.Start()) {
    fprintf(stderr, "broker or store did not start (run inside scripts/in-netns.sh)\n");
    return 1;
  }
  testsupport::Child spotcore;
  const char* binary = getenv("SPOTCORE_LOAD_BINARY");
  const char* wrap = getenv("SPOTCORE_LOAD_WRAP");
  const char* level = getenv("KXLOG_LEVEL");
  spotcore.Start(
      {"/bin/sh", "-c", "cd \"$0\" && exec $1 \"$2\"", work, wrap ? wrap : "",
       binary && *binary ? binary : testsupport::BinaryPath("src/test/business_server/spotcore")},
      dir + "/spotcore.log",
      {"CAMERA_DEVICE_ROOT=" + dev, std::string("KXLOG_LEVEL=") + (level ? level : "2")});
  testsupport::Child web;
  if (with_web && !StartWebportal(&web, dir)) {
    fprintf(stderr, "webportal does not serve; see %s/webportal.log\n", dir.c_str());
    return 1;
  }
  Counter counter;
  DpClient_Init("127.0.0.1", 5291);
  DpClient_Start(0);
  DpPollHandle handle = DpClient_CreatePollHandle(OnMessage, &counter, nullptr, nullptr, nullptr);
  const char* names[] = {"BUS_SIMULATOR_TRIGGER"};
  DpClient_HdlAddListenMessage(handle, names, 1);
  if (!testsupport::WaitFor([&] { return Answering(handle); }, 60000)) {
    fprintf(stderr, "spotcore does not answer; see %s/spotcore.log\n", dir.c_str());
    return 1;
  }
  const pid_t pid = spotcore.pid();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up settle
  PrintMemory("spotcore", "after start", pid);
  if (with_web) PrintMemory("webportal", "after start", web.pid());
  const long long cpu0 = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long long cpu1 = CpuTicks(pid);
  const double idle_cpu = 100.0 * (cpu1 - cpu0) / sysconf(_SC_CLK_TCK) / idle_seconds;
  const double secs = Publish(handle, &counter, results, 64);
  printf("spotcore CPU idle:            %.2f %% of one core over %d s\n", idle_cpu, idle_seconds);
  printf("results forwarded:            %d in %.2f s (%.0f/s)\n", counter.forwarded, secs,
         counter.forwarded / secs);
  const std::string after = "after " + std::to_string(results) + " results";
  PrintMemory("spotcore", after.c_str(), pid);
  if (with_web) PrintMemory("webportal", after.c_str(), web.pid());
  DpClient_Stop();
  if (wrap && *wrap) {
    kill(pid, SIGTERM);  // a profiler writes its output as it ends: give it time
    spotcore.Wait(120000);
  }
  return 0;
}
