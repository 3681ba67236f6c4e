// beacon-sim: the Bluetooth beacon module at the far end of UART 1.
//
//   beacon-sim [--link PATH] [--silent] [--late MS]
//
// Creates a pseudo-terminal pair and links its slave as PATH (default
// $CAMERA_DEVICE_ROOT/ttyAMA1), then answers every command line received on
// it as the module does, printing each command and answer. --silent answers
// nothing; --late delays every answer by MS milliseconds. While running,
// lines on standard input change the behaviour: "silent", "answer",
// "late MS". SIGINT or SIGTERM removes the link and ends the program.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <utility>

#include "beacon_module.h"
#include "clock.h"
#include "pty_link.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Options {
  std::string link;
  bool silent = false;
  int late_ms = 0;
};

bool ParseArgs(int argc, char** argv, Options* o) {
  o->link = simpty::DeviceRootPath("ttyAMA1");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--link" && i + 1 < argc) {
      o->link = argv[++i];
    } else if (a == "--silent") {
      o->silent = true;
    } else if (a == "--late" && i + 1 < argc) {
      o->late_ms = atoi(argv[++i]);
    } else {
      return false;
    }
  }
  return !o->link.empty();
}

class Runner {
 public:
  Runner(simpty::PtyLink* link, Options opt) : link_(link), opt_(opt) {
    module_.set_silent(opt.silent);
  }

  void OnLine(const char* data, size_t len) {
    std::vector<std::string> commands;
    std::vector<std::string> replies = module_.Feed(data, len, &commands);
    for (const std::string& c : commands) printf("rx %s\n", Printable(c).c_str());
    for (std::string& r : replies) due_.emplace_back(platform::MonotonicMs() + opt_.late_ms, std::move(r));
    if (module_.silent() && !commands.empty()) printf("(silent)\n");
    fflush(stdout);
  }

  void OnControl(const std::string& line) {
    if (line == "silent") module_.set_silent(true);
    if (line == "answer") module_.set_silent(false);
    if (line.compare(0, 5, "late ") == 0) opt_.late_ms = atoi(line.c_str() + 5);
    printf("mode: %s, late %d ms\n", module_.silent() ? "silent" : "answer", opt_.late_ms);
    fflush(stdout);
  }

  // Sends the answers that are due; returns the wait until the next one.
  int SendDue() {
    while (!due_.empty() && due_.front().first <= platform::MonotonicMs()) {
      const std::string& r = due_.front().second;
      link_->WriteAll(r.data(), r.size());
      printf("tx %s\n", Printable(r).c_str());
      fflush(stdout);
      due_.pop_front();
    }
    if (due_.empty()) return 200;
    return static_cast<int>(due_.front().first - platform::MonotonicMs());
  }

 private:
  simpty::PtyLink* link_;
  Options opt_;
  beaconsim::BeaconModule module_;
  std::deque<std::pair<int64_t, std::string>> due_;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, &opt)) {
    fprintf(stderr,
            "usage: %s [--link PATH] [--silent] [--late MS]\n"
            "(without --link, CAMERA_DEVICE_ROOT must be set)\n",
            argv[0]);
    return 2;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  simpty::PtyLink link;
  std::string error;
  if (!link.Open(opt.link, &error)) {
    fprintf(stderr, "beacon-sim: %s\n", error.c_str());
    return 1;
  }
  printf("beacon module on %s -> %s\n", opt.link.c_str(), link.slave_path().c_str());
  fflush(stdout);
  Runner runner(&link, opt);
  bool stdin_open = true;
  std::string control;
  while (!g_stop) {
    struct pollfd fds[2] = {{link.master_fd(), POLLIN, 0}, {0, POLLIN, 0}};
    int wait = runner.SendDue();
    if (poll(fds, stdin_open ? 2 : 1, wait) < 0 && errno != EINTR) break;
    char buf[1024];
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(link.master_fd(), buf, sizeof(buf));
      if (n > 0) runner.OnLine(buf, static_cast<size_t>(n));
    }
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(0, buf, sizeof(buf));
      if (n <= 0) stdin_open = false;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          control += buf[i];
          continue;
        }
        runner.OnControl(control);
        control.clear();
      }
    }
  }
  link.Close();
  return 0;
}
