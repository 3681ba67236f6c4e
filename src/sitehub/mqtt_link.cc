#include "mqtt_link.h"

#include <unistd.h>

#include "kxlogging.h"
#include "site_protocol.h"

namespace sitehub {

MqttLink::MqttLink(std::string host, int port, std::string group, MessageQueue* queue,
                   HubStats* stats)
    : host_(std::move(host)), port_(port), group_(std::move(group)), queue_(queue), stats_(stats) {}

MqttLink::~MqttLink() { Stop(); }

bool MqttLink::Start(std::string* why) {
  mosquitto_lib_init();
  char host[64] = {0};
  gethostname(host, sizeof(host) - 1);
  // A client id of its own per instance: the group shares the events.
  std::string id = "sitehub-" + group_ + "-" + host + "-" + std::to_string(getpid());
  mosq_ = mosquitto_new(id.c_str(), true, this);
  if (!mosq_) return *why = "mosquitto_new failed", false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, OnDisconnect);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  mosquitto_reconnect_delay_set(mosq_, 1, 10, false);
  int rc = mosquitto_connect_bind_async(mosq_, host_.c_str(), port_, 30, nullptr);
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO)
    return *why = std::string("broker: ") + mosquitto_strerror(rc), false;
  rc = mosquitto_loop_start(mosq_);
  if (rc != MOSQ_ERR_SUCCESS) return *why = mosquitto_strerror(rc), false;
  return true;
}

void MqttLink::Stop() {
  if (!mosq_) return;
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, true);
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
}

bool MqttLink::Publish(const std::string& topic, const std::string& payload, bool retain) {
  int rc = mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, retain, nullptr);
  return rc == MOSQ_ERR_SUCCESS;
}

void MqttLink::OnConnect(mosquitto* m, void* self, int rc, int, const mosquitto_property*) {
  MqttLink* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    KX_LOG(KX_LOG_ERROR) << "broker refused the connection: " << mosquitto_reason_string(rc);
    return;
  }
  std::string events = siteproto::SharedEventFilter(link->group_);
  std::string statuses = siteproto::StatusFilter();
  mosquitto_subscribe_v5(m, nullptr, events.c_str(), 1, 0, nullptr);
  mosquitto_subscribe_v5(m, nullptr, statuses.c_str(), 1, 0, nullptr);
  link->connected_ = true;
  link->connected_event_ = true;
  link->queue_->Wake();
  KX_LOG(KX_LOG_NOTICE) << "connected to the broker " << link->host_ << ":" << link->port_;
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
  MqttLink* link = static_cast<MqttLink*>(self);
  link->connected_ = false;
  if (rc != 0) KX_LOG(KX_LOG_NOTICE) << "broker connection lost (" << rc << "), reconnecting";
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* msg,
                         const mosquitto_property*) {
  MqttLink* link = static_cast<MqttLink*>(self);
  InMessage m;
  m.topic = msg->topic ? msg->topic : "";
  if (msg->payloadlen > 0)
    m.payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
  if (!link->queue_->Push(std::move(m))) link->stats_->Count("queue_full");
}

}  // namespace sitehub
