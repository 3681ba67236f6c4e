#include "stream_server.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "frame_scaler.h"
#include "kxlogging.h"

StreamServer::StreamServer(const std::string& address, int port,
                           const std::vector<StreamConfig>& streams)
    : address_(address), port_(port) {
  for (const StreamConfig& c : streams) {
    streams_.push_back(std::make_unique<Stream>());
    streams_.back()->server = this;
    streams_.back()->config = c;
  }
}

StreamServer::~StreamServer() {
  if (source_id_) g_source_remove(source_id_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : streams_) {
    for (auto& m : s->sources) gst_object_unref(m.second);
    s->sources.clear();
  }
  if (server_) g_object_unref(server_);
}

// Key frame every second, no B-frames, the encoder's low-latency tuning; the
// source drops the oldest picture rather than queueing behind a slow encoder.
std::string StreamServer::Launch(const StreamConfig& c) {
  const std::string fps = std::to_string(c.fps);
  return "( appsrc name=src is-live=true format=time do-timestamp=true max-buffers=2 "
         "leaky-type=downstream caps=video/x-raw,format=I420,width=" +
         std::to_string(c.width) + ",height=" + std::to_string(c.height) + ",framerate=" + fps +
         "/1 ! x264enc name=enc tune=zerolatency speed-preset=ultrafast bframes=0 threads=1 "
         "key-int-max=" +
         fps + " bitrate=" + std::to_string(c.kbps) +
         " ! video/x-h264,profile=constrained-baseline ! rtph264pay name=pay0 pt=96 "
         "config-interval=-1 )";
}

bool StreamServer::Start() {
  server_ = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server_, address_.c_str());
  gst_rtsp_server_set_service(server_, std::to_string(port_).c_str());
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
  for (auto& s : streams_) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, Launch(s->config).c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_set_latency(factory, 0);
    g_signal_connect(factory, "media-configure", G_CALLBACK(OnConfigure), s.get());
    gst_rtsp_mount_points_add_factory(mounts, s->config.path.c_str(), factory);
  }
  g_object_unref(mounts);
  g_signal_connect(server_, "client-connected", G_CALLBACK(OnClient), this);
  source_id_ = gst_rtsp_server_attach(server_, nullptr);
  if (source_id_ == 0) {
    KX_LOG(KX_LOG_ERROR) << "cannot listen on " << address_ << ":" << port_;
    return false;
  }
  return true;
}

void StreamServer::OnConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer user) {
  Stream* s = static_cast<Stream*>(user);
  GstElement* bin = gst_rtsp_media_get_element(media);
  GstElement* src = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
  gst_object_unref(bin);
  if (!src) return;
  {
    std::lock_guard<std::mutex> lock(s->server->mutex_);
    s->sources.emplace_back(media, src);
  }
  g_signal_connect(media, "unprepared", G_CALLBACK(OnUnprepared), s);
  KX_LOG(KX_LOG_INFO) << "stream " << s->config.path << " started";
}

void StreamServer::OnUnprepared(GstRTSPMedia* media, gpointer user) {
  Stream* s = static_cast<Stream*>(user);
  std::lock_guard<std::mutex> lock(s->server->mutex_);
  for (auto it = s->sources.begin(); it != s->sources.end(); ++it) {
    if (it->first != media) continue;
    gst_object_unref(it->second);
    s->sources.erase(it);
    KX_LOG(KX_LOG_INFO) << "stream " << s->config.path << " stopped";
    return;
  }
}

void StreamServer::OnClient(GstRTSPServer*, GstRTSPClient* client, gpointer user) {
  g_signal_connect(client, "play-request", G_CALLBACK(OnPlay), user);
}

// A shared stream is already running when a further client joins: the
// encoder is asked for a key frame so that the client's picture starts now
// rather than at the next periodic one.
void StreamServer::OnPlay(GstRTSPClient*, GstRTSPContext* ctx, gpointer) {
  if (!ctx || !ctx->media) return;
  GstElement* bin = gst_rtsp_media_get_element(ctx->media);
  GstElement* enc = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "enc");
  gst_object_unref(bin);
  if (!enc) return;
  if (GstPad* pad = gst_element_get_static_pad(enc, "src")) {
    gst_pad_send_event(pad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
  }
  gst_object_unref(enc);
}

bool StreamServer::Watched(int i) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !streams_[i]->sources.empty();
}

void StreamServer::Push(int i, const std::function<void(uint8_t*)>& fill) {
  Stream& s = *streams_[i];
  const size_t bytes = FrameScaler::I420Bytes(s.config.width, s.config.height);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return;
  }
  fill(map.data);
  gst_buffer_unmap(buffer, &map);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& m : s.sources) {
    gst_app_src_push_buffer(GST_APP_SRC(m.second), gst_buffer_ref(buffer));
  }
  gst_buffer_unref(buffer);
  ++s.pushed;
}
