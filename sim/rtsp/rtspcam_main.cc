// rtspcam: the simulated camera's RTSP stream server.
//
//   rtspcam [--addr ADDR] [--port N] [--fps N] [--scale F] [--sub-scale F]
//           [--kbps N] [--sub-kbps N] [--phys ADDR]
//   rtspcam --snapshot FILE.ppm [--scale F] [--phys ADDR]
//
// Serves the live picture the video service paints (sim/videosvc/live_frame.h,
// below $CAMERA_DEVICE_ROOT) as H.264 over RTSP: rtsp://ADDR:PORT/h264 at
// 1920 x 1080 / F (default F 2: 960 x 540) and the sub-stream
// rtsp://ADDR:PORT/h264sub at 1920 x 1080 / sub F (default 4: 480 x 270; 0:
// none). ADDR defaults to 0.0.0.0 (every address), PORT to 8557; --fps is the
// rate declared to clients (default 15, the video service's --live-fps),
// pictures are time-stamped as they arrive. Runs until SIGINT or SIGTERM and
// then prints the pictures taken and pushed.
//
// --snapshot writes the live picture of the moment, scaled as the main
// stream, as PPM and prints "stamp MS count N" (MS: the picture's
// FrameStamp, the wall-clock milliseconds at which its painting began, low
// 32 bits; N: pictures painted so far). Exit status 2 for bad options, 1 when
// the server cannot start or no live picture is there.
#include <getopt.h>
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "frame_feeder.h"
#include "frame_scaler.h"
#include "frame_stamp.h"
#include "kxlogging.h"
#include "live_frame.h"
#include "ppm_writer.h"
#include "stream_server.h"

namespace {

struct Args {
  std::string addr = "0.0.0.0";
  int port = 8557;
  int fps = 15;
  int scale = 2;
  int sub_scale = 4;
  int kbps = 1500;
  int sub_kbps = 400;
  uint32_t phys = videosvc::LiveFrame::kDefaultPhys;
  std::string snapshot;
};

// Prints the usage to standard error.
void Usage() {
  fprintf(stderr,
          "usage: rtspcam [--addr ADDR] [--port N] [--fps N] [--scale F] [--sub-scale F]\n"
          "               [--kbps N] [--sub-kbps N] [--phys ADDR]\n"
          "       rtspcam --snapshot FILE.ppm [--scale F] [--phys ADDR]\n");
}

// Reads a whole number option in [lo, hi]; false (with a message) otherwise.
bool Number(const char* option, const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= lo && v <= hi) || v != static_cast<long long>(v)) {
    fprintf(stderr, "rtspcam: --%s needs a whole number from %g to %g, not \"%s\"\n", option, lo,
            hi, text);
    return false;
  }
  *out = v;
  return true;
}

// A scale factor must divide the picture into whole chroma blocks.
bool Factor(const char* option, const char* text, bool zero_ok, int* out) {
  double v = 0;
  if (!Number(option, text, zero_ok ? 0 : 1, 8, &v)) return false;
  const int f = static_cast<int>(v);
  if (f != 0 && (videosvc::LiveFrame::kWidth % (2 * f) || videosvc::LiveFrame::kHeight % (2 * f))) {
    fprintf(stderr, "rtspcam: --%s %d does not divide 1920 x 1080 into even sizes\n", option, f);
    return false;
  }
  *out = f;
  return true;
}

// Takes one parsed option (with optarg) into *a; false (with a message) when
// its value is bad or the option unknown.
bool ParseOne(int opt, Args* a) {
  double v = 0;
  switch (opt) {
    case 'a':
      a->addr = optarg;
      return !a->addr.empty();
    case 'p':
      if (!Number("port", optarg, 1, 65535, &v)) return false;
      a->port = static_cast<int>(v);
      return true;
    case 'f':
      if (!Number("fps", optarg, 1, 60, &v)) return false;
      a->fps = static_cast<int>(v);
      return true;
    case 's':
      return Factor("scale", optarg, false, &a->scale);
    case 'S':
      return Factor("sub-scale", optarg, true, &a->sub_scale);
    case 'k':
      if (!Number("kbps", optarg, 50, 20000, &v)) return false;
      a->kbps = static_cast<int>(v);
      return true;
    case 'K':
      if (!Number("sub-kbps", optarg, 50, 20000, &v)) return false;
      a->sub_kbps = static_cast<int>(v);
      return true;
    case 'm':
      if (!Number("phys", optarg, 0, 4294967295.0, &v)) return false;
      a->phys = static_cast<uint32_t>(v);
      return true;
    case 'o':
      a->snapshot = optarg;
      return true;
    default:
      fprintf(stderr, "rtspcam: unknown option or missing value\n");
      return false;
  }
}

