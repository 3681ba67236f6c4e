#include "load_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <stdio.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "clock.h"

namespace siteload {

namespace {

constexpr int kKeepAliveS = 30;
constexpr uint32_t kSessionExpiryS = 3600;
constexpr int kFirstRetryMs = 200;
constexpr int kLastRetryMs = 5000;

}  // namespace

LoadLink::LoadLink(const std::string& client_id, std::vector<LoadCamera*> cameras, LoadStats* stats)
    : client_id_(client_id), cameras_(std::move(cameras)), stats_(stats) {
  for (LoadCamera* c : cameras_) by_id_[c->id()] = c;
}

LoadLink::~LoadLink() {
  if (mosq_ != nullptr) {
    connected_ = false;  // an orderly end, not a lost connection
    mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
  }
  mosquitto_property_free_all(&connect_props_);
}

bool LoadLink::Start(const std::string& host, int port) {
  host_ = host;
  port_ = port;
  mosq_ = mosquitto_new(client_id_.c_str(), false, this);
  if (mosq_ == nullptr) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_v5_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, OnDisconnect);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  mosquitto_property_add_int32(&connect_props_, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpiryS);
  Tick(platform::MonotonicMs());
  return true;
}

int LoadLink::fd() const { return socket_up_ ? mosquitto_socket(mosq_) : -1; }

bool LoadLink::WantWrite() const { return socket_up_ && mosquitto_want_write(mosq_); }

void LoadLink::OnReadable() {
  // One call reads at most one packet: go on while bytes wait.
  for (int i = 0; i < 10000 && socket_up_; ++i) {
    int rc = mosquitto_loop_read(mosq_, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
      Lost(platform::MonotonicMs());
      return;
    }
    int pending = 0;
    if (ioctl(mosquitto_socket(mosq_), FIONREAD, &pending) != 0 || pending <= 0) break;
  }
}

void LoadLink::OnWritable() {
  if (socket_up_ && mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) {
    Lost(platform::MonotonicMs());
  }
}

void LoadLink::Tick(int64_t now_ms) {
  if (socket_up_) {
    if (mosquitto_loop_misc(mosq_) != MOSQ_ERR_SUCCESS) Lost(now_ms);
    return;
  }
  if (now_ms < retry_at_ms_) return;
  int rc = tried_ ? mosquitto_reconnect(mosq_)
                  : mosquitto_connect_bind_v5(mosq_, host_.c_str(), port_, kKeepAliveS, nullptr,
                                              connect_props_);
  tried_ = true;
  if (rc == MOSQ_ERR_SUCCESS) {
    socket_up_ = true;
    return;
  }
  retry_at_ms_ = now_ms + backoff_ms_;
  backoff_ms_ = std::min(backoff_ms_ * 2, kLastRetryMs);
}

void LoadLink::Lost(int64_t now_ms) {
  if (connected_) fprintf(stderr, "load: %s lost its connection\n", client_id_.c_str());
  socket_up_ = false;
  connected_ = false;
  retry_at_ms_ = now_ms + backoff_ms_;
}

void LoadLink::Connected() {
  if (ever_connected_) ++stats_->reconnects;
  ever_connected_ = true;
  connected_ = true;
  backoff_ms_ = kFirstRetryMs;
  // The acknowledgements first, then the statuses (the site acknowledges a
  // camera that comes online), then everything unacknowledged again.
  std::vector<std::string> topics;
  for (LoadCamera* c : cameras_) topics.push_back(siteproto::AckTopic(c->id()));
  for (size_t i = 0; i < topics.size(); i += 100) {
    std::vector<char*> chunk;
    for (size_t j = i; j < std::min(topics.size(), i + 100); ++j) {
      chunk.push_back(&topics[j][0]);
    }
    mosquitto_subscribe_multiple(mosq_, nullptr, static_cast<int>(chunk.size()), chunk.data(), 1, 0,
                                 nullptr);
  }
  for (LoadCamera* c : cameras_) {
    siteproto::CameraStatus s;
    s.online = true;
    s.addr = "127.0.0.1";
    s.next_seq = c->next_seq();
    s.held = c->held();
    s.time_ms = platform::WallMs();
    const std::string text = siteproto::EncodeStatus(s);
    const std::string topic = siteproto::StatusTopic(c->id());
    mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(),
                         1, true, nullptr);
    c->ResendAll();
  }
}

void LoadLink::OnConnect(struct mosquitto*, void* self, int rc, int, const mosquitto_property*) {
  LoadLink* l = static_cast<LoadLink*>(self);
  if (rc != 0) {
    fprintf(stderr, "load: %s refused: %s\n", l->client_id_.c_str(), mosquitto_reason_string(rc));
    return;
  }
  l->Connected();
}

void LoadLink::OnDisconnect(struct mosquitto*, void* self, int, const mosquitto_property*) {
  LoadLink* l = static_cast<LoadLink*>(self);
  l->Lost(platform::MonotonicMs());
}

void LoadLink::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg,
                         const mosquitto_property*) {
  static_cast<LoadLink*>(self)->TakeAck(msg);
}

void LoadLink::TakeAck(const struct mosquitto_message* msg) {
  std::string kind;
  const std::string cam = siteproto::CameraOfTopic(msg->topic ? msg->topic : "", &kind);
  auto it = by_id_.find(cam);
  siteproto::Ack ack;
  std::string why;
  if (kind != "ack" || it == by_id_.end() ||
      !siteproto::DecodeAck(static_cast<const char*>(msg->payload),
                            static_cast<size_t>(msg->payloadlen), &ack, &why)) {
    ++stats_->bad_acks;
    return;
  }
  ++stats_->acks;
  if (ack.resend_from != 0) ++stats_->resend_requests;
  stats_->acked += it->second->OnAck(ack, platform::MonotonicUs(), &stats_->latencies_us);
}

void LoadLink::PublishWaiting(int64_t now_us) {
  if (!connected_) return;
  for (LoadCamera* c : cameras_) {
    while (c->HasUnsent()) {
      const siteproto::EventBatch b = c->TakeBatch(now_us);
      const std::string text = siteproto::EncodeBatch(b);
      const std::string topic = siteproto::EventTopic(c->id());
      int rc = mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(text.size()),
                                    text.data(), 1, false, nullptr);
      if (rc != MOSQ_ERR_SUCCESS) {
        c->ResendAll();
        return;
      }
      ++stats_->batches;
      stats_->published += b.events.size();
    }
  }
}

}  // namespace siteload
