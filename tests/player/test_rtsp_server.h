// TestRtspServer: GStreamer's RTSP server (gst-rtsp-server) in a thread of the test, serving
// one media made from a gst-launch description at one path, shared by all clients.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

struct _GMainContext;
struct _GMainLoop;
struct _GstRTSPServer;

class TestRtspServer {
 public:
  // Serves `launch` (a bin in parentheses whose payloader is named pay0) at `path` on
  // `port` (0: a free one). Aborts the test program when the server cannot start.
  TestRtspServer(const std::string& path, const std::string& launch, uint16_t port = 0);
  ~TestRtspServer();

  uint16_t port() const { return port_; }
  std::string url() const;

  // Colour bars over a moving ball: 320x240 at 25 frames/s, the top 180 rows the seven bars of
  // videotestsrc's smpte100 (white, yellow, cyan, green, magenta, red, blue), the
  // bottom 60 rows a ball that moves; x264 tuned for zero latency, a key frame every 25
  // frames, RTP packets of at most 600 bytes (so key frames are fragmented) and parameter
  // sets aggregated before each key frame. `extra_source` is appended to the source's
  // properties (e.g. "num-buffers=50").
  static std::string BarsAndBall(const std::string& extra_source = "");

 private:
  std::string path_;
  uint16_t port_ = 0;
  _GMainContext* context_ = nullptr;
  _GMainLoop* loop_ = nullptr;
  _GstRTSPServer* server_ = nullptr;
  std::thread thread_;
};
