#include "test_rtsp_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>
#include <cstdlib>

TestRtspServer::TestRtspServer(const std::string& path, const std::string& launch, uint16_t port)
    : path_(path) {
  gst_init(nullptr, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  server_ = gst_rtsp_server_new();
  std::string service = std::to_string(port);
  gst_rtsp_server_set_address(server_, "127.0.0.1");
  gst_rtsp_server_set_service(server_, service.c_str());
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, launch.c_str());
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_mount_points_add_factory(mounts, path.c_str(), factory);
  g_object_unref(mounts);
  if (gst_rtsp_server_attach(server_, context_) == 0) {
    std::fprintf(stderr, "TestRtspServer: cannot listen on port %u\n", port);
    std::abort();
  }
  port_ = static_cast<uint16_t>(gst_rtsp_server_get_bound_port(server_));
  thread_ = std::thread([this] { g_main_loop_run(loop_); });
}

TestRtspServer::~TestRtspServer() {
  g_main_loop_quit(loop_);
  thread_.join();
  g_object_unref(server_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::string TestRtspServer::url() const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + path_;
}

std::string TestRtspServer::BarsAndBall(const std::string& extra_source) {
  return "( compositor name=mix sink_1::ypos=180 ! video/x-raw,width=320,height=240 "
         "! videoconvert ! video/x-raw,format=I420 "
         "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
         "! video/x-h264,profile=constrained-baseline "
         "! rtph264pay name=pay0 pt=96 mtu=600 config-interval=-1 aggregate-mode=zero-latency "
         "videotestsrc is-live=true pattern=smpte100 " +
         extra_source +
         " ! video/x-raw,width=320,height=180,framerate=25/1 ! mix.sink_0 "
         "videotestsrc is-live=true pattern=ball " +
         extra_source + " ! video/x-raw,width=320,height=60,framerate=25/1 ! mix.sink_1 )";
}
