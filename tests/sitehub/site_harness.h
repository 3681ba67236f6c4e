// Test support of the site service: a site broker (mosquitto on 127.0.0.1:1883
// in the test's network namespace), an MQTT v5 peer that plays a camera or a
// sign, and a plain HTTP GET.
#ifndef TESTS_SITEHUB_SITE_HARNESS_H_
#define TESTS_SITEHUB_SITE_HARNESS_H_

#include <mosquitto.h>

#include <mutex>
#include <string>
#include <vector>

#include "services.h"

namespace sitehubtest {

constexpr int kBrokerPort = 1883;

// mosquitto with a configuration of the test's own (anonymous, no persistence).
class SiteBroker {
 public:
  explicit SiteBroker(std::string dir, int port = kBrokerPort)
      : dir_(std::move(dir)), port_(port) {}
  bool Start();  // waits until the port accepts connections
  void Kill() { child_.Stop(9); }

 private:
  std::string dir_;
  int port_;
  testsupport::Child child_;
};

struct Received {
  std::string topic;
  std::string payload;
  bool retained = false;
};

// An MQTT v5 client with its own network thread; keeps every message received.
class MqttPeer {
 public:
  MqttPeer();
  ~MqttPeer();
  // Connects and subscribes `filters` at QoS 1; waits for the subscription.
  bool Connect(const std::string& id, const std::vector<std::string>& filters,
               int port = kBrokerPort);
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false);
  std::vector<Received> Messages();
  // Waits (generously) until a message on `topic` satisfies `pred`; returns it.
  bool WaitMessage(const std::string& topic, const std::function<bool(const Received&)>& pred,
                   Received* out = nullptr);

 private:
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* m,
                        const mosquitto_property*);
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*, const mosquitto_property*);
  mosquitto* mosq_ = nullptr;
  std::mutex mu_;
  std::vector<Received> messages_;
  int subscribed_ = 0;
};

// A TCP port free on 127.0.0.1 just now (for tests outside a network namespace).
int FreePort();

// GET http://127.0.0.1:port/target; the status (0: no answer) and body.
int HttpGet(int port, const std::string& target, std::string* body);

}  // namespace sitehubtest

#endif  // TESTS_SITEHUB_SITE_HARNESS_H_
