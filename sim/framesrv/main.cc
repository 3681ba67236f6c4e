// framesrv: frame-server simulator for platescan. Listens on 127.0.0.1:5261,
// paints a plate text and a space state into the frame buffer in physical
// memory ($CAMERA_DEVICE_ROOT/mem), sends each frame's record (type 2) and
// prints the status words and results that come back.
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock.h"
#include "frame_server.h"
#include "frame_source.h"
#include "gb2312_text.h"
#include "stub_result.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

struct Options {
  uint16_t port = FrameServer::kDefaultPort;
  uint32_t phys = FrameSource::kDefaultPhys;
  int interval_ms = 1000;
  unsigned count = 0;               // 0: for ever
  std::vector<std::string> plates;  // UTF-8
  int state = -1;                   // -1: alternate occupied (with a plate) and free
};

const char* const kDefaultPlates[] = {"京A12345", "粤B6D789", "沪C2Q801", "苏E99999"};

void Usage() {
  fprintf(stderr,
          "usage: framesrv [--port N] [--phys ADDR] [--interval-ms N] [--count N]\n"
          "                [--plate TEXT]... [--state 0-3]\n"
          "Frames are written to $CAMERA_DEVICE_ROOT/mem at the physical address.\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  static const option kLong[] = {{"port", required_argument, nullptr, 'p'},
                                 {"phys", required_argument, nullptr, 'a'},
                                 {"interval-ms", required_argument, nullptr, 'i'},
                                 {"count", required_argument, nullptr, 'c'},
                                 {"plate", required_argument, nullptr, 'l'},
                                 {"state", required_argument, nullptr, 's'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
    switch (opt) {
      case 'p':
        o->port = static_cast<uint16_t>(strtoul(optarg, nullptr, 0));
        break;
      case 'a':
        o->phys = static_cast<uint32_t>(strtoul(optarg, nullptr, 0));
        break;
      case 'i':
        o->interval_ms = atoi(optarg);
        break;
      case 'c':
        o->count = static_cast<unsigned>(strtoul(optarg, nullptr, 0));
        break;
      case 'l':
        o->plates.push_back(optarg);
        break;
      case 's':
        o->state = atoi(optarg);
        break;
      default:
        return false;
    }
  }
  return o->interval_ms > 0 && o->state <= 3;
}

// The plate texts in GB2312 (frames) and UTF-8 (options, console); a text
// that does not convert stays as it is.
std::string ToGb2312(const std::string& utf8) {
  std::string gb = utf8;
  platform::Utf8ToGb2312(utf8, &gb);
  return gb;
}

std::string ToUtf8(const std::string& gb) {
  std::string utf8;
  return platform::Gb2312ToUtf8(gb, &utf8) ? utf8 : gb;
}

const char* StateName(int state) {
  static const char* const kNames[] = {"free", "occupied", "reserved", "alarm"};
  return state >= 0 && state <= 3 ? kNames[state] : "?";
}

FrameSpec NextFrame(const Options& o, uint32_t frame_no) {
  FrameSpec spec;
  spec.frame_no = frame_no;
  const std::vector<std::string> defaults(std::begin(kDefaultPlates), std::end(kDefaultPlates));
  const std::vector<std::string>& plates = o.plates.empty() ? defaults : o.plates;
  if (o.state >= 0) {
    spec.state = static_cast<uint8_t>(o.state);
    spec.plate = ToGb2312(plates[frame_no % plates.size()]);
  } else if (frame_no % 2 == 1) {
    spec.state = 1;
    spec.plate = ToGb2312(plates[(frame_no / 2) % plates.size()]);
  }
  return spec;
}

void Print(const KxMessage& m) {
  if (m.type == FrameServer::kTypeStatus && m.payload.size() == 4) {
    int32_t status;
    memcpy(&status, m.payload.data(), 4);
    printf("status %d\n", status);
  } else if (m.type == FrameServer::kTypeResult && m.payload.size() == 4 + StubResult::kSize) {
    int32_t code;
    memcpy(&code, m.payload.data(), 4);
    const StubResult r = StubResult::Read(m.payload.data() + 4);
    printf("result frame %u: code %d, plate \"%s\", space %s, verbose %u\n", r.frame_no, code,
           ToUtf8(r.plate).c_str(), StateName(r.state), r.verbose);
  } else {
    printf("message type %u, %zu bytes\n", m.type, m.payload.size());
  }
  fflush(stdout);
}

// Serves one connected client until it leaves, the count is done or a signal
// arrives. Returns false when the simulator should end.
bool Serve(const Options& o, FrameServer* server, FrameSource* source, uint32_t* frame_no,
           unsigned* results) {
  int64_t due = platform::MonotonicMs();
  int64_t last_sent = 0;
  // Frames go out only while platescan reports itself idle (a status word since
  // the last frame): the frame buffer is shared, and a frame sent while the
  // previous one is being recognised would be dropped.
  bool idle = false;
  while (!g_stop) {
    const bool more = o.count == 0 || *frame_no < o.count;
    if (more && idle && platform::MonotonicMs() >= due) {
      FrameSource::Record record;
      const FrameSpec spec = NextFrame(o, *frame_no + 1);
      if (!source->Prepare(spec, &record)) {
        fprintf(stderr, "framesrv: plate too long for the frame code\n");
        return false;
      }
      if (!server->SendMessage(FrameServer::kTypeFrame, record.data(), record.size())) break;
      ++*frame_no;
      idle = false;
      last_sent = platform::MonotonicMs();
      printf("frame %u sent: plate \"%s\", space %s\n", spec.frame_no, ToUtf8(spec.plate).c_str(),
             StateName(spec.state));
      fflush(stdout);
      due = std::max(due + o.interval_ms, last_sent);
    }
    if (!more && (*results >= o.count || platform::MonotonicMs() - last_sent > 5000)) return false;
    KxMessage m;
    const int wait =
        static_cast<int>(due > platform::MonotonicMs() ? due - platform::MonotonicMs() : 0);
    switch (server->Receive(&m, more ? (wait < 200 ? wait : 200) : 200)) {
      case FrameServer::RecvResult::kMessage:
        Print(m);
        if (m.type == FrameServer::kTypeResult) ++*results;
        if (m.type == FrameServer::kTypeStatus) idle = true;
        break;
      case FrameServer::RecvResult::kTimeout:
        break;
      case FrameServer::RecvResult::kInvalid:
        printf("invalid message header from platescan, closing\n");
        server->CloseClient();
        return true;
      case FrameServer::RecvResult::kClosed:
        printf("platescan disconnected\n");
        fflush(stdout);
        return true;
    }
  }
  return !g_stop;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    Usage();
    return 2;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  FrameSource source(o.phys);
  FrameServer server(o.port);
  if (!source.Open() || !server.Listen()) return 1;
  printf("framesrv: listening on 127.0.0.1:%u, frame buffer at physical 0x%08x (%dx%d YUV 4:2:0)\n",
         o.port, o.phys, FrameSource::kWidth, FrameSource::kHeight);
  fflush(stdout);
  uint32_t frame_no = 0;
  unsigned results = 0;
  while (!g_stop) {
    if (!server.Accept(200)) continue;
    printf("platescan connected\n");
    fflush(stdout);
    if (!Serve(o, &server, &source, &frame_no, &results)) break;
  }
  return 0;
}
