// The test as the site: an MQTT v5 client of the site broker (libmosquitto
// with its own network thread) that subscribes every camera's events and
// statuses, records them, and publishes acknowledgements.
#ifndef TESTS_SITELINK_SITE_PEER_H_
#define TESTS_SITELINK_SITE_PEER_H_

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "site_protocol.h"

struct mosquitto;
struct mosquitto_message;

namespace sitetest {

class SitePeer {
 public:
  struct Status {
    siteproto::CameraStatus status;
    bool retained = false;
  };

  SitePeer() = default;
  ~SitePeer();
  SitePeer(const SitePeer&) = delete;
  SitePeer& operator=(const SitePeer&) = delete;

  // Connects to 127.0.0.1:port and waits until both subscriptions are
  // confirmed. Reconnects by itself (and subscribes again) after a loss.
  bool Connect(int port);
  void Disconnect();
  // Waits until the peer is subscribed again after a broker restart.
  bool WaitSubscribed(int timeout_ms);

  // Every batch received, in order of arrival.
  std::vector<siteproto::EventBatch> Batches() const;
  // Every event received, in order of arrival (re-sent ones again).
  std::vector<siteproto::SiteEvent> Events() const;
  // The first event received of each seq, by seq.
  std::map<uint64_t, siteproto::SiteEvent> BySeq() const;
  // Waits until every seq of [from, through] has arrived (since Clear).
  bool WaitSeqs(uint64_t from, uint64_t through, int timeout_ms);
  // The last status of `camera`.
  std::optional<Status> LastStatus(const std::string& camera) const;
  bool WaitStatus(const std::string& camera, bool online, int timeout_ms);
  // Messages refused by the protocol's decoders.
  int refused() const;
  void Clear();

  // Publishes an acknowledgement to `camera` (QoS 1) and waits for the
  // broker's PUBACK.
  bool Ack(const std::string& camera, uint64_t ack, uint64_t resend_from = 0);
  // Publishes any payload (QoS 1) and waits for the broker's PUBACK.
  bool Publish(const std::string& topic, const std::string& payload);

 private:
  static void OnConnect(struct mosquitto*, void* self, int rc);
  static void OnSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg);
  static void OnPublish(struct mosquitto*, void* self, int mid);
  bool WaitUntil(const std::function<bool()>& pred, int timeout_ms);

  struct mosquitto* mosq_ = nullptr;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int subscribed_ = 0;  // SUBACKs since the last connect
  std::vector<siteproto::EventBatch> batches_;
  std::map<std::string, Status> statuses_;
  std::set<int> published_;
  int refused_ = 0;
};

}  // namespace sitetest

#endif  // TESTS_SITELINK_SITE_PEER_H_
