// Load driver: frame-to-result latency and frame rate through the real
// platescan process and the stand-in recognition library. The reference, in
// the same run, is the same frame server loop against a plain TCP peer that
// makes the same exchange (same sizes, same writes, TCP_NODELAY); a second
// peer also decodes the frame code like the stand-in, and a bare TCP loop
// without the frame server gives the floor of the loopback round trip.
//
// Run in a private network namespace (port 5261 must be free):
//   scripts/in-netns.sh build/bench/platescan/platescan_bench [frames [other-platescan]]
// With a second platescan binary (e.g. of an older build) both are measured in
// the same run.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame_code.h"
#include "frame_server.h"
#include "frame_source.h"
#include "proc_memory.h"
#include "services.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameWire = 8 + 328;
constexpr size_t kResultWire = 8 + 352;
constexpr size_t kStatusWire = 8 + 4;
constexpr uint16_t kEchoPort = 5262;
constexpr int kWarmUp = 20;
// How long, after the last frame of a paced run went out, its results are
// waited for. The stand-in library answers a frame within milliseconds: a
// result not in by then belongs to a frame platescan dropped.
constexpr auto kLastResultsWait = std::chrono::seconds(1);

struct Figures {
  double median_us = 0;
  double p99_us = 0;
  double frames_per_s = 0;
  double cpu_us_per_frame = 0;  // of the answering side, all its threads
};

Figures Summarise(std::vector<double> latencies_us, double seconds) {
  std::sort(latencies_us.begin(), latencies_us.end());
  Figures f;
  f.median_us = latencies_us[latencies_us.size() / 2];
  f.p99_us = latencies_us[std::min(latencies_us.size() - 1, latencies_us.size() * 99 / 100)];
  f.frames_per_s = latencies_us.size() / seconds;
  return f;
}

double Us(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 1000.0;
}

// CPU time a process has run, all threads, from the scheduler's per-thread
// counters (nanoseconds, unlike the tick counts of /proc/PID/stat).
double ProcessCpuUs(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double us = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
    unsigned long long ns = 0;
    if (f && fscanf(f, "%llu", &ns) == 1) us += ns / 1000.0;
    if (f) fclose(f);
  }
  closedir(d);
  return us;
}

double ThreadCpuUs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// One frame through the link: returns the latency to the result, or -1. Waits
// for the status word that follows, after which platescan is idle again.
double OneFrame(FrameServer* server, FrameSource* source, uint32_t frame_no) {
  FrameSpec spec;
  spec.frame_no = frame_no;
  spec.state = 1;
  spec.plate = "\xBE\xA9\x41\x31\x32\x33\x34\x35";
  FrameSource::Record record;
  if (!source->Prepare(spec, &record)) return -1;
  const Clock::time_point t0 = Clock::now();
  if (!server->SendMessage(FrameServer::kTypeFrame, record.data(), record.size())) return -1;
  KxMessage m;
  double latency = -1;
  while (server->Receive(&m, 5000) == FrameServer::RecvResult::kMessage) {
    if (m.type == FrameServer::kTypeResult) latency = Us(Clock::now() - t0);
    if (m.type == FrameServer::kTypeStatus && latency >= 0) return latency;
  }
  return -1;
}

// The frame server at its own pace: a frame every 1/rate seconds, whatever
// came back. A frame that arrives while the previous one is still being
// recognised is dropped by platescan, so the results show the frame rate it
// keeps up with.
struct Paced {
  int rate = 0;
  int sent = 0;
  int results = 0;
};

