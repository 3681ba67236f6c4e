// site_latency: how long a parking result on a camera's bus takes to show as
// the zone's count on the site broker, and on the sign's line.
//
//   site_latency --result-cmd "CMD" --zone ZONE [--broker HOST:PORT]
//                [--space N] [--count K] [--sign-log FILE --sign-addr A]
//
// CMD is how to run the camera's dpctl (for example "nsenter
// --net=/run/netns/ps-cam1 build/src/platform/dpctl"); the bench appends "result --space N --status S
// --enable 1 --ischange 1 --plate P". The space is first set free; then K
// times it turns occupied or free in turn, and each time the bench waits for
// the zone's retained count on the site broker to show the free count one
// lower or higher. With --sign-log (the guidance-screen simulator's output on
// sitesign's line) it also waits for the line "YB display A: F free" of the
// new count. The time runs from just before the command starts. The camera
// must make no other changes in that zone meanwhile (a scenario of "none").
// Prints p50/p95/p99 of both. A measuring tool, not a test.
#include <mosquitto.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "clock.h"
#include "latency_probe.h"

namespace {

constexpr int kWaitMs = 10000;
// How long the first result may take to change the count.
constexpr int kSettleMs = 3000;

struct Options {
  std::string result_cmd;
  std::string zone;
  std::string host = "127.0.0.1";
  int port = 1883;
  int space = 1;
  int count = 50;
  std::string sign_log;
  int sign_addr = 1;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--result-cmd") {
      o->result_cmd = v;
    } else if (a == "--zone") {
      o->zone = v;
    } else if (a == "--broker") {
      const size_t c = v.rfind(':');
      if (c == std::string::npos) return false;
      o->host = v.substr(0, c);
      o->port = atoi(v.c_str() + c + 1);
    } else if (a == "--space") {
      o->space = atoi(v.c_str());
    } else if (a == "--count") {
      o->count = atoi(v.c_str());
    } else if (a == "--sign-log") {
      o->sign_log = v;
    } else if (a == "--sign-addr") {
      o->sign_addr = atoi(v.c_str());
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !o->result_cmd.empty() && !o->zone.empty() && o->space >= 1 &&
         o->space <= 3 && o->count > 0 && o->port > 0;
}

// Runs the result command for `status` through the shell; its exit status.
int SendResult(const Options& o, int status, int k) {
  const std::string cmd = o.result_cmd + " result --space " + std::to_string(o.space) +
                          " --status " + std::to_string(status) +
                          " --enable 1 --ischange 1 --plate LAT" + std::to_string(10000 + k) +
                          " >/dev/null";
  return system(cmd.c_str());
}

// The guidance-screen log from its current end: waits for the line of
// display `addr` showing `free`. Returns the monotonic time it was seen, -1
// on time-out.
int64_t WaitSignLine(std::ifstream* log, int addr, int64_t free, int ms) {
  const std::string want =
      "YB display " + std::to_string(addr) + ": " + std::to_string(free) + " free";
  const int64_t deadline = platform::MonotonicMs() + ms;
  std::string line;
  while (platform::MonotonicMs() < deadline) {
    if (std::getline(*log, line)) {
      if (line.find(want) != std::string::npos) return platform::MonotonicUs();
      continue;
    }
    log->clear();
    platform::SleepMs(2);
  }
  return -1;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

void Print(const char* what, const std::vector<double>& ms, int missing) {
  printf("%s ms: p50 %.1f p95 %.1f p99 %.1f max %.1f (%zu changes, %d not seen in %d s)\n", what,
         Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(ms, 0.99), Percentile(ms, 1.0),
         ms.size(), missing, kWaitMs / 1000);
}

int Run(const Options& o) {
  siteload::LatencyProbe probe(o.zone);
  if (!probe.Start(o.host, o.port)) {
    fprintf(stderr, "site_latency: broker %s:%d not reached\n", o.host.c_str(), o.port);
    return 1;
  }
  // The zone's retained count, then the space set free: the count after
  // that (when the space was occupied, it changes within the time-out) is
  // the base.
  probe.WaitFree(-1, 0, kWaitMs);
  const int64_t freed = platform::MonotonicUs();
  SendResult(o, 0, 0);
  probe.WaitFree(-1, freed, kSettleMs);
  int64_t free = probe.free();
  if (free < 0) {
    fprintf(stderr, "site_latency: no count of zone %s on the site broker\n", o.zone.c_str());
    return 1;
  }
  std::ifstream log;
  if (!o.sign_log.empty()) {
    log.open(o.sign_log);
    log.seekg(0, std::ios::end);
  }
  std::vector<double> count_ms, sign_ms;
  int count_missing = 0, sign_missing = 0;
  for (int k = 1; k <= o.count; ++k) {
    const int status = k % 2;  // occupied, free, occupied ...
    const int64_t want = status == 1 ? free - 1 : free + 1;
    const int64_t t0 = platform::MonotonicUs();
    if (SendResult(o, status, k) != 0) fprintf(stderr, "site_latency: result command failed\n");
    const int64_t at = probe.WaitFree(want, t0, kWaitMs);
    if (at < 0) {
      ++count_missing;
      free = probe.free();
      continue;
    }
    count_ms.push_back(static_cast<double>(at - t0) / 1000.0);
    free = want;
    if (log.is_open()) {
      const int64_t s = WaitSignLine(&log, o.sign_addr, want, kWaitMs);
      if (s < 0) {
        ++sign_missing;
      } else {
        sign_ms.push_back(static_cast<double>(s - t0) / 1000.0);
      }
    }
  }
  Print("result -> zone count", count_ms, count_missing);
  if (log.is_open()) Print("result -> sign frame", sign_ms, sign_missing);
  return count_missing == 0 && sign_missing == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    fprintf(stderr,
            "usage: site_latency --result-cmd \"CMD\" --zone ZONE [--broker HOST:PORT] "
            "[--space N] [--count K] [--sign-log FILE --sign-addr A]\n");
    return 2;
  }
  mosquitto_lib_init();
  const int rc = Run(o);
  mosquitto_lib_cleanup();
  return rc;
}
