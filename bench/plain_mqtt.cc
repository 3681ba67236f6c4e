#include "plain_mqtt.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr int kLoopMs = 100;

struct Plain {
  mosquitto* m = nullptr;
  bool connected = false;
  int subscribed_mid = -1;
  bool subscribed = false;
  std::function<void(const mosquitto_message*, const mosquitto_property*)> on_message;

  ~Plain() {
    if (m) mosquitto_destroy(m);
  }
};

void OnConnect(mosquitto*, void* obj, int rc, int, const mosquitto_property*) {
  static_cast<Plain*>(obj)->connected = rc == 0;
}

void OnSubscribe(mosquitto*, void* obj, int mid, int, const int*, const mosquitto_property*) {
  Plain* p = static_cast<Plain*>(obj);
  if (mid == p->subscribed_mid) p->subscribed = true;
}

void OnMessage(mosquitto*, void* obj, const mosquitto_message* msg,
               const mosquitto_property* props) {
  Plain* p = static_cast<Plain*>(obj);
  if (p->on_message) p->on_message(msg, props);
}

// Connects and, when `topic` is not empty, subscribes; waits for both acks.
bool Open(Plain* p, const std::string& topic) {
  mosquitto_lib_init();
  std::string id = "plain-" + std::to_string(getpid()) + "-" + std::to_string(rand());
  p->m = mosquitto_new(id.c_str(), true, p);
  if (!p->m) return false;
  mosquitto_int_option(p->m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(p->m, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(p->m, OnConnect);
  mosquitto_subscribe_v5_callback_set(p->m, OnSubscribe);
  mosquitto_message_v5_callback_set(p->m, OnMessage);
  if (mosquitto_connect_bind_v5(p->m, "127.0.0.1", 5291, 60, nullptr, nullptr) != 0) return false;
  while (!p->connected) {
    if (mosquitto_loop(p->m, kLoopMs, 1) != MOSQ_ERR_SUCCESS) return false;
  }
  if (topic.empty()) return true;
  if (mosquitto_subscribe_v5(p->m, &p->subscribed_mid, topic.c_str(), 0, 0, nullptr) != 0) {
    return false;
  }
  while (!p->subscribed) {
    if (mosquitto_loop(p->m, kLoopMs, 1) != MOSQ_ERR_SUCCESS) return false;
  }
  return true;
}

// Publishes and waits until libmosquitto has written everything it queued.
void Flush(Plain* p) {
  while (mosquitto_want_write(p->m)) {
    if (mosquitto_loop(p->m, kLoopMs, 1) != MOSQ_ERR_SUCCESS) return;
  }
}

}  // namespace

int RunPlainResponder(const std::string& topic) {
  Plain p;
  p.on_message = [&p](const mosquitto_message* msg, const mosquitto_property* props) {
    char* response_topic = nullptr;
    if (!mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &response_topic, false)) {
      return;
    }
    void* corr = nullptr;
    uint16_t corr_len = 0;
    mosquitto_property* out = nullptr;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &corr, &corr_len,
                                       false)) {
      mosquitto_property_add_binary(&out, MQTT_PROP_CORRELATION_DATA, corr, corr_len);
    }
    mosquitto_publish_v5(p.m, nullptr, response_topic, msg->payloadlen, msg->payload, 0, false,
                         out);
    mosquitto_property_free_all(&out);
    free(corr);
    free(response_topic);
  };
  if (!Open(&p, topic)) return 1;
  fprintf(stderr, "plain: listening\n");
  mosquitto_loop_forever(p.m, -1, 1);
  return 0;
}

int RunPlainSender(const std::string& topic, int count, size_t size) {
  Plain p;
  if (!Open(&p, "")) return 1;
  std::string payload(size, 'p');
  for (int i = 0; i < count; ++i) {
    int rc = mosquitto_publish_v5(p.m, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), 0, false, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return 1;
    if (mosquitto_want_write(p.m)) mosquitto_loop_write(p.m, 1);
  }
  Flush(&p);
  mosquitto_disconnect(p.m);
  return 0;
}

std::vector<double> PlainRoundTrips(const std::string& topic, int count) {
  Plain p;
  std::string reply_topic = "plain/reply/" + std::to_string(getpid());
  uint32_t waiting = 0;
  bool answered = false;
  p.on_message = [&](const mosquitto_message*, const mosquitto_property* props) {
    void* corr = nullptr;
    uint16_t len = 0;
    mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &corr, &len, false);
    uint32_t id = 0;
    if (corr && len == sizeof id) memcpy(&id, corr, sizeof id);
    free(corr);
    if (id == waiting) answered = true;
  };
  std::vector<double> times;
  if (!Open(&p, reply_topic)) return times;
  const std::string data = "{\"type\" : \"get_parking_color_cfg\"}";
  for (uint32_t i = 1; i <= static_cast<uint32_t>(count); ++i) {
    mosquitto_property* props = nullptr;
    mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, reply_topic.c_str());
    mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, &i, sizeof i);
    waiting = i;
    answered = false;
    Clock::time_point start = Clock::now();
    mosquitto_publish_v5(p.m, nullptr, topic.c_str(), static_cast<int>(data.size()), data.data(), 0,
                         false, props);
    mosquitto_property_free_all(&props);
    while (!answered) {
      if (mosquitto_loop(p.m, kLoopMs, 1) != MOSQ_ERR_SUCCESS) return times;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
}

int PlainReceive(const std::string& topic, int count, const std::function<void()>& ready,
                 Clock::time_point* first, Clock::time_point* last) {
  Plain p;
  int seen = 0;
  p.on_message = [&](const mosquitto_message*, const mosquitto_property*) {
    *last = Clock::now();
    if (seen++ == 0) *first = *last;
  };
  if (!Open(&p, topic)) return 0;
  ready();
  // mosquitto_loop_forever's body, with a way out when messages were lost.
  Clock::time_point quiet_since = Clock::now();
  int before = 0;
  while (seen < count && Clock::now() - quiet_since < std::chrono::seconds(5)) {
    if (mosquitto_loop(p.m, kLoopMs, 1) != MOSQ_ERR_SUCCESS) break;
    if (seen != before) quiet_since = Clock::now();
    before = seen;
  }
  return seen;
}

}  // namespace bench
