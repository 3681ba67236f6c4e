#include "latency_probe.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>

#include "clock.h"
#include "site_protocol.h"

namespace siteload {

LatencyProbe::~LatencyProbe() {
  if (mosq_ == nullptr) return;
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, true);
  mosquitto_destroy(mosq_);
}

bool LatencyProbe::Start(const std::string& host, int port) {
  mosq_ = mosquitto_new(nullptr, true, this);
  if (mosq_ == nullptr) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq_, OnConnect);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  if (mosquitto_connect(mosq_, host.c_str(), port, 30) != MOSQ_ERR_SUCCESS) return false;
  return mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
}

void LatencyProbe::OnConnect(struct mosquitto* m, void* self, int rc, int,
                             const mosquitto_property*) {
  if (rc != 0) return;
  const std::string topic = siteproto::ZoneTopic(static_cast<LatencyProbe*>(self)->zone_);
  mosquitto_subscribe_v5(m, nullptr, topic.c_str(), 1, 0, nullptr);
}

void LatencyProbe::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg,
                             const mosquitto_property*) {
  LatencyProbe* p = static_cast<LatencyProbe*>(self);
  const int64_t now = platform::MonotonicUs();
  siteproto::ZoneCount c;
  std::string why;
  if (!siteproto::DecodeZoneCount(static_cast<const char*>(msg->payload),
                                  static_cast<size_t>(msg->payloadlen), &c, &why) ||
      c.zone != p->zone_) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(p->mu_);
    p->free_ = c.free;
    p->at_us_ = now;
  }
  p->cv_.notify_all();
}

int64_t LatencyProbe::WaitFree(int64_t free, int64_t since_us, int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  const bool got = cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    return at_us_ >= since_us && free_ >= 0 && (free < 0 || free_ == free);
  });
  return got ? at_us_ : -1;
}

int64_t LatencyProbe::free() const {
  std::lock_guard<std::mutex> lock(mu_);
  return free_;
}

}  // namespace siteload