bool RunPaced(FrameServer* server, FrameSource* source, int rate, int count, uint32_t first,
              Paced* out) {
  out->rate = rate;
  out->sent = out->results = 0;
  const auto interval = std::chrono::nanoseconds(1000000000LL / rate);
  auto next = Clock::now();
  Clock::time_point last_sent = next;
  auto take = [&](int timeout_ms) {
    KxMessage m;
    const FrameServer::RecvResult r = server->Receive(&m, timeout_ms);
    if (r == FrameServer::RecvResult::kMessage && m.type == FrameServer::kTypeResult) {
      ++out->results;
    }
    return r;
  };
  for (int i = 0; i < count; ++i) {
    FrameSpec spec;
    spec.frame_no = first + i;
    spec.state = 1;
    spec.plate = "\xBE\xA9\x41\x31\x32\x33\x34\x35";
    FrameSource::Record record;
    if (!source->Prepare(spec, &record) ||
        !server->SendMessage(FrameServer::kTypeFrame, record.data(), record.size())) {
      return false;
    }
    last_sent = Clock::now();
    ++out->sent;
    // A frame sent late moves the next one on rather than follow at once: the
    // frame clock keeps its interval, as a camera's does.
    next = std::max(next + interval, Clock::now() + interval / 2);
    // Until the next frame is due: what comes back (never waiting past it),
    // then short sleeps.
    for (;;) {
      const auto left = next - Clock::now();
      if (left <= Clock::duration::zero()) break;
      const int ms = std::max(
          0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) - 1);
      const FrameServer::RecvResult r = take(ms);
      if (r == FrameServer::RecvResult::kClosed || r == FrameServer::RecvResult::kInvalid) return false;
      if (r == FrameServer::RecvResult::kTimeout && ms == 0) {
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::microseconds(50)));
      }
    }
  }
  // The last results, until every frame has one or the wait, counted from
  // the last frame sent, is over: the heartbeat that comes once a second
  // while platescan is idle does not extend it, so a dropped frame cannot
  // keep the run waiting.
  const Clock::time_point deadline = last_sent + kLastResultsWait;
  while (out->results < out->sent) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    const int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
    if (take(ms) != FrameServer::RecvResult::kMessage) break;
  }
  return true;
}

// The frame window is a shared mapping of the memory device: outside the
// private figure.
void PrintMemory(const char* when, pid_t pid) {
  const ProcMemory m = ReadProcMemory(pid);
  printf("platescan %-22s RSS %6ld kB, private %6ld kB\n", when, m.rss_kb, m.private_kb);
}

bool StartPlatescan(testsupport::Child* child, const std::string& root, const std::string& binary) {
  const std::string app = root + "/app";
  mkdir(app.c_str(), 0755);
  mkdir((app + "/model").c_str(), 0755);
  const std::string cmd = "cd '" + app + "' && exec '" + binary + "'";
  return child->Start({"/bin/sh", "-c", cmd}, root + "/platescan.log",
                      {"PARKCAM_WATCHDOG_DIR=" + root + "/watchdog", "KXLOG_LEVEL=3"});
}

bool RunPlatescan(int frames, const std::string& root, const std::string& binary, Figures* out,
                  std::vector<Paced>* paced) {
  FrameSource source;
  FrameServer server;
  testsupport::Child platescan;
  if (!source.Open() || !server.Listen() || !StartPlatescan(&platescan, root, binary)) {
    return false;
  }
  if (!server.Accept(15000)) return false;
  for (uint32_t i = 0; i < kWarmUp; ++i) {
    if (OneFrame(&server, &source, i) < 0) return false;
  }
  PrintMemory("after start", platescan.pid());
  std::vector<double> latencies;
  const double cpu_start = ProcessCpuUs(platescan.pid());
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    const double us = OneFrame(&server, &source, 1000 + i);
    if (us < 0) return false;
    latencies.push_back(us);
  }
  *out = Summarise(latencies, Us(Clock::now() - start) / 1e6);
  out->cpu_us_per_frame = (ProcessCpuUs(platescan.pid()) - cpu_start) / frames;
  PrintMemory(("after " + std::to_string(frames) + " frames").c_str(), platescan.pid());
  // A camera's video rate, then rates far above any, about two seconds each
  // (the slowest five).
  uint32_t next_frame = 1000 + frames;
  for (int rate : {30, 1000, 5000, 10000}) {
    Paced p;
    const int count = rate == 30 ? 150 : rate * 2;
    if (!RunPaced(&server, &source, rate, count, next_frame, &p)) return false;
    next_frame += count;
    paced->push_back(p);
  }
  platescan.Stop(SIGTERM);
  return true;
}

