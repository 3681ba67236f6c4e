#include "site_peer.h"

#include <mosquitto.h>

#include <chrono>

namespace sitetest {

namespace {
constexpr char kEventFilter[] = "site/v1/cam/+/ev";
constexpr char kStatusFilter[] = "site/v1/cam/+/status";
}  // namespace

SitePeer::~SitePeer() { Disconnect(); }

bool SitePeer::Connect(int port) {
  mosquitto_lib_init();
  static int n = 0;
  const std::string id = "site-test-" + std::to_string(++n);
  mosq_ = mosquitto_new(id.c_str(), true, this);
  if (!mosq_) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_callback_set(mosq_, OnConnect);
  mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
  mosquitto_message_callback_set(mosq_, OnMessage);
  mosquitto_publish_callback_set(mosq_, OnPublish);
  mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
  if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) return false;
  return WaitSubscribed(10000);
}

void SitePeer::Disconnect() {
  if (!mosq_) return;
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
}

bool SitePeer::WaitSubscribed(int timeout_ms) {
  return WaitUntil([this] { return subscribed_ >= 2; }, timeout_ms);
}

void SitePeer::OnConnect(struct mosquitto* m, void* user, int rc) {
  SitePeer* self = static_cast<SitePeer*>(user);
  if (rc != 0) return;
  {
    std::lock_guard<std::mutex> lock(self->mu_);
    self->subscribed_ = 0;
  }
  mosquitto_subscribe(m, nullptr, kEventFilter, 1);
  mosquitto_subscribe(m, nullptr, kStatusFilter, 1);
}

void SitePeer::OnSubscribe(struct mosquitto*, void* user, int, int, const int*) {
  SitePeer* self = static_cast<SitePeer*>(user);
  std::lock_guard<std::mutex> lock(self->mu_);
  ++self->subscribed_;
  self->cv_.notify_all();
}

void SitePeer::OnMessage(struct mosquitto*, void* user, const struct mosquitto_message* msg) {
  SitePeer* self = static_cast<SitePeer*>(user);
  std::string kind, why;
  const std::string camera = siteproto::CameraOfTopic(msg->topic, &kind);
  const char* data = static_cast<const char*>(msg->payload);
  const size_t len = static_cast<size_t>(msg->payloadlen);
  std::lock_guard<std::mutex> lock(self->mu_);
  if (kind == "ev") {
    siteproto::EventBatch batch;
    if (siteproto::DecodeBatch(data, len, &batch, &why) && batch.camera == camera) {
      self->batches_.push_back(batch);
    } else {
      ++self->refused_;
    }
  } else if (kind == "status") {
    Status s;
    s.retained = msg->retain;
    if (siteproto::DecodeStatus(data, len, &s.status, &why)) {
      self->statuses_[camera] = s;
    } else {
      ++self->refused_;
    }
  }
  self->cv_.notify_all();
}

void SitePeer::OnPublish(struct mosquitto*, void* user, int mid) {
  SitePeer* self = static_cast<SitePeer*>(user);
  std::lock_guard<std::mutex> lock(self->mu_);
  self->published_.insert(mid);
  self->cv_.notify_all();
}

bool SitePeer::WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}

std::vector<siteproto::EventBatch> SitePeer::Batches() const {
  std::lock_guard<std::mutex> lock(mu_);
  return batches_;
}

std::vector<siteproto::SiteEvent> SitePeer::Events() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<siteproto::SiteEvent> out;
  for (const siteproto::EventBatch& b : batches_)
    out.insert(out.end(), b.events.begin(), b.events.end());
  return out;
}

std::map<uint64_t, siteproto::SiteEvent> SitePeer::BySeq() const {
  std::map<uint64_t, siteproto::SiteEvent> out;
  for (const siteproto::SiteEvent& e : Events()) out.emplace(e.seq, e);
  return out;
}

bool SitePeer::WaitSeqs(uint64_t from, uint64_t through, int timeout_ms) {
  return WaitUntil(
      [&] {
        std::set<uint64_t> seen;
        for (const siteproto::EventBatch& b : batches_) {
          for (const siteproto::SiteEvent& e : b.events) seen.insert(e.seq);
        }
        for (uint64_t s = from; s <= through; ++s) {
          if (!seen.count(s)) return false;
        }
        return true;
      },
      timeout_ms);
}

std::optional<SitePeer::Status> SitePeer::LastStatus(const std::string& camera) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = statuses_.find(camera);
  if (it == statuses_.end()) return std::nullopt;
  return it->second;
}

bool SitePeer::WaitStatus(const std::string& camera, bool online, int timeout_ms) {
  return WaitUntil(
      [&] {
        auto it = statuses_.find(camera);
        return it != statuses_.end() && it->second.status.online == online;
      },
      timeout_ms);
}

int SitePeer::refused() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refused_;
}

void SitePeer::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  batches_.clear();
  statuses_.clear();
}

bool SitePeer::Ack(const std::string& camera, uint64_t ack, uint64_t resend_from) {
  siteproto::Ack a;
  a.ack = ack;
  a.resend_from = resend_from;
  return Publish(siteproto::AckTopic(camera), siteproto::EncodeAck(a));
}

bool SitePeer::Publish(const std::string& topic, const std::string& payload) {
  int mid = 0;
  if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), 1, false) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  return WaitUntil([&] { return published_.count(mid) > 0; }, 10000);
}

}  // namespace sitetest