// Reads the command line into *a; false (with a message) on any bad option
// or argument.
bool ParseArgs(int argc, char** argv, Args* a) {
  static const option kLong[] = {
      {"addr", required_argument, nullptr, 'a'},      {"port", required_argument, nullptr, 'p'},
      {"fps", required_argument, nullptr, 'f'},       {"scale", required_argument, nullptr, 's'},
      {"sub-scale", required_argument, nullptr, 'S'}, {"kbps", required_argument, nullptr, 'k'},
      {"sub-kbps", required_argument, nullptr, 'K'},  {"phys", required_argument, nullptr, 'm'},
      {"snapshot", required_argument, nullptr, 'o'},  {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
    if (!ParseOne(opt, a)) return false;
  }
  if (optind < argc) {
    fprintf(stderr, "rtspcam: unexpected argument \"%s\"\n", argv[optind]);
    return false;
  }
  return true;
}

// --snapshot: writes the live picture of the moment; the exit status.
int Snapshot(const Args& a, videosvc::LiveFrame* live) {
  std::vector<uint8_t> frame;
  videosvc::LiveFrame::Info info;
  if (!live->Copy(&frame, &info)) {
    fprintf(stderr, "rtspcam: no live picture at 0x%x (is the video service running?)\n", a.phys);
    return 1;
  }
  const int w = videosvc::LiveFrame::kWidth / a.scale, h = videosvc::LiveFrame::kHeight / a.scale;
  std::vector<uint8_t> i420(FrameScaler::I420Bytes(w, h));
  FrameScaler::Nv21ToI420(frame.data(), videosvc::LiveFrame::kWidth, videosvc::LiveFrame::kHeight,
                          a.scale, i420.data());
  uint32_t stamp = 0;
  if (!videosvc::FrameStamp::Read(i420.data(), w, w, h, &stamp) ||
      !PpmWriter::Write(a.snapshot, i420.data(), w, h)) {
    fprintf(stderr, "rtspcam: cannot write %s (or the picture has no stamp)\n", a.snapshot.c_str());
    return 1;
  }
  printf("stamp %u count %u\n", stamp, info.count);
  return 0;
}

// SIGINT / SIGTERM: ends the main loop.
gboolean OnStop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// The streams of the options, with each one's scale factor in *factors.
std::vector<StreamConfig> Streams(const Args& a, std::vector<int>* factors) {
  std::vector<StreamConfig> streams;
  const int w = videosvc::LiveFrame::kWidth, h = videosvc::LiveFrame::kHeight;
  streams.push_back({"/h264", w / a.scale, h / a.scale, a.fps, a.kbps});
  factors->push_back(a.scale);
  if (a.sub_scale) {
    streams.push_back({"/h264sub", w / a.sub_scale, h / a.sub_scale, a.fps, a.sub_kbps});
    factors->push_back(a.sub_scale);
  }
  return streams;
}

// Serves the streams until a stop signal; the exit status.
int Serve(const Args& a, videosvc::LiveFrame* live) {
  std::vector<int> factors;
  StreamServer server(a.addr, a.port, Streams(a, &factors));
  if (!server.Start()) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, OnStop, loop);
  g_unix_signal_add(SIGTERM, OnStop, loop);
  FrameFeeder feeder(live, &server, factors, a.fps);
  feeder.Start();
  for (int i = 0; i < server.count(); ++i) {
    const StreamConfig& c = server.config(i);
    printf("stream rtsp://%s:%d%s %dx%d %d fps\n", a.addr.c_str(), a.port, c.path.c_str(), c.width,
           c.height, c.fps);
  }
  fflush(stdout);
  g_main_loop_run(loop);
  feeder.Stop();
  printf("pictures taken %llu repeated %llu", static_cast<unsigned long long>(feeder.taken()),
         static_cast<unsigned long long>(feeder.repeated()));
  for (int i = 0; i < server.count(); ++i) {
    printf(" pushed %s %llu", server.config(i).path.c_str(),
           static_cast<unsigned long long>(server.Pushed(i)));
  }
  printf("\n");
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  gst_init(nullptr, nullptr);
  Args args;
  if (!ParseArgs(argc, argv, &args)) {
    Usage();
    return 2;
  }
  videosvc::LiveFrame live(args.phys);
  if (!live.Open()) return 1;
  const int rc = args.snapshot.empty() ? Serve(args, &live) : Snapshot(args, &live);
  ExitKxLogging();
  return rc;
}
