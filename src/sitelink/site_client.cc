#include "site_client.h"

#include <errno.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "clock.h"
#include "kxlogging.h"
#include "site_protocol.h"

namespace sitelink {

namespace {

// Record bytes read per batch: its JSON stays well under the protocol's
// 64 KiB (an event's JSON is at most about 450 bytes, 64 of them ~29 KiB).
constexpr size_t kBatchRecordBytes = 48 * 1024;
// Packets read per readable wake, so one busy peer cannot hold the loop.
constexpr int kMaxReadsPerStep = 64;
constexpr int kMaxResendBackoff = 16;
constexpr uint32_t kMaxIncomingPacket = 4096;

void InitLibrary() {
  static const bool done = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)done;
}

}  // namespace

SiteClient::SiteClient(Outbox* outbox, const Options& options)
    : outbox_(outbox), options_(options), retry_ms_(options.first_retry_ms) {
  InitLibrary();
  resend_wait_ms_ = options_.resend_silence_ms;
  unheard_wait_ms_ = options_.first_retry_ms;
}

SiteClient::~SiteClient() { CloseLink(); }

void SiteClient::SetIdentity(const std::string& camera, const std::string& addr) {
  const bool first = camera_.empty();
  camera_ = camera;
  addr_ = addr;
  if (first && state_ == State::kWaiting) deadline_ms_ = now_ms_;
}

void SiteClient::SetSite(const std::string& host, int port, uint64_t now_ms) {
  now_ms_ = now_ms;
  if (host == host_ && port == port_ && (state_ != State::kIdle || host.empty())) return;
  CloseLink();
  host_ = host;
  port_ = port;
  retry_ms_ = options_.first_retry_ms;
  if (host_.empty()) {
    KX_LOG(KX_LOG_NOTICE) << "site: no address; events are kept, nothing is sent";
    return;
  }
  KX_LOG(KX_LOG_NOTICE) << "site: broker " << host_ << ":" << port_;
  state_ = State::kWaiting;
  deadline_ms_ = now_ms;
}

int SiteClient::Watch(short* events) const {
  *events = 0;
  if (state_ == State::kProbing) {
    *events = POLLOUT;
    return probe_fd_;
  }
  if ((state_ != State::kConnecting && state_ != State::kOnline) || !mosq_) return -1;
  *events = static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0));
  return mosquitto_socket(mosq_);
}

int64_t SiteClient::DueMs(uint64_t now_ms) const {
  switch (state_) {
    case State::kIdle:
      return -1;
    case State::kOnline:
      return 1000;  // keep-alive and the re-send of a silent site
    default:
      return deadline_ms_ > now_ms ? static_cast<int64_t>(deadline_ms_ - now_ms) : 0;
  }
}

void SiteClient::Step(short revents, uint64_t now_ms) {
  now_ms_ = now_ms;
  switch (state_) {
    case State::kIdle:
      return;
    case State::kWaiting:
      if (now_ms >= deadline_ms_) StartProbe(now_ms);
      return;
    case State::kProbing:
      if (revents != 0) {
        FinishProbe(now_ms);
      } else if (now_ms >= deadline_ms_) {
        Drop("no answer to the connection", now_ms);
      }
      return;
    case State::kConnecting:
    case State::kOnline:
      Service(revents, now_ms);
      if (state_ == State::kConnecting && now_ms >= deadline_ms_) Drop("no CONNACK", now_ms);
      if (state_ == State::kOnline) ResendIfSilent(now_ms);
      return;
  }
}

void SiteClient::StartProbe(uint64_t now_ms) {
  if (camera_.empty()) {
    deadline_ms_ = now_ms + 1000;  // waits for the camera id
    return;
  }
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* ai = nullptr;
  const std::string port = std::to_string(port_);
  const int gai = getaddrinfo(host_.c_str(), port.c_str(), &hints, &ai);
  if (gai != 0 || !ai) {
    KX_LOG(KX_LOG_ERROR) << "site: cannot resolve " << host_ << ": " << gai_strerror(gai);
    RetryLater(now_ms);
    return;
  }
  char numeric[NI_MAXHOST] = "";
  getnameinfo(ai->ai_addr, ai->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST);
  probe_address_ = numeric;
  probe_fd_ = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const bool started = probe_fd_ >= 0 && (connect(probe_fd_, ai->ai_addr, ai->ai_addrlen) == 0 ||
                                          errno == EINPROGRESS);
  freeaddrinfo(ai);
  if (!started) {
    KX_LOG(KX_LOG_ERROR) << "site: connect " << probe_address_ << ": " << strerror(errno);
    Drop("connect failed", now_ms);
    return;
  }
  state_ = State::kProbing;
  deadline_ms_ = now_ms + static_cast<uint64_t>(options_.connect_timeout_ms);
}

