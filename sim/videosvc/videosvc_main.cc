// videosvc: the video service of the simulated camera.
//
//   videosvc (--scenario FILE | --random SEED [--cars N] [--gap SECONDS])
//            [--speed X] [--period SECONDS] [--web-root DIR] [--font FILE]
//            [--port N] [--phys ADDR] [--wait-recognition SECONDS] [--stdin-steps]
//            [--live-fps N] [--live-phys ADDR] [--check]
//
// Runs the scenario (see scenario.h and conf/scenario-default.txt) against
// the recognition process on the frame link (127.0.0.1:5261), publishes the
// results on the bus (127.0.0.1:5291) and answers the video service's
// requests, until SIGINT or SIGTERM. Pictures go to DIR/snap (default
// $PARKCAM_WEB_ROOT, else /tmp/app/hisifile). The scenario starts once the
// recognition process is connected, or after --wait-recognition seconds
// (default 5). --stdin-steps runs one step per line read on standard input
// instead of by time. The live picture (live_frame.h) is painted --live-fps
// times a second (default 15; 0: never, the default of the camera build) at
// --live-phys (default 0x84400000).
// --check only reads the scenario. Exit status 2 for bad
// options or a bad scenario.
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "kxlogging.h"
#include "scenario.h"
#include "video_service.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

struct Args {
  std::string scenario;
  bool random = false;
  uint32_t seed = 0;
  int cars = 60;
  double gap = 2;
  bool check = false;
  videosvc::ServiceOptions service;
};

void Usage() {
  fprintf(stderr,
          "usage: videosvc (--scenario FILE | --random SEED [--cars N] [--gap SECONDS])\n"
          "                [--speed X] [--period SECONDS] [--web-root DIR] [--font FILE]\n"
          "                [--port N] [--phys ADDR] [--wait-recognition SECONDS]\n"
          "                [--stdin-steps] [--live-fps N] [--live-phys ADDR] [--check]\n");
}

// Reads a number option; false (with a message) when it is not one.
bool Number(const char* option, const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= lo && v <= hi)) {
    fprintf(stderr, "videosvc: --%s needs a number from %g to %g, not \"%s\"\n", option, lo, hi,
            text);
    return false;
  }
  *out = v;
  return true;
}

bool ParseArgs(int argc, char** argv, Args* a) {
  static const option kLong[] = {{"scenario", required_argument, nullptr, 's'},
                                 {"random", required_argument, nullptr, 'r'},
                                 {"cars", required_argument, nullptr, 'c'},
                                 {"gap", required_argument, nullptr, 'g'},
                                 {"speed", required_argument, nullptr, 'x'},
                                 {"period", required_argument, nullptr, 'p'},
                                 {"web-root", required_argument, nullptr, 'w'},
                                 {"font", required_argument, nullptr, 'f'},
                                 {"port", required_argument, nullptr, 'P'},
                                 {"phys", required_argument, nullptr, 'a'},
                                 {"check", no_argument, nullptr, 'k'},
                                 {"wait-recognition", required_argument, nullptr, 'W'},
                                 {"stdin-steps", no_argument, nullptr, 'S'},
                                 {"live-fps", required_argument, nullptr, 'L'},
                                 {"live-phys", required_argument, nullptr, 'l'},
                                 {nullptr, 0, nullptr, 0}};
  if (const char* root = getenv("PARKCAM_WEB_ROOT")) a->service.web_root = root;
  double v = 0;
  int opt;
  opterr = 0;
  while ((opt = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
    bool ok = true;
    switch (opt) {
      case 's':
        a->scenario = optarg;
        break;
      case 'r':
        ok = Number("random", optarg, 0, 4294967295.0, &v);
        a->random = true;
        a->seed = static_cast<uint32_t>(v);
        break;
      case 'c':
        ok = Number("cars", optarg, 1, 100000, &v);
        a->cars = static_cast<int>(v);
        break;
      case 'g':
        ok = Number("gap", optarg, 0.01, 3600, &a->gap);
        break;
      case 'x':
        ok = Number("speed", optarg, 0.01, 1000, &a->service.speed);
        break;
      case 'p':
        ok = Number("period", optarg, 0, 86400, &a->service.period);
        break;
      case 'w':
        a->service.web_root = optarg;
        break;
      case 'f':
        a->service.font = optarg;
        break;
      case 'P':
        ok = Number("port", optarg, 1, 65535, &v);
        a->service.port = static_cast<uint16_t>(v);
        break;
      case 'a':
        ok = Number("phys", optarg, 0, 4294967295.0, &v);
        a->service.phys = static_cast<uint32_t>(v);
        break;
      case 'W':
        ok = Number("wait-recognition", optarg, 0, 3600, &a->service.wait_recognition);
        break;
      case 'S':
        a->service.stdin_steps = true;
        break;
      case 'L':
        ok = Number("live-fps", optarg, 0, 60, &a->service.live_fps);
        break;
      case 'l':
        ok = Number("live-phys", optarg, 0, 4294967295.0, &v);
        a->service.live_phys = static_cast<uint32_t>(v);
        break;
      case 'k':
        a->check = true;
        break;
      default:
        fprintf(stderr, "videosvc: unknown option or missing value: %s\n", argv[optind - 1]);
        ok = false;
    }
    if (!ok) return false;
  }
  if (optind < argc) {
    fprintf(stderr, "videosvc: unexpected argument \"%s\"\n", argv[optind]);
    return false;
  }
  if (a->scenario.empty() == !a->random) {
    fprintf(stderr, "videosvc: give either --scenario FILE or --random SEED\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  Args args;
  if (!ParseArgs(argc, argv, &args)) {
    Usage();
    return 2;
  }
  videosvc::Scenario scenario;
  if (args.random) {
    scenario = videosvc::Scenario::Random(args.seed, args.cars, args.gap);
  } else {
    std::string error;
    if (!videosvc::Scenario::Load(args.scenario, &scenario, &error)) {
      fprintf(stderr, "videosvc: %s\n", error.c_str());
      return 2;
    }
  }
  if (args.check) {
    printf("%zu steps, %g s%s\n", scenario.steps().size(), scenario.length(),
           scenario.loop() ? ", looping" : "");
    return 0;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  videosvc::VideoService service(scenario, args.service);
  if (!service.Start()) return 1;
  service.Run(&g_stop);
  ExitKxLogging();
  return 0;
}
