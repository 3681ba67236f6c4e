#include "site_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace sitehubtest {

constexpr int kWaitMs = 30000;

bool SiteBroker::Start() {
  std::string conf = dir_ + "/site-mosquitto.conf";
  {
    std::ofstream out(conf);
    out << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
        << "log_dest file " << dir_ << "/mosquitto.log\n";
    if (geteuid() == 0) out << "user root\n";
  }
  if (!child_.Start({"mosquitto", "-c", conf}, dir_ + "/mosquitto.out")) return false;
  return testsupport::WaitFor(
      [this] { return testsupport::PortOpen(static_cast<unsigned short>(port_)); }, kWaitMs);
}

MqttPeer::MqttPeer() { mosquitto_lib_init(); }

MqttPeer::~MqttPeer() {
  if (!mosq_) return;
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, true);
  mosquitto_destroy(mosq_);
}

void MqttPeer::OnMessage(mosquitto*, void* self, const mosquitto_message* m,
                         const mosquitto_property*) {
  MqttPeer* p = static_cast<MqttPeer*>(self);
  std::lock_guard<std::mutex> lock(p->mu_);
  p->messages_.push_back(
      {m->topic,
       std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
       m->retain});
}

void MqttPeer::OnSubscribe(mosquitto*, void* self, int, int, const int*,
                           const mosquitto_property*) {
  MqttPeer* p = static_cast<MqttPeer*>(self);
  std::lock_guard<std::mutex> lock(p->mu_);
  ++p->subscribed_;
}

bool MqttPeer::Connect(const std::string& id, const std::vector<std::string>& filters, int port) {
  mosq_ = mosquitto_new(id.c_str(), true, this);
  if (!mosq_) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  mosquitto_subscribe_v5_callback_set(mosq_, OnSubscribe);
  if (mosquitto_connect_bind_v5(mosq_, "127.0.0.1", port, 30, nullptr, nullptr) !=
          MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS)
    return false;
  for (const std::string& f : filters)
    if (mosquitto_subscribe_v5(mosq_, nullptr, f.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS)
      return false;
  return testsupport::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        return subscribed_ == static_cast<int>(filters.size());
      },
      kWaitMs);
}

bool MqttPeer::Publish(const std::string& topic, const std::string& payload, bool retain) {
  return mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, retain, nullptr) == MOSQ_ERR_SUCCESS;
}

std::vector<Received> MqttPeer::Messages() {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

bool MqttPeer::WaitMessage(const std::string& topic,
                           const std::function<bool(const Received&)>& pred, Received* out) {
  return testsupport::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        for (const Received& r : messages_)
          if (r.topic == topic && pred(r)) {
            if (out) *out = r;
            return true;
          }
        return false;
      },
      kWaitMs);
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

int HttpGet(int port, const std::string& target, std::string* body) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return 0;
  }
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
    close(fd);
    return 0;
  }
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) all.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t sp = all.find(' '), head = all.find("\r\n\r\n");
  if (sp == std::string::npos || head == std::string::npos) return 0;
  *body = all.substr(head + 4);
  return std::atoi(all.c_str() + sp + 1);
}

}  // namespace sitehubtest
