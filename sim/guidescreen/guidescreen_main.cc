// guidescreen-sim: a guidance screen at the far end of the RS-485 bus (UART 2).
//
//   guidescreen-sim [--link PATH] [--layout FILE]
//
// Creates a pseudo-terminal pair and links its slave as PATH (default
// $CAMERA_DEVICE_ROOT/ttyAMA2), then prints one line for every frame it
// receives: YB display frames, SW occupancy frames and configurable frames
// decoded with the layout in FILE (a "pro_cfg" document as given to
// "set_rs485pro_cfg"; the camera's default layout without it; SIGHUP reads
// FILE again). Bytes that form no frame are printed in hex after a 30 ms
// pause. A line "tx AA 01 ..." on standard input sends those bytes to the
// camera. SIGINT or SIGTERM removes the link and ends the program.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame_decoder.h"
#include "pty_link.h"

namespace {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;

void OnStop(int) { g_stop = 1; }
void OnHangup(int) { g_reload = 1; }

void LoadLayout(const std::string& file, guidescreen::FrameDecoder* decoder) {
  if (file.empty()) return;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  bool ok = in.good() || in.eof();
  ok = ok && decoder->SetLayout(text.str());
  printf("layout %s: %s\n", file.c_str(), ok ? "loaded" : "not a pro_cfg document, kept");
  fflush(stdout);
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) printf("%s\n", l.c_str());
  if (!lines.empty()) fflush(stdout);
}

// "tx AA 01 17" from standard input: the bytes go to the camera.
void SendHexLine(const std::string& line, simpty::PtyLink* link) {
  if (line.compare(0, 3, "tx ") != 0) return;
  std::vector<uint8_t> bytes;
  std::istringstream in(line.substr(3));
  std::string tok;
  while (in >> tok) bytes.push_back(static_cast<uint8_t>(strtoul(tok.c_str(), nullptr, 16)));
  link->WriteAll(bytes.data(), bytes.size());
  printf("sent %zu bytes\n", bytes.size());
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string link_path = simpty::DeviceRootPath("ttyAMA2");
  std::string layout;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--link" && i + 1 < argc) {
      link_path = argv[++i];
    } else if (a == "--layout" && i + 1 < argc) {
      layout = argv[++i];
    } else {
      link_path.clear();
      break;
    }
  }
  if (link_path.empty()) {
    fprintf(stderr,
            "usage: %s [--link PATH] [--layout FILE]\n"
            "(without --link, CAMERA_DEVICE_ROOT must be set)\n",
            argv[0]);
    return 2;
  }
  signal(SIGINT, OnStop);
  signal(SIGTERM, OnStop);
  signal(SIGHUP, OnHangup);
  simpty::PtyLink link;
  std::string error;
  if (!link.Open(link_path, &error)) {
    fprintf(stderr, "guidescreen-sim: %s\n", error.c_str());
    return 1;
  }
  printf("guidance screen on %s -> %s\n", link_path.c_str(), link.slave_path().c_str());
  fflush(stdout);
  guidescreen::FrameDecoder decoder;
  LoadLayout(layout, &decoder);
  bool stdin_open = true;
  std::string control;
  while (!g_stop) {
    if (g_reload) {
      g_reload = 0;
      LoadLayout(layout, &decoder);
    }
    struct pollfd fds[2] = {{link.master_fd(), POLLIN, 0}, {0, POLLIN, 0}};
    int r = poll(fds, stdin_open ? 2 : 1, 30);
    if (r < 0 && errno != EINTR) break;
    if (r == 0) Print(decoder.Flush());
    uint8_t buf[1024];
    if (r > 0 && (fds[0].revents & POLLIN)) {
      ssize_t n = read(link.master_fd(), buf, sizeof(buf));
      if (n > 0) Print(decoder.Feed(buf, static_cast<size_t>(n)));
    }
    if (r > 0 && stdin_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(0, buf, sizeof(buf));
      if (n <= 0) stdin_open = false;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          control += static_cast<char>(buf[i]);
          continue;
        }
        SendHexLine(control, &link);
        control.clear();
      }
    }
  }
  link.Close();
  return 0;
}
