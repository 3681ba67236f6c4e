// The camera's MQTT v5 client to the site broker, over libmosquitto, driven
// by the caller's loop (no thread of its own): Watch() says what to wait
// for, Step() does what became ready or due.
//
// Session: client id "sitelink-<cam>", clean start off with a session expiry
// (the broker keeps the subscription and queued acknowledgements while the
// camera is away), keep-alive, last will = the offline status, retained on
// the camera's status topic. At every connect: the online status (retained),
// the subscription of the camera's ack topic (QoS 1), and every held event
// sent again. Events go as batches (at most 64 events, QoS 1) with at most a
// few batches awaiting the broker's PUBACK; each stays in the outbox until an
// acknowledgement of the site covers it; "resend_from" sends again from
// there, and so does a long silence of the site while events are held. A
// batch the broker had no subscriber for goes again soon (the site's
// service may start after the camera connected).
//
// Connecting never blocks the loop on an unreachable host: a non-blocking
// probe connection to the resolved address comes first, then libmosquitto
// connects to that address (host names are resolved with getaddrinfo, which
// may wait for the resolver). A failure retries with a growing back-off.
#ifndef SITELINK_SITE_CLIENT_H_
#define SITELINK_SITE_CLIENT_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "outbox.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace sitelink {

class SiteClient {
 public:
  struct Options {
    int keepalive_s = 30;
    uint32_t session_expiry_s = 86400;
    int max_batches_in_flight = 4;
    int first_retry_ms = 500;
    int max_retry_ms = 30000;
    int connect_timeout_ms = 10000;
    // Held events sent but not acknowledged for this long are sent again.
    int resend_silence_ms = 30000;
  };
  struct Counters {
    uint64_t connects = 0;
    uint64_t batches = 0;
    uint64_t acks = 0;
  };

  SiteClient(Outbox* outbox, const Options& options);
  ~SiteClient();
  SiteClient(const SiteClient&) = delete;
  SiteClient& operator=(const SiteClient&) = delete;

  // The camera's id (a valid protocol id) and address, before any connect.
  void SetIdentity(const std::string& camera, const std::string& addr);
  // Where the site broker is; an empty host: none, so the link closes (the
  // broker then publishes the will) and nothing is sent. A change reconnects.
  void SetSite(const std::string& host, int port, uint64_t now_ms);
  // New events are in the outbox: sends what the window allows.
  void Kick();

  // The descriptor to wait on (-1: none) and its poll events.
  int Watch(short* events) const;
  // Milliseconds until Step must run even without traffic (-1: never).
  int64_t DueMs(uint64_t now_ms) const;
  // Does what `revents` (of Watch's descriptor; 0 when only time passed)
  // and the clock allow: connect steps, reading, writing, keep-alive,
  // retries and re-sends.
  void Step(short revents, uint64_t now_ms);

  bool online() const { return state_ == State::kOnline; }
  const Counters& counters() const { return counters_; }

 private:
  enum class State { kIdle, kWaiting, kProbing, kConnecting, kOnline };

  static void OnConnect(struct mosquitto*, void* self, int rc, int flags, const mqtt5__property*);
  static void OnDisconnect(struct mosquitto*, void* self, int rc, const mqtt5__property*);
  static void OnPublish(struct mosquitto*, void* self, int mid, int rc, const mqtt5__property*);
  static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg,
                        const mqtt5__property*);

  void StartProbe(uint64_t now_ms);
  void FinishProbe(uint64_t now_ms);
  bool ConnectMqtt(const std::string& address);
  bool MakeClient();
  void Online();
  void HandleAck(const char* data, size_t len);
  void PublishStatus();
  bool SendBatch();
  void ResendIfSilent(uint64_t now_ms);
  void Service(short revents, uint64_t now_ms);
  void Drop(const char* why, uint64_t now_ms);
  void CloseLink();
  void RetryLater(uint64_t now_ms);

  Outbox* outbox_;
  Options options_;
  std::string camera_;
  std::string addr_;
  std::string host_;
  int port_ = 0;

  State state_ = State::kIdle;
  struct mosquitto* mosq_ = nullptr;
  int probe_fd_ = -1;
  std::string probe_address_;  // numeric form of the probed address
  uint64_t deadline_ms_ = 0;   // of the wait, probe or connect
  int retry_ms_ = 0;
  bool lost_ = false;  // set by the disconnect callback

  uint64_t send_next_ = 0;         // the next seq to send
  std::vector<int> in_flight_;     // message ids awaiting PUBACK (a few)
  uint64_t last_progress_ms_ = 0;  // the last ack that moved, connect or re-send
  int resend_wait_ms_ = 0;
  uint64_t unheard_at_ms_ = 0;  // when batches nobody received go again; 0: none
  int unheard_wait_ms_ = 0;
  uint64_t now_ms_ = 0;
  Counters counters_;
};

}  // namespace sitelink

#endif  // SITELINK_SITE_CLIENT_H_
