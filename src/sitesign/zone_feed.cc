#include "zone_feed.h"

#include <errno.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "kxlogging.h"

namespace sitesign {

namespace {

constexpr int kKeepAliveS = 30;
constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 8000;
// The longest the thread stays in the client's loop before it looks at Stop.
constexpr int kLoopWaitMs = 1000;

}  // namespace

ZoneFeed::ZoneFeed(std::vector<std::string> topics) : topics_(std::move(topics)) {}

ZoneFeed::~ZoneFeed() {
  Stop();
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

bool ZoneFeed::Start(const std::string& host, int port) {
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    KX_LOG(KX_LOG_ERROR) << "pipe: " << strerror(errno);
    return false;
  }
  mosquitto_lib_init();
  mosq_ = mosquitto_new(nullptr, true, this);
  if (mosq_ == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "mosquitto_new: " << strerror(errno);
    return false;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_v5_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, OnDisconnect);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  host_ = host;
  port_ = port;
  thread_ = std::thread(&ZoneFeed::Run, this);
  return true;
}

void ZoneFeed::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  thread_.join();
  mosquitto_disconnect(mosq_);
}

bool ZoneFeed::Pause(int ms) {
  std::unique_lock<std::mutex> lock(stop_mu_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  return !stop_;
}

void ZoneFeed::Run() {
  int backoff_ms = kFirstRetryMs;
  bool reported = false;
  while (!stop_) {
    int rc = mosquitto_connect(mosq_, host_.c_str(), port_, kKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
      if (!reported) {
        KX_LOG(KX_LOG_NOTICE) << "site broker " << host_ << ":" << port_
                              << " not reached: " << mosquitto_strerror(rc) << "; trying again";
      }
      reported = true;
      if (!Pause(backoff_ms)) break;
      backoff_ms = std::min(backoff_ms * 2, kLastRetryMs);
      continue;
    }
    reported = false;
    backoff_ms = kFirstRetryMs;
    while (!stop_ && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(mosq_, kLoopWaitMs, 1);
  }
}

void ZoneFeed::Subscribe() {
  for (const std::string& t : topics_) {
    int rc = mosquitto_subscribe_v5(mosq_, nullptr, t.c_str(), 1, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      KX_LOG(KX_LOG_ERROR) << "subscribe " << t << ": " << mosquitto_strerror(rc);
    }
  }
}

void ZoneFeed::OnConnect(struct mosquitto*, void* self, int rc, int, const mosquitto_property*) {
  ZoneFeed* f = static_cast<ZoneFeed*>(self);
  if (rc != 0) {
    KX_LOG(KX_LOG_ERROR) << "site broker refused the connection: " << mosquitto_reason_string(rc);
    return;
  }
  KX_LOG(KX_LOG_NOTICE) << "site broker connected; subscribing " << f->topics_.size() << " zone(s)";
  f->Subscribe();
}

void ZoneFeed::OnDisconnect(struct mosquitto*, void*, int rc, const mosquitto_property*) {
  if (rc != 0) KX_LOG(KX_LOG_NOTICE) << "site broker connection lost; reconnecting";
}

void ZoneFeed::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg,
                         const mosquitto_property*) {
  ZoneFeed* f = static_cast<ZoneFeed*>(self);
  Message m;
  m.topic = msg->topic != nullptr ? msg->topic : "";
  if (msg->payload != nullptr && msg->payloadlen > 0) {
    m.payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
  }
  {
    std::lock_guard<std::mutex> lock(f->mu_);
    f->inbox_.push_back(std::move(m));
  }
  f->Wake();
}

void ZoneFeed::Wake() {
  const char b = 1;
  // A full pipe already wakes the reader.
  ssize_t n = write(pipe_[1], &b, 1);
  (void)n;
}

void ZoneFeed::Take(std::vector<Message>* out) {
  char buf[256];
  while (read(pipe_[0], buf, sizeof(buf)) > 0) {
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (Message& m : inbox_) out->push_back(std::move(m));
  inbox_.clear();
}

}  // namespace sitesign
