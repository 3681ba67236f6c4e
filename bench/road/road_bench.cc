// road_bench: latency of the road of a parking result through the whole
// simulated camera, beside a plain TCP round trip measured in the same run.
//
//   scripts/in-netns.sh build/bench/road/road_bench [CARS]
//
// One space is watched (the other two are switched off), so every car that
// enters turns the LED from free to occupied and back when it leaves. For
// each car, from the moment the video service has handed the frame in which
// the car stands to platescan (its "frame N ... sent at T" line, monotonic
// clock) to:
//   (a) the LED data register holding the occupied colour (read every 100 us),
//   (b) the last byte of the guidance-screen frame naming the car's plate
//       (the bench is the screen on the RS-485 pty),
//   (c) the web poll ("/get_plate_result_poll.php", polled back to back)
//       answering the car's plate,
//   (d) the SDK program's result callback printing the car's record.
// The time until the video service has published the recognised result (its
// "published ... at T" line) is shown beside them. Steps run one at a time (the next car enters when the previous one has
// left), so hops do not overlap. Prints medians and 99th percentiles in ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "camera_stack.h"
#include "clock.h"
#include "frame_decoder.h"
#include "pty_link.h"

namespace {

// The time an observation of the current car was first made; 0 until then.
struct Hop {
  std::atomic<int64_t> at{0};
  void Mark() {
    int64_t zero = 0;
    at.compare_exchange_strong(zero, platform::MonotonicUs());
  }
};

struct Shared {
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::string plate_utf8;  // of the car that is entering
  Hop led, screen, web, sdk;
};

void WatchLed(camtest::CameraStack* cam, Shared* sh) {
  while (!sh->stop) {
    if (cam->LedRegister() == 0x04) sh->led.Mark();
    usleep(100);
  }
}

void WatchScreen(int fd, Shared* sh) {
  guidescreen::FrameDecoder decoder;
  uint8_t buf[512];
  while (!sh->stop) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (const std::string& line : decoder.Feed(buf, static_cast<size_t>(n))) {
      std::lock_guard<std::mutex> lock(sh->mu);
      if (!sh->plate_utf8.empty() &&
          line.find("plate=" + sh->plate_utf8 + " framestatus=1") != std::string::npos) {
        sh->screen.Mark();
      }
    }
  }
}

void WatchWeb(camtest::CameraStack* cam, Shared* sh) {
  while (!sh->stop) {
    const Json::Value poll = cam->Poll(0);
    const Json::Value& e = poll["parkingresult"]["plateresult"][0];
    const std::string b64 = e["license"].asString();
    std::string plate;
    kxbase::Base64::DecodeFromArray(b64.data(), b64.size(), kxbase::Base64::kStrict, &plate,
                                    nullptr);
    std::lock_guard<std::mutex> lock(sh->mu);
    if (!sh->plate_utf8.empty() && plate == sh->plate_utf8 && e["parkingstatus"].asInt() == 1) {
      sh->web.Mark();
    }
  }
}

