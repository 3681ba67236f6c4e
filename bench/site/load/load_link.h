// One MQTT v5 connection of the load generator that publishes for many
// virtual cameras: a persistent session (clean start off, a session expiry
// interval), the acknowledgement topic of each of its cameras subscribed
// QoS 1, batches published QoS 1, and everything unacknowledged published
// again after every reconnect. Single-threaded: the generator's loop waits on
// fd() and calls the On* functions; libmosquitto's callbacks run inside them.
#ifndef BENCH_SITE_LOAD_LOAD_LINK_H_
#define BENCH_SITE_LOAD_LOAD_LINK_H_

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "load_camera.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace siteload {

// What every link adds up during a run.
struct LoadStats {
  uint64_t made = 0;
  uint64_t published = 0;  // events in published batches, resends included
  uint64_t batches = 0;
  uint64_t acked = 0;  // events forgotten by an acknowledgement
  uint64_t acks = 0;   // acknowledgement messages
  uint64_t resend_requests = 0;
  uint64_t bad_acks = 0;
  uint64_t reconnects = 0;
  std::vector<int64_t> latencies_us;
};

class LoadLink {
 public:
  LoadLink(const std::string& client_id, std::vector<LoadCamera*> cameras, LoadStats* stats);
  ~LoadLink();
  LoadLink(const LoadLink&) = delete;
  LoadLink& operator=(const LoadLink&) = delete;

  // Makes the client and tries the first connection. False only when the
  // client cannot be made; an absent broker is tried again by Tick.
  bool Start(const std::string& host, int port);

  // The socket to wait on (-1 while down) and whether to wait for writing.
  int fd() const;
  bool WantWrite() const;
  // Socket readiness: reads everything that arrived, writes what is queued.
  void OnReadable();
  void OnWritable();
  // Keep-alive and reconnects (after 0.2 s, doubling to 5 s) at `now_ms`.
  void Tick(int64_t now_ms);
  // Publishes a batch for every camera of this link with events waiting.
  void PublishWaiting(int64_t now_us);
  // True between the broker's acceptance and the loss of the connection.
  bool connected() const { return connected_; }

 private:
  static void OnConnect(struct mosquitto* m, void* self, int rc, int flags,
                        const mosquitto_property* props);
  static void OnDisconnect(struct mosquitto* m, void* self, int rc,
                           const mosquitto_property* props);
  static void OnMessage(struct mosquitto* m, void* self, const struct mosquitto_message* msg,
                        const mosquitto_property* props);
  void Connected();
  void Lost(int64_t now_ms);
  void TakeAck(const struct mosquitto_message* msg);

  std::string client_id_;
  std::vector<LoadCamera*> cameras_;
  std::unordered_map<std::string, LoadCamera*> by_id_;
  LoadStats* stats_;
  struct mosquitto* mosq_ = nullptr;
  mosquitto_property* connect_props_ = nullptr;
  std::string host_;
  int port_ = 0;
  bool socket_up_ = false;  // TCP connected, CONNECT sent
  bool connected_ = false;  // CONNACK accepted
  bool ever_connected_ = false;
  bool tried_ = false;  // the first connect was made (later ones reconnect)
  int64_t retry_at_ms_ = 0;
  int backoff_ms_ = 200;
};

}  // namespace siteload

#endif  // BENCH_SITE_LOAD_LOAD_LINK_H_