// The reference peer: a plain TCP client of the same frame server that makes
// platescan's exchange with plain sockets (TCP_NODELAY, as the link sets it):
// per frame message it writes the result and the status word in one write
// and the heartbeat status in a second, the bytes platescan sends. With
// `source`, it also decodes the frame code as the stand-in library does,
// so the row shows the link's own cost beside it.
void PlainPeer(int rounds, const FrameSource* source, bool* ok, double* cpu_us_per_frame) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(FrameServer::kDefaultPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const int32_t idle = 1;
  std::vector<uint8_t> answer =
      FrameServer::Frame(FrameServer::kTypeResult, std::vector<uint8_t>(352).data(), 352);
  const std::vector<uint8_t> status = FrameServer::Frame(FrameServer::kTypeStatus, &idle, 4);
  answer.insert(answer.end(), status.begin(), status.end());
  std::vector<uint8_t> in(kFrameWire);
  const double cpu_start = ThreadCpuUs();
  for (int i = 0; *ok && i < rounds; ++i) {
    *ok = recv(fd, in.data(), in.size(), MSG_WAITALL) == static_cast<ssize_t>(in.size());
    if (*ok && source) {
      FrameCode::Content content;
      *ok = FrameCode::Decode(const_cast<FrameSource*>(source)->Pixels(), FrameSource::kWidth,
                              FrameSource::kHeight, &content);
    }
    *ok = *ok && send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(answer.size());
    *ok = *ok && send(fd, status.data(), status.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(status.size());
  }
  *cpu_us_per_frame = (ThreadCpuUs() - cpu_start) / rounds;
  close(fd);
}

// The frame server's loop of RunPlatescan against PlainPeer in a thread.
bool RunPlainPeer(int frames, bool decode, Figures* out) {
  FrameSource source;
  FrameServer server;
  if (!source.Open() || !server.Listen()) return false;
  bool peer_ok = false;
  double cpu_us = 0;
  std::thread peer(PlainPeer, kWarmUp + frames, decode ? &source : nullptr, &peer_ok, &cpu_us);
  bool ok = server.Accept(15000);
  for (uint32_t i = 0; ok && i < kWarmUp; ++i) ok = OneFrame(&server, &source, i) >= 0;
  std::vector<double> latencies;
  const Clock::time_point start = Clock::now();
  for (int i = 0; ok && i < frames; ++i) {
    const double us = OneFrame(&server, &source, 1000 + i);
    ok = us >= 0;
    latencies.push_back(us);
  }
  const double seconds = Us(Clock::now() - start) / 1e6;
  server.CloseClient();
  peer.join();
  if (!ok || !peer_ok) return false;
  *out = Summarise(latencies, seconds);
  out->cpu_us_per_frame = cpu_us;
  return true;
}

// A bare loop without the frame server: one thread sends the frame message,
// the other answers with the result and the status word in two writes; both
// TCP_NODELAY. The floor of the machine's loopback round trip.
void EchoServer(int listen_fd, int rounds, double* cpu_us_per_frame) {
  const int fd = accept(listen_fd, nullptr, nullptr);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<char> in(kFrameWire), result(kResultWire, 'r'), status(kStatusWire, 's');
  const double cpu_start = ThreadCpuUs();
  for (int i = 0; i < rounds; ++i) {
    if (recv(fd, in.data(), in.size(), MSG_WAITALL) != static_cast<ssize_t>(in.size())) break;
    send(fd, result.data(), result.size(), MSG_NOSIGNAL);
    send(fd, status.data(), status.size(), MSG_NOSIGNAL);
  }
  *cpu_us_per_frame = (ThreadCpuUs() - cpu_start) / rounds;
  close(fd);
}

bool RunPlainTcp(int frames, Figures* out) {
  const int lfd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(kEchoPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 1) != 0) {
    return false;
  }
  const int rounds = frames + kWarmUp;
  double cpu_us = 0;
  std::thread server(EchoServer, lfd, rounds, &cpu_us);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  std::vector<char> frame(kFrameWire, 'f'), reply(kResultWire + kStatusWire);
  std::vector<double> latencies;
  Clock::time_point start = Clock::now();
  for (int i = 0; ok && i < rounds; ++i) {
    if (i == kWarmUp) start = Clock::now();
    const Clock::time_point t0 = Clock::now();
    ok = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()) &&
         recv(fd, reply.data(), kResultWire, MSG_WAITALL) == static_cast<ssize_t>(kResultWire);
    const double us = Us(Clock::now() - t0);
    ok =
        ok && recv(fd, reply.data(), kStatusWire, MSG_WAITALL) == static_cast<ssize_t>(kStatusWire);
    if (i >= kWarmUp) latencies.push_back(us);
  }
  const double seconds = Us(Clock::now() - start) / 1e6;
  close(fd);
  server.join();
  close(lfd);
  if (!ok) return false;
  *out = Summarise(latencies, seconds);
  out->cpu_us_per_frame = cpu_us;
  return true;
}

