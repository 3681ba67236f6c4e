// sitehub's MQTT v5 client (libmosquitto, its own network thread): subscribes
// the shared event subscription of its group and the cameras' statuses at
// QoS 1 on every connect, puts what arrives into the ingest queue, and
// publishes acknowledgements and zone counts. Reconnects by itself.
#ifndef SITEHUB_MQTT_LINK_H_
#define SITEHUB_MQTT_LINK_H_

#include <mosquitto.h>

#include <atomic>
#include <string>

#include "hub_stats.h"
#include "message_queue.h"
#include "publisher.h"

namespace sitehub {

class MqttLink : public Publisher {
 public:
  MqttLink(std::string host, int port, std::string group, MessageQueue* queue, HubStats* stats);
  ~MqttLink() override;
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Starts connecting (the first connection may come later). False with `why`.
  bool Start(std::string* why);
  // Disconnects and ends the network thread.
  void Stop();
  // Publishes at QoS 1; false when libmosquitto refuses it (counted by the caller).
  bool Publish(const std::string& topic, const std::string& payload, bool retain) override;
  // True once after every (re)connect; the caller publishes its state again.
  bool TakeConnected() { return connected_event_.exchange(false); }
  // True while connected to the broker.
  bool connected() const { return connected_.load(); }

 private:
  // libmosquitto's callbacks (its network thread): subscribe on connect,
  // note a disconnect, queue a message.
  static void OnConnect(mosquitto* m, void* self, int rc, int flags, const mosquitto_property* p);
  static void OnDisconnect(mosquitto* m, void* self, int rc, const mosquitto_property* p);
  static void OnMessage(mosquitto* m, void* self, const mosquitto_message* msg,
                        const mosquitto_property* p);

  std::string host_;
  int port_;
  std::string group_;
  MessageQueue* queue_;
  HubStats* stats_;
  mosquitto* mosq_ = nullptr;
  std::atomic<bool> connected_{false};
  std::atomic<bool> connected_event_{false};
};

}  // namespace sitehub

#endif  // SITEHUB_MQTT_LINK_H_
