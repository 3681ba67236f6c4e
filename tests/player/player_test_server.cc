// Serves the test pattern of TestRtspServer::BarsAndBall at rtsp://127.0.0.1:PORT/PATH until
// killed; prints "ready" on a line of its own once it accepts connections.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_rtsp_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: player_test_server PORT PATH\n");
    return 2;
  }
  int port = std::atoi(argv[1]);
  if (port <= 0 || port > 65535 || argv[2][0] != '/') {
    std::fprintf(stderr, "player_test_server: bad port or path\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  TestRtspServer server(argv[2], TestRtspServer::BarsAndBall(), static_cast<uint16_t>(port));
  std::printf("ready %s\n", server.url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
