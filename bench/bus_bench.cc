// Bus benchmark: request/reply round trip (median, p99) and one-way
// throughput of 968-byte messages, measured for the bus client (DpClient_*)
// and for plain libmosquitto doing the same work in the same run, against a
// broker this program starts with the repository's configuration.
//
// Run in a private network namespace (the bus port is fixed):
//   scripts/in-netns.sh build/bench/bus_bench [requests] [messages]
// The program re-executes itself for the peer of each measurement.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dpclient.h"
#include "kxlogging.h"
#include "plain_mqtt.h"
#include "services.h"

namespace bench {
namespace {

constexpr size_t kRecordSize = 968;
constexpr int kWarmup = 200;

int Usage() {
  fprintf(stderr, "usage: bus_bench [requests] [messages]\n");
  return 1;
}

// ---- peers (separate processes) ----

void EchoReply(DpPollHandle, const _TagDpMsg* msg, void*) {
  if (msg->type == DP_MSG_KIND_REQUEST) {
    DpClient_SendDpReply(msg->name, 0, msg->id, msg->data, static_cast<int>(msg->data_size));
  }
}

int RunBusResponder(const char* name) {
  if (!DpClient_Init("127.0.0.1", 5291)) return 1;
  DpPollHandle h = DpClient_CreatePollHandle(EchoReply, nullptr, nullptr, nullptr, nullptr);
  if (!DpClient_HdlAddListenMessage(h, &name, 1)) return 1;
  fprintf(stderr, "bus: listening\n");
  for (;;) DpClient_PollDpMessage(h, 10);
}

int RunBusSender(const char* name, int count) {
  if (!DpClient_Init("127.0.0.1", 5291)) return 1;
  std::string payload(kRecordSize, 'p');
  for (int i = 0; i < count; ++i) {
    if (!DpClient_SendDpMessage(name, 0, payload.data(), static_cast<int>(payload.size())))
      return 1;
  }
  DpClient_Stop();
  return 0;
}

int RunPeer(int argc, char** argv) {
  std::string role = argv[2];
  if (role == "bus-responder") return RunBusResponder("BENCH_ECHO");
  if (role == "plain-responder") return RunPlainResponder("dp/m/BENCH_ECHO");
  if (role == "bus-sender" && argc > 3) return RunBusSender("BENCH_FLOOD", atoi(argv[3]));
  if (role == "plain-sender" && argc > 3) {
    return RunPlainSender("dp/m/BENCH_FLOOD", atoi(argv[3]), kRecordSize);
  }
  return Usage();
}

// ---- measurements (this process) ----

struct Peer {
  testsupport::Child child;
  std::string log;
};

bool StartPeer(Peer* peer, const std::string& dir, const std::vector<std::string>& args,
               const char* ready_text) {
  static int n = 0;
  peer->log = dir + "/peer-" + std::to_string(n++) + ".log";
  std::vector<std::string> argv{"/proc/self/exe", "--peer"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!peer->child.Start(argv, peer->log, {"KXLOG_LEVEL=3"})) return false;
  if (!ready_text) return true;
  return testsupport::WaitFor(
      [&] { return testsupport::ReadFile(peer->log).find(ready_text) != std::string::npos; },
      10000);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[i];
}

std::vector<double> BusRoundTrips(int count) {
  std::vector<double> times;
  const std::string data = "{\"type\" : \"get_parking_color_cfg\"}";
  for (int i = 0; i < count; ++i) {
    Clock::time_point start = Clock::now();
    int replied = 0;
    auto cb = [](DpPollHandle, const _TagDpMsg* msg, void* user) {
      *static_cast<int*>(user) = msg->type == DP_MSG_KIND_REPLY;
    };
    DpClient_SendDpRequest("BENCH_ECHO", 0, data.data(), static_cast<int>(data.size()), cb,
                           &replied, 3000);
    if (!replied) break;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
}

struct FloodCount {
  int seen = 0;
  Clock::time_point first, last;
};

void CountFlood(DpPollHandle, const _TagDpMsg*, void* user) {
  FloodCount* f = static_cast<FloodCount*>(user);
  f->last = Clock::now();
  if (f->seen++ == 0) f->first = f->last;
}

double Rate(int seen, Clock::time_point first, Clock::time_point last) {
  double s = std::chrono::duration<double>(last - first).count();
  return seen > 1 && s > 0 ? (seen - 1) / s : 0;
}

double BusThroughput(const std::string& dir, int count, int* seen) {
  FloodCount f;
  DpPollHandle h = DpClient_CreatePollHandle(CountFlood, &f, nullptr, nullptr, nullptr);
  const char* name = "BENCH_FLOOD";
  if (!DpClient_HdlAddListenMessage(h, &name, 1)) return 0;
  Peer sender;
  if (!StartPeer(&sender, dir, {"bus-sender", std::to_string(count)}, nullptr)) return 0;
  Clock::time_point quiet_since = Clock::now();
  int before = 0;
  while (f.seen < count && Clock::now() - quiet_since < std::chrono::seconds(5)) {
    DpClient_PollDpMessage(h, 10);
    if (f.seen != before) quiet_since = Clock::now();
    before = f.seen;
  }
  *seen = f.seen;
  return Rate(f.seen, f.first, f.last);
}

double PlainThroughput(const std::string& dir, int count, int* seen) {
  Peer sender;
  Clock::time_point first, last;
  *seen = PlainReceive(
      "dp/m/BENCH_FLOOD", count,
      [&] {
        StartPeer(&sender, dir, {"plain-sender", std::to_string(count)}, nullptr);
      },
      &first, &last);
  return Rate(*seen, first, last);
}

void PrintRoundTrips(const char* who, const std::vector<double>& t) {
  printf("  %-13s median %.3f ms   p99 %.3f ms   (%zu requests)\n", who, Percentile(t, 0.5),
         Percentile(t, 0.99), t.size());
}

int RunBenchmarks(int requests, int messages) {
  std::string dir = testsupport::MakeTempDir("bus-bench");
  testsupport::Broker broker(dir);
  if (!broker.Start()) {
    fprintf(stderr, "bus_bench: broker did not start (run inside scripts/in-netns.sh)\n");
    return 1;
  }
  if (!DpClient_Init("127.0.0.1", 5291)) return 1;

  Peer bus_responder, plain_responder;
  if (!StartPeer(&bus_responder, dir, {"bus-responder"}, "bus: listening")) return 1;
  BusRoundTrips(kWarmup);
  std::vector<double> bus_rt = BusRoundTrips(requests);
  bus_responder.child.Stop();
  if (!StartPeer(&plain_responder, dir, {"plain-responder"}, "plain: listening")) return 1;
  PlainRoundTrips("dp/m/BENCH_ECHO", kWarmup);
  std::vector<double> plain_rt = PlainRoundTrips("dp/m/BENCH_ECHO", requests);
  plain_responder.child.Stop();

  printf("request/reply round trip, small JSON request echoed back:\n");
  PrintRoundTrips("dpclient", bus_rt);
  PrintRoundTrips("libmosquitto", plain_rt);
  printf("  ratio dpclient/libmosquitto: median %.2f   p99 %.2f\n",
         Percentile(bus_rt, 0.5) / Percentile(plain_rt, 0.5),
         Percentile(bus_rt, 0.99) / Percentile(plain_rt, 0.99));

  int bus_seen = 0, plain_seen = 0;
  double bus_rate = BusThroughput(dir, messages, &bus_seen);
  double plain_rate = PlainThroughput(dir, messages, &plain_seen);
  printf("one-way %zu-byte messages, one sender, one listener:\n", kRecordSize);
  printf("  %-13s %8.0f msg/s   (%d of %d received)\n", "dpclient", bus_rate, bus_seen, messages);
  printf("  %-13s %8.0f msg/s   (%d of %d received)\n", "libmosquitto", plain_rate, plain_seen,
         messages);
  printf("  ratio dpclient/libmosquitto: %.2f\n", plain_rate > 0 ? bus_rate / plain_rate : 0);
  DpClient_Stop();
  broker.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "--peer") == 0) return bench::RunPeer(argc, argv);
  setenv("KXLOG_LEVEL", "3", 0);
  InitKxLogging(argc, argv);
  int requests = argc > 1 ? atoi(argv[1]) : 5000;
  int messages = argc > 2 ? atoi(argv[2]) : 50000;
  if (requests <= 0 || messages <= 1) return bench::Usage();
  return bench::RunBenchmarks(requests, messages);
}