// The address answered: libmosquitto's own connect to it returns at once.
void SiteClient::FinishProbe(uint64_t now_ms) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(probe_fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  close(probe_fd_);
  probe_fd_ = -1;
  if (err != 0) {
    KX_LOG(KX_LOG_INFO) << "site: " << probe_address_ << ":" << port_ << ": " << strerror(err);
    Drop("broker not reachable", now_ms);
    return;
  }
  if (!ConnectMqtt(probe_address_)) {
    Drop("MQTT connect failed", now_ms);
    return;
  }
  state_ = State::kConnecting;
  deadline_ms_ = now_ms + static_cast<uint64_t>(options_.connect_timeout_ms);
}

bool SiteClient::MakeClient() {
  const std::string id = "sitelink-" + camera_;
  mosq_ = mosquitto_new(id.c_str(), false, this);
  if (!mosq_) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_v5_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, OnDisconnect);
  mosquitto_publish_v5_callback_set(mosq_, OnPublish);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  const std::string topic = siteproto::StatusTopic(camera_);
  const std::string will = siteproto::OfflineStatus();
  return mosquitto_will_set(mosq_, topic.c_str(), static_cast<int>(will.size()), will.data(), 1,
                            true) == MOSQ_ERR_SUCCESS;
}

bool SiteClient::ConnectMqtt(const std::string& address) {
  if (!MakeClient()) return false;
  mosquitto_property* props = nullptr;
  mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                               options_.session_expiry_s);
  // Acknowledgements are tiny: the broker drops anything larger for us
  // rather than making the camera hold it.
  mosquitto_property_add_int32(&props, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxIncomingPacket);
  const int rc = mosquitto_connect_bind_v5(mosq_, address.c_str(), port_, options_.keepalive_s,
                                           nullptr, props);
  mosquitto_property_free_all(&props);
  if (rc != MOSQ_ERR_SUCCESS) {
    KX_LOG(KX_LOG_ERROR) << "site: MQTT connect " << address << ": " << mosquitto_strerror(rc);
    return false;
  }
  return true;
}

void SiteClient::Service(short revents, uint64_t now_ms) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    for (int i = 0; i < kMaxReadsPerStep && mosq_ && !lost_; ++i) {
      if (mosquitto_loop_read(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
      int pending = 0;
      if (ioctl(mosquitto_socket(mosq_), FIONREAD, &pending) != 0 || pending <= 0) break;
    }
  }
  if (mosq_ && !lost_ && (revents & POLLOUT)) mosquitto_loop_write(mosq_, 1);
  if (mosq_ && !lost_) mosquitto_loop_misc(mosq_);
  if (lost_ || !mosq_ || mosquitto_socket(mosq_) < 0) Drop("connection lost", now_ms);
}

void SiteClient::OnConnect(struct mosquitto*, void* user, int rc, int, const mqtt5__property*) {
  SiteClient* self = static_cast<SiteClient*>(user);
  if (rc != 0) {
    KX_LOG(KX_LOG_ERROR) << "site: broker refused the connection: " << mosquitto_reason_string(rc);
    self->lost_ = true;
    return;
  }
  self->Online();
}

void SiteClient::Online() {
  KX_LOG(KX_LOG_NOTICE) << "site: online at " << host_ << ":" << port_ << ", " << outbox_->held()
                        << " events held";
  state_ = State::kOnline;
  retry_ms_ = options_.first_retry_ms;
  ++counters_.connects;
  PublishStatus();
  const std::string ack = siteproto::AckTopic(camera_);
  mosquitto_subscribe(mosq_, nullptr, ack.c_str(), 1);
  in_flight_.clear();
  send_next_ = outbox_->first_held();
  last_progress_ms_ = now_ms_;
  resend_wait_ms_ = options_.resend_silence_ms;
  unheard_at_ms_ = 0;
  unheard_wait_ms_ = options_.first_retry_ms;
  Kick();
}

void SiteClient::OnDisconnect(struct mosquitto*, void* user, int, const mqtt5__property*) {
  static_cast<SiteClient*>(user)->lost_ = true;
}

// A batch the broker had no subscriber for reached nobody (the site's
// service is not up yet): it goes again later, at a growing interval.
void SiteClient::OnPublish(struct mosquitto*, void* user, int mid, int rc, const mqtt5__property*) {
  SiteClient* self = static_cast<SiteClient*>(user);
  auto it = std::find(self->in_flight_.begin(), self->in_flight_.end(), mid);
  if (it == self->in_flight_.end()) return;  // the online status
  self->in_flight_.erase(it);
  if (rc == MQTT_RC_NO_MATCHING_SUBSCRIBERS && self->unheard_at_ms_ == 0) {
    self->unheard_at_ms_ = self->now_ms_ + static_cast<uint64_t>(self->unheard_wait_ms_);
    KX_LOG(KX_LOG_NOTICE) << "site: no subscriber for the events; sending again in "
                          << self->unheard_wait_ms_ << " ms";
    self->unheard_wait_ms_ = std::min(self->unheard_wait_ms_ * 2, self->options_.resend_silence_ms);
  }
  self->Kick();
}