void PrintRow(const char* name, const Figures& f) {
  printf("%-34s %12.1f %12.1f %12.1f %12.1f\n", name, f.median_us, f.p99_us, f.frames_per_s,
         f.cpu_us_per_frame);
}

void PrintRatio(const char* name, const Figures& a, const Figures& b) {
  printf("%-34s %12.2f %12.2f %12.3f %12.2f\n", name, a.median_us / b.median_us,
         a.p99_us / b.p99_us, a.frames_per_s / b.frames_per_s,
         a.cpu_us_per_frame / b.cpu_us_per_frame);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  const std::string root = testsupport::MakeTempDir("platescan-bench");
  mkdir((root + "/dev").c_str(), 0755);
  setenv("CAMERA_DEVICE_ROOT", (root + "/dev").c_str(), 1);
  const std::string other = argc > 2 ? argv[2] : "";
  Figures link, other_link, peer, peer_decode, tcp;
  std::vector<Paced> paced, other_paced;
  if (!RunPlatescan(frames, root, testsupport::BinaryPath("src/platescan/platescan"), &link,
                    &paced) ||
      (!other.empty() && !RunPlatescan(frames, root, other, &other_link, &other_paced))) {
    fprintf(stderr, "platescan run failed; see %s/platescan.log\n", root.c_str());
    return 1;
  }
  if (!RunPlainPeer(frames, false, &peer) || !RunPlainPeer(frames, true, &peer_decode) ||
      !RunPlainTcp(frames, &tcp)) {
    fprintf(stderr, "plain TCP run failed\n");
    return 1;
  }
  printf("%d frames, %zu-byte frame message, %zu+%zu-byte answer, %zu-byte heartbeat\n", frames,
         kFrameWire, kResultWire, kStatusWire, kStatusWire);
  printf("%-34s %12s %12s %12s %12s\n", "frame server against", "median (us)", "p99 (us)",
         "frames/s", "CPU us/frame");
  PrintRow("platescan + stand-in library", link);
  if (!other.empty()) PrintRow("other platescan + stand-in", other_link);
  PrintRow("plain TCP peer, same writes", peer);
  PrintRow("plain TCP peer, same + decode", peer_decode);
  PrintRow("bare TCP loop, no frame server", tcp);
  PrintRatio("ratio platescan / plain peer", link, peer);
  if (!other.empty()) PrintRatio("ratio other / plain peer", other_link, peer);
  PrintRatio("ratio platescan / peer + decode", link, peer_decode);
  printf("\n%-34s %12s %12s %12s %12s\n", "frame server paced at (frames/s)", "frames sent",
         "results", "dropped", "results/sent");
  auto print_paced = [](const char* who, const std::vector<Paced>& rows) {
    for (const Paced& p : rows) {
      printf("%-22s %11d %12d %12d %12d %12.3f\n", who, p.rate, p.sent, p.results,
             p.sent - p.results, p.sent ? static_cast<double>(p.results) / p.sent : 0.0);
    }
  };
  print_paced("platescan", paced);
  if (!other.empty()) print_paced("other platescan", other_paced);
  const std::string cmd = "rm -rf '" + root + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
  return 0;
}