// Plain TCP round trips of a 968-byte message over loopback, in microseconds.
std::vector<double> TcpRoundTrips(int count) {
  std::vector<double> out;
  const int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    perror("road_bench: tcp");
    return out;
  }
  std::thread echo([ls] {
    const int c = accept(ls, nullptr, nullptr);
    char buf[968];
    for (;;) {
      size_t got = 0;
      while (got < sizeof buf) {
        const ssize_t n = read(c, buf + got, sizeof buf - got);
        if (n <= 0) {
          close(c);
          return;
        }
        got += static_cast<size_t>(n);
      }
      if (write(c, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) break;
    }
    close(c);
  });
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buf[968] = {};
    for (int i = 0; i < count; ++i) {
      const int64_t t0 = platform::MonotonicUs();
      if (write(s, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) break;
      size_t got = 0;
      while (got < sizeof buf) {
        const ssize_t n = read(s, buf + got, sizeof buf - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      out.push_back(static_cast<double>(platform::MonotonicUs() - t0));
    }
  }
  close(s);
  echo.join();
  close(ls);
  return out;
}

void Report(const char* what, std::vector<double> us) {
  if (us.empty()) {
    printf("%-46s no samples\n", what);
    return;
  }
  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  printf("%-46s n=%-4zu median %8.3f ms  p99 %8.3f ms\n", what, us.size(), median / 1000,
         p99 / 1000);
}

std::string Scenario(int cars, std::vector<std::string>* plates) {
  std::string text = "0 disable 2\n0 disable 3\n";
  const char* const provinces[] = {"京", "沪", "粤", "苏", ""};
  for (int i = 0; i < cars; ++i) {
    char digits[16];
    snprintf(digits, sizeof digits, "%05d", i);
    const std::string plate = std::string(provinces[i % 5]) + "R" + digits;
    plates->push_back(plate);
    text += std::to_string(1 + 2 * i) + " arrive 1 " + plate + "\n";
    text += std::to_string(2 + 2 * i) + " leave 1\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int cars = argc > 1 ? atoi(argv[1]) : 60;
  if (cars <= 0) {
    fprintf(stderr, "usage: road_bench [CARS]\n");
    return 2;
  }
  std::vector<std::string> plates;
  camtest::CameraStack cam;
  cam.keep_dir = false;
  simpty::PtyLink screen;
  std::string error;
  if (!cam.PrepareDirs() || !screen.Open(cam.dev + "/ttyAMA2", &error) ||
      !cam.Start(Scenario(cars, &plates), false)) {
    fprintf(stderr, "road_bench: the camera did not come up %s(logs in %s)\n", error.c_str(),
            cam.web.dir.c_str());
    cam.keep_dir = true;
    return 1;
  }
  Shared sh;
  std::thread led(WatchLed, &cam, &sh), scr(WatchScreen, screen.master_fd(), &sh),
      web(WatchWeb, &cam, &sh);
  std::vector<double> p, a, b, c, d;
  std::string line;
  // The two switch-offs, then cars entering and leaving.
  for (int i = 0; i < 2; ++i) cam.video().Send("step");
  for (int i = 0; i < cars; ++i) {
    {
      std::lock_guard<std::mutex> lock(sh.mu);
      sh.plate_utf8 = plates[i];
      for (Hop* h : {&sh.led, &sh.screen, &sh.web, &sh.sdk}) h->at = 0;
    }
    cam.video().Send("step");
    const std::string sent = cam.video().WaitLine("frame ", 20000);
    const char* at = strstr(sent.c_str(), " sent at ");
    const int64_t t0 = at ? atoll(at + 9) : 0;
    if (!cam.NextSdkResult(20000).empty()) sh.sdk.Mark();
    const std::string published = cam.video().WaitLine("published AVS_SIMULATOR_TRIGGER", 20000);
    const char* pub_at = strstr(published.c_str(), " at ");
    if (pub_at && t0) p.push_back(static_cast<double>(atoll(pub_at + 4) - t0));
    const bool all = testsupport::WaitFor(
        [&] { return sh.led.at && sh.screen.at && sh.web.at && sh.sdk.at; }, 20000);
    if (!all || t0 == 0) fprintf(stderr, "car %d: not every hop seen\n", i + 1);
    if (sh.led.at) a.push_back(static_cast<double>(sh.led.at - t0));
    if (sh.screen.at) b.push_back(static_cast<double>(sh.screen.at - t0));
    if (sh.web.at) c.push_back(static_cast<double>(sh.web.at - t0));
    if (sh.sdk.at) d.push_back(static_cast<double>(sh.sdk.at - t0));
    {
      std::lock_guard<std::mutex> lock(sh.mu);
      sh.plate_utf8.clear();
    }
    cam.video().Send("step");  // the car leaves
    cam.video().WaitLine("frame ", 20000);
    cam.video().WaitLine("published AVS_SIMULATOR_TRIGGER", 20000);
    cam.NextSdkResult(20000);
    testsupport::WaitFor([&] { return cam.LedRegister() == 0x08; }, 20000);
  }
  sh.stop = true;
  led.join();
  web.join();
  scr.join();
  printf("road of a parking result, %d cars (frame handed to platescan -> ...)\n", cars);
  Report("    result published by the video service", p);
  Report("(a) LED register written", a);
  Report("(b) last byte of the guidance-screen frame", b);
  Report("(c) web poll answers the plate", c);
  Report("(d) SDK result callback", d);
  Report("plain TCP round trip, 968 bytes, loopback", TcpRoundTrips(2000));
  return 0;
}
