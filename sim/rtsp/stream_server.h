// The RTSP server of the simulated camera (GStreamer's RTSP server library):
// one mount point per stream, each an H.264 encoder (x264, low-latency
// settings, constrained baseline, no B-frames, a key frame every second) fed
// by an application source. A stream's pipeline runs while it has clients
// and is shared by all of them; a client that starts playing gets a key frame
// at once. The pictures are pushed in by the caller.
// RTSP over TCP (interleaved) and over UDP are both offered.
#ifndef SIM_RTSP_STREAM_SERVER_H_
#define SIM_RTSP_STREAM_SERVER_H_

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct StreamConfig {
  std::string path;  // mount point, such as "/h264"
  int width = 0;
  int height = 0;
  int fps = 10;
  int kbps = 1500;  // encoder bit rate
};

class StreamServer {
 public:
  StreamServer(const std::string& address, int port, const std::vector<StreamConfig>& streams);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // Binds the listening socket and mounts the streams on the default main
  // context. False (logged) when the address cannot be bound.
  bool Start();
  // True while stream `i` has a running pipeline (someone watches it).
  bool Watched(int i);
  // Pushes one picture to stream `i`: `fill` writes its I420 bytes
  // (FrameScaler::I420Bytes of the stream's size) once, for all clients.
  void Push(int i, const std::function<void(uint8_t*)>& fill);
  // Pictures pushed to stream `i` so far.
  uint64_t Pushed(int i) const { return streams_[i]->pushed; }
  const StreamConfig& config(int i) const { return streams_[i]->config; }
  int count() const { return static_cast<int>(streams_.size()); }

 private:
  struct Stream {
    StreamServer* server = nullptr;
    StreamConfig config;
    // The application source of each prepared media, with its media.
    std::vector<std::pair<GstRTSPMedia*, GstElement*>> sources;
    std::atomic<uint64_t> pushed{0};
  };

  // A stream's pipeline was built (its first client): keeps its source.
  static void OnConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer user);
  // The pipeline was taken down (its last client left): drops its source.
  static void OnUnprepared(GstRTSPMedia* media, gpointer user);
  // A client connected: its PLAY requests are followed.
  static void OnClient(GstRTSPServer* server, GstRTSPClient* client, gpointer user);
  // A client starts playing: its stream's encoder makes a key frame now.
  static void OnPlay(GstRTSPClient* client, GstRTSPContext* ctx, gpointer user);
  // The pipeline description of a stream.
  static std::string Launch(const StreamConfig& c);

  std::string address_;
  int port_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::mutex mutex_;  // guards every stream's sources
  GstRTSPServer* server_ = nullptr;
  guint source_id_ = 0;
};

#endif  // SIM_RTSP_STREAM_SERVER_H_