void SiteClient::OnMessage(struct mosquitto*, void* user, const struct mosquitto_message* msg,
                           const mqtt5__property*) {
  SiteClient* self = static_cast<SiteClient*>(user);
  if (self->camera_.empty() || siteproto::AckTopic(self->camera_) != msg->topic) return;
  self->HandleAck(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
}

void SiteClient::HandleAck(const char* data, size_t len) {
  siteproto::Ack ack;
  std::string why;
  if (!siteproto::DecodeAck(data, len, &ack, &why)) {
    KX_LOG(KX_LOG_ERROR) << "site: acknowledgement of " << len << " bytes refused: " << why;
    return;
  }
  ++counters_.acks;
  if (outbox_->Acknowledge(ack.ack)) {
    last_progress_ms_ = now_ms_;
    resend_wait_ms_ = options_.resend_silence_ms;
    unheard_wait_ms_ = options_.first_retry_ms;
  }
  send_next_ = std::max(send_next_, outbox_->first_held());
  if (ack.resend_from != 0) {
    KX_LOG(KX_LOG_NOTICE) << "site: asked to send again from seq " << ack.resend_from;
    send_next_ = std::min(send_next_, std::max(ack.resend_from, outbox_->first_held()));
    last_progress_ms_ = now_ms_;
  }
  Kick();
}

void SiteClient::PublishStatus() {
  siteproto::CameraStatus status;
  status.online = true;
  status.addr = addr_;
  status.next_seq = outbox_->next_seq();
  status.held = outbox_->held();
  status.lost = outbox_->lost();
  status.time_ms = platform::WallMs();
  const std::string text = siteproto::EncodeStatus(status);
  const std::string topic = siteproto::StatusTopic(camera_);
  mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(), 1,
                    true);
}

void SiteClient::Kick() {
  while (state_ == State::kOnline && !lost_ &&
         in_flight_.size() < static_cast<size_t>(options_.max_batches_in_flight) && SendBatch()) {
  }
}

bool SiteClient::SendBatch() {
  siteproto::EventBatch batch;
  batch.events = outbox_->Read(send_next_, siteproto::kMaxBatchEvents, kBatchRecordBytes);
  if (batch.events.empty()) return false;
  batch.camera = camera_;
  batch.dropped_through = outbox_->dropped_through();
  const std::string text = siteproto::EncodeBatch(batch);
  const std::string topic = siteproto::EventTopic(camera_);
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(text.size()),
                                   text.data(), 1, false);
  if (rc != MOSQ_ERR_SUCCESS) {
    KX_LOG(KX_LOG_ERROR) << "site: publish: " << mosquitto_strerror(rc);
    return false;
  }
  in_flight_.push_back(mid);
  send_next_ = batch.events.back().seq + 1;
  ++counters_.batches;
  KX_LOG(KX_LOG_INFO) << "site: sent seq " << batch.events.front().seq << "-" << send_next_ - 1;
  return true;
}

// Everything held went out and the site said nothing for a while (it may
// have missed the batches): send it again, waiting longer each time.
void SiteClient::ResendIfSilent(uint64_t now_ms) {
  if (unheard_at_ms_ != 0 && now_ms >= unheard_at_ms_) {
    unheard_at_ms_ = 0;
    send_next_ = std::min(send_next_, outbox_->first_held());
    Kick();
    return;
  }
  if (outbox_->held() == 0 || send_next_ < outbox_->next_seq() || !in_flight_.empty()) return;
  if (now_ms - last_progress_ms_ < static_cast<uint64_t>(resend_wait_ms_)) return;
  KX_LOG(KX_LOG_NOTICE) << "site: no acknowledgement for " << resend_wait_ms_
                        << " ms; sending the held events again";
  send_next_ = outbox_->first_held();
  last_progress_ms_ = now_ms;
  resend_wait_ms_ = std::min(resend_wait_ms_ * 2, options_.resend_silence_ms * kMaxResendBackoff);
  Kick();
}

void SiteClient::Drop(const char* why, uint64_t now_ms) {
  if (state_ == State::kOnline) KX_LOG(KX_LOG_NOTICE) << "site: offline: " << why;
  CloseLink();
  RetryLater(now_ms);
}

// Without a DISCONNECT packet, so the broker publishes the will.
void SiteClient::CloseLink() {
  if (probe_fd_ >= 0) close(probe_fd_);
  probe_fd_ = -1;
  if (mosq_) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  in_flight_.clear();
  lost_ = false;
  state_ = State::kIdle;
}

void SiteClient::RetryLater(uint64_t now_ms) {
  state_ = State::kWaiting;
  deadline_ms_ = now_ms + static_cast<uint64_t>(retry_ms_);
  retry_ms_ = std::min(retry_ms_ * 2, options_.max_retry_ms);
}

}  // namespace sitelink
