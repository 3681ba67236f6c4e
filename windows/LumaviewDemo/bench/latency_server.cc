// The latency bench's camera: GStreamer's RTSP server with x264 tuned for zero latency,
// serving at rtsp://127.0.0.1:PORT/h264 320x240 grey frames at 25 frames/s, each painted with
// the wall-clock time at the moment it is handed to the encoder (latency_stamp.h).
// Usage: latency_server PORT. Prints "ready URL" once it accepts connections.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "latency_stamp.h"

namespace {

const int kWidth = 320, kHeight = 240, kFps = 25;

std::mutex g_lock;
GstElement* g_source = nullptr;  // the shared media's appsrc once a client set it up

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer) {
  GstElement* bin = gst_rtsp_media_get_element(media);
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_source) gst_object_unref(g_source);
  g_source = gst_bin_get_by_name(GST_BIN(bin), "src");
  gst_object_unref(bin);
}

// Paints and pushes one frame every 40 ms, on a fixed schedule.
void Paint() {
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    next += std::chrono::milliseconds(1000 / kFps);
    std::this_thread::sleep_until(next);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kWidth * kHeight, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    uint32_t blocks = latency_stamp::Encode(NowMs());
    for (int x = 0; x < kWidth; ++x) {
      int bit = 31 - x * latency_stamp::kBlocks / kWidth;
      map.data[x] = (blocks >> bit) & 1 ? 235 : 16;
    }
    for (int y = 1; y < kHeight; ++y) std::memcpy(map.data + y * kWidth, map.data, kWidth);
    gst_buffer_unmap(buffer, &map);
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_source) {
      gst_app_src_push_buffer(GST_APP_SRC(g_source), buffer);
    } else {
      gst_buffer_unref(buffer);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atoi(argv[1]) <= 0 || std::atoi(argv[1]) > 65535) {
    std::fprintf(stderr, "usage: latency_server PORT\n");
    return 2;
  }
  gst_init(nullptr, nullptr);
  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, "127.0.0.1");
  gst_rtsp_server_set_service(server, argv[1]);
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(
      factory,
      "( appsrc name=src is-live=true do-timestamp=true format=time max-buffers=2 "
      "leaky-type=downstream "
      "caps=video/x-raw,format=GRAY8,width=320,height=240,framerate=25/1 "
      "! videoconvert ! video/x-raw,format=I420 "
      "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bitrate=1500 "
      "! rtph264pay name=pay0 pt=96 config-interval=-1 )");
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  g_signal_connect(factory, "media-configure", G_CALLBACK(OnMediaConfigure), nullptr);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, "/h264", factory);
  g_object_unref(mounts);
  if (gst_rtsp_server_attach(server, nullptr) == 0) {
    std::fprintf(stderr, "latency_server: cannot listen on port %s\n", argv[1]);
    return 1;
  }
  std::thread painter(Paint);
  painter.detach();
  std::printf("ready rtsp://127.0.0.1:%s/h264\n", argv[1]);
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
