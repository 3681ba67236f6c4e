#include "bus_client.h"

#include <errno.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <random>

#include "bus_names.h"
#include "clock.h"
#include "kxlogging.h"

namespace dpclient {
namespace {

constexpr int kKeepaliveS = 60;
// An attempt whose CONNACK and restored subscriptions do not arrive within
// this time is given up: a broker that accepts TCP but hangs must not hold
// the process.
constexpr int kLinkTimeoutMs = 2000;
constexpr int kRetryMs = 100;
constexpr int kAckTimeoutMs = 3000;
constexpr int kFlushTimeoutMs = 1000;
constexpr int kDefaultRequestTimeoutMs = 3000;
// The driver returns at least this often so keep-alive pings go out.
constexpr int kMaxWaitMs = 1000;
// A loop of the caller's looks again this soon while another thread drives
// the connection (and so may fill the inbox).
constexpr int kOtherDriverMs = 5;
constexpr int kMaxPacketsPerRound = 1024;
constexpr size_t kRouteCapacity = 65536;
constexpr uint64_t kRouteMaxAgeMs = 60000;

std::string MakeClientId() {
  std::random_device rd;
  char buf[48];
  snprintf(buf, sizeof buf, "dp-%d-%08x", static_cast<int>(getpid()), rd());
  return buf;
}

const char* ErrorText(int rc) {
  return rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc);
}

void EncodeCorrelation(uint32_t id, unsigned char out[4]) {
  out[0] = static_cast<unsigned char>(id >> 24);
  out[1] = static_cast<unsigned char>(id >> 16);
  out[2] = static_cast<unsigned char>(id >> 8);
  out[3] = static_cast<unsigned char>(id);
}

bool DecodeCorrelation(const void* data, uint16_t len, uint32_t* id) {
  if (!data || len != 4) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  *id = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return true;
}

bool ValidData(const char* data, int len) { return len >= 0 && (len == 0 || data); }

}  // namespace

BusClient::BusClient(const std::string& host, unsigned short port)
    : host_(host), port_(port), routes_(kRouteCapacity, kRouteMaxAgeMs) {}

BusClient::~BusClient() { Shutdown(); }

bool BusClient::Start(bool* usable) {
  *usable = false;
  static std::once_flag lib_once;
  std::call_once(lib_once, [] { mosquitto_lib_init(); });
  client_id_ = MakeClientId();
  reply_topic_ = ReplyTopic(client_id_);
  if (waker_.fd() < 0) return false;
  mosq_ = mosquitto_new(client_id_.c_str(), true, this);
  if (!mosq_) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: mosquitto_new failed: %s", strerror(errno));
    return false;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, OnDisconnect);
  mosquitto_subscribe_v5_callback_set(mosq_, OnSubscribe);
  mosquitto_message_v5_callback_set(mosq_, OnMessage);
  *usable = true;
  return Reconnect();
}

bool BusClient::Connected() {
  Lock lock(mu_);
  return link_ == Link::kUp;
}

PollHandle* BusClient::CreateHandle(DpMsgCallback msg_cb, void* user, DpStatusCallback status_cb) {
  auto handle = std::make_unique<PollHandle>();
  handle->msg_cb = msg_cb;
  handle->status_cb = status_cb;
  handle->user = user;
  Lock lock(mu_);
  handles_.push_back(std::move(handle));
  return handles_.back().get();
}

PollHandle* BusClient::FindHandle(const void* handle) {
  Lock lock(mu_);
  for (auto& h : handles_) {
    if (h.get() == handle) return h.get();
  }
  return nullptr;
}

// ---- waiting and driving the connection ----

template <typename Done>
bool BusClient::AwaitUntil(Lock& lock, Clock::time_point deadline, Done done) {
  for (;;) {
    if (done()) return true;
    bool late = Clock::now() >= deadline;
    if (!driving_) {
      DriveOnce(lock, deadline, nullptr);  // reads what is there even when late
      if (late) return done();
    } else {
      if (late) return false;
      cv_.wait_until(lock, deadline);
    }
  }
}

void BusClient::DriveOnce(Lock& lock, Clock::time_point deadline, std::vector<pollfd>* extra) {
  driving_ = true;
  MaintainLink();
  int fd = link_ != Link::kDown ? mosquitto_socket(mosq_) : -1;
  short events = POLLIN;
  if (fd >= 0 && mosquitto_want_write(mosq_)) events |= POLLOUT;
  int timeout = WaitMs(deadline);
  drive_fds_.assign({{waker_.fd(), POLLIN, 0}, {fd, events, 0}});
  if (extra) drive_fds_.insert(drive_fds_.end(), extra->begin(), extra->end());
  lock.unlock();
  int n = poll(drive_fds_.data(), drive_fds_.size(), timeout);  // fd -1 is skipped
  int err = errno;
  lock.lock();
  const pollfd* fds = drive_fds_.data();
  if (n < 0 && err != EINTR) KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: poll failed: %s", strerror(err));
  if (n > 0 && fds[0].revents) waker_.Drain();
  // The socket may have been replaced or closed while we waited without the lock.
  if (n > 0 && fd >= 0 && fds[1].revents && mosquitto_socket(mosq_) == fd) {
    if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) ReadAvailable(fd);
    if (mosquitto_socket(mosq_) == fd && mosquitto_want_write(mosq_)) {
      mosquitto_loop_write(mosq_, 1);
    }
  }
  if (extra) {
    for (size_t i = 0; i < extra->size(); ++i) (*extra)[i].revents = n > 0 ? fds[i + 2].revents : 0;
  }
  if (link_ != Link::kDown && mosquitto_socket(mosq_) < 0) LinkLost();
  driving_ = false;
  cv_.notify_all();
  // A poller waiting on its own descriptors meanwhile may drive now.
  for (auto& h : handles_) {
    if (h->parked) h->loop.Wake();
  }
}

// The wait of a poll: drives the connection when nobody else does, otherwise
// waits on the loop's own descriptors (its wake-up included, which the driver
// signals when it delivers to this handle or stops driving).
void BusClient::AwaitPoll(Lock& lock, PollHandle* handle, Clock::time_point deadline) {
  std::vector<pollfd>& fds = handle->wait_fds;
  for (;;) {
    if (HasWorkLocked(handle)) return;
    bool late = Clock::now() >= deadline;
    fds.clear();
    handle->loop.CollectWaitFds(&fds);
    if (!driving_) {
      DriveOnce(lock, deadline, &fds);  // reads what is there even when late
    } else {
      handle->parked = true;
      int timeout = WaitMs(deadline);
      lock.unlock();
      int n = poll(fds.data(), fds.size(), timeout);
      lock.lock();
      handle->parked = false;
      if (n <= 0) {
        for (pollfd& p : fds) p.revents = 0;
      }
    }
    if (handle->loop.NoteWaitResult(fds.data(), fds.size()) || late) return;
  }
}

int BusClient::WaitMs(Clock::time_point deadline) const {
  Clock::time_point now = Clock::now();
  Clock::time_point until = std::min(deadline, now + std::chrono::milliseconds(kMaxWaitMs));
  if (link_ == Link::kDown) {
    until = std::min(until, next_attempt_);
  } else if (link_ != Link::kUp) {
    until = std::min(until, attempt_start_ + std::chrono::milliseconds(kLinkTimeoutMs));
  }
  if (until <= now) return 0;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
  return static_cast<int>(std::min<int64_t>((us + 999) / 1000, INT_MAX));
}

// One mosquitto_loop_read handles one packet: keep reading while the socket
// holds more, so a burst is taken in one round.
// A round that stops at the cap leaves read_more_ set: an edge-triggered
// loop of the caller's would not report those bytes again.
void BusClient::ReadAvailable(int fd) {
  read_more_ = false;
  for (int i = 0; i < kMaxPacketsPerRound; ++i) {
    int rc = mosquitto_loop_read(mosq_, 1);
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) != fd) return;
    int avail = 0;
    if (ioctl(fd, FIONREAD, &avail) != 0 || avail <= 0) return;
  }
  read_more_ = true;
}

// Writes what libmosquitto has queued. When the socket is full, waits for it
// (driving) unless another thread drives, which is then woken to watch for
// writability; both bound the memory a fast sender can queue.
void BusClient::FlushOutput(Lock& lock) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFlushTimeoutMs);
  while (mosq_ && link_ != Link::kDown && mosquitto_want_write(mosq_)) {
    if (driving_) {
      Wake();
      return;
    }
    if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) {
      if (mosquitto_socket(mosq_) < 0) LinkLost();
      return;
    }
    if (!mosquitto_want_write(mosq_) || Clock::now() >= deadline) return;
    DriveOnce(lock, deadline, nullptr);
  }
}

void BusClient::TryFlushLocked() {
  if (!mosq_ || link_ == Link::kDown || !mosquitto_want_write(mosq_)) return;
  if (driving_) {
    Wake();  // the driver then watches for writability
    return;
  }
  if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) < 0) {
    LinkLost();
  }
}

void BusClient::Wake() { waker_.Wake(); }

// ---- connection state ----

void BusClient::MaintainLink() {
  Clock::time_point now = Clock::now();
  switch (link_) {
    case Link::kUp:
      mosquitto_loop_misc(mosq_);  // keep-alive; reports a dead link via OnDisconnect
      break;
    case Link::kConnecting:
    case Link::kRestoring:
      if (now - attempt_start_ >= std::chrono::milliseconds(kLinkTimeoutMs)) GiveUpAttempt();
      break;
    case Link::kDown:
      if (now >= next_attempt_) StartAttempt();
      break;
  }
}

void BusClient::StartAttempt() {
  attempt_start_ = Clock::now();
  ++socket_generation_;  // mosquitto_reconnect_async replaces the socket
  errno = 0;
  // Non-blocking: the CONNECT packet goes out when the socket becomes
  // writable, and a service that never answers costs at most kLinkTimeoutMs.
  int rc = connect_called_
               ? mosquitto_reconnect_async(mosq_)
               : mosquitto_connect_bind_async(mosq_, host_.c_str(), port_, kKeepaliveS, nullptr);
  if (rc != MOSQ_ERR_INVAL) connect_called_ = true;
  if (rc != MOSQ_ERR_SUCCESS) {
    if (!outage_logged_) {
      KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: connect to %s:%u failed: %s; retrying", host_.c_str(),
            port_, ErrorText(rc));
      outage_logged_ = true;
    }
    next_attempt_ = attempt_start_ + std::chrono::milliseconds(kRetryMs);
    return;
  }
  link_ = Link::kConnecting;
}

void BusClient::GiveUpAttempt() {
  KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: %s:%u did not answer within %d ms; attempt given up",
        host_.c_str(), port_, kLinkTimeoutMs);
  mosquitto_disconnect(mosq_);
  LinkLost();
}

// Called when the connection or an attempt ends. A lost connection is reported
// once; the requests waiting for replies fail now, since with a clean session
// no reply can reach them any more.
void BusClient::LinkLost() {
  bool was_up = link_ == Link::kUp;
  link_ = Link::kDown;
  ++socket_generation_;
  read_more_ = false;
  restore_mid_ = -1;
  next_attempt_ = Clock::now() + std::chrono::milliseconds(was_up ? 0 : kRetryMs);
  for (auto& ack : sub_acks_) {
    if (ack.second < 0) ack.second = 0;
  }
  for (auto& p : pending_) FinishLocked(p.first, p.second);
  if (was_up) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: connection to %s:%u lost", host_.c_str(), port_);
    PushStatus(DP_STATUS_DISCONNECTED);
  }
  cv_.notify_all();
}

std::vector<std::string> BusClient::AllTopics() const {
  std::vector<std::string> topics{reply_topic_};
  for (const std::string& name : names_) topics.push_back(MessageTopic(name));
  return topics;
}

bool BusClient::SubscribeTopics(const std::vector<std::string>& topics, int* mid) {
  std::vector<char*> list;
  for (const std::string& t : topics) list.push_back(const_cast<char*>(t.c_str()));
  int rc = mosquitto_subscribe_multiple(mosq_, mid, static_cast<int>(list.size()), list.data(), 0,
                                        0, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: subscribe failed: %s", ErrorText(rc));
    return false;
  }
  return true;
}

void BusClient::PushStatus(unsigned int status) {
  for (auto& h : handles_) {
    h->inbox.push_back(InboxItem{nullptr, status});
    if (h->parked) h->loop.Wake();
  }
}

// ---- libmosquitto callbacks: run inside mosquitto_* calls, with mu_ held ----

void BusClient::OnConnect(mosquitto*, void* obj, int rc, int, const mosquitto_property*) {
  BusClient* self = static_cast<BusClient*>(obj);
  if (rc != 0) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: %s:%u refused the connection: %s", self->host_.c_str(),
          self->port_, mosquitto_reason_string(rc));
    return;  // the service closes the connection; the attempt ends there
  }
  int mid = 0;
  if (!self->SubscribeTopics(self->AllTopics(), &mid)) return;
  self->restore_mid_ = mid;
  self->link_ = Link::kRestoring;
}

void BusClient::OnDisconnect(mosquitto*, void* obj, int, const mosquitto_property*) {
  static_cast<BusClient*>(obj)->LinkLost();
}

void BusClient::OnSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted,
                            const mosquitto_property*) {
  BusClient* self = static_cast<BusClient*>(obj);
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = ok && granted[i] < 0x80;
  if (mid == self->restore_mid_ && self->link_ == Link::kRestoring) {
    if (!ok) KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: the service refused a subscription");
    self->restore_mid_ = -1;
    self->link_ = Link::kUp;
    self->outage_logged_ = false;
    KxLog(KX_LOG_NOTICE, 0, __FILE__, __LINE__, "bus: connected to %s:%u as %s", self->host_.c_str(),
          self->port_, self->client_id_.c_str());
    if (self->ever_up_) self->PushStatus(DP_STATUS_CONNECTED);
    self->ever_up_ = true;
    return;
  }
  auto it = self->sub_acks_.find(mid);
  if (it != self->sub_acks_.end()) it->second = ok ? 1 : 0;
}

void BusClient::OnMessage(mosquitto*, void* obj, const mosquitto_message* m,
                          const mosquitto_property* props) {
  BusClient* self = static_cast<BusClient*>(obj);
  if (self->reply_topic_ == m->topic) {
    self->DeliverReply(m, props);
  } else {
    self->DeliverMessage(m, props);
  }
}

void BusClient::DeliverReply(const mosquitto_message* m, const mosquitto_property* props) {
  void* corr = nullptr;
  uint16_t corr_len = 0;
  mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &corr, &corr_len, false);
  uint32_t id = 0;
  bool known = DecodeCorrelation(corr, corr_len, &id);
  free(corr);
  auto it = known ? pending_.find(id) : pending_.end();
  if (it == pending_.end() || it->second->done) {
    KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "bus: late or unknown reply dropped");
    return;
  }
  Pending* p = it->second;
  p->reply = std::make_unique<DpMessage>(DP_MSG_KIND_REPLY, p->name, id, m->payload,
                                         static_cast<size_t>(m->payloadlen));
  FinishLocked(id, p);
}

void BusClient::DeliverMessage(const mosquitto_message* m, const mosquitto_property* props) {
  std::string name;
  if (!NameFromTopic(m->topic, &name)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: message on unexpected topic dropped");
    return;
  }
  uint8_t kind = DP_MSG_KIND_NORMAL;
  uint32_t id = 0;
  char* response_topic = nullptr;
  if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &response_topic, false)) {
    ReplyRoute route;
    route.topic = response_topic;
    free(response_topic);
    void* corr = nullptr;
    uint16_t corr_len = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &corr, &corr_len,
                                       false)) {
      route.has_correlation = true;
      if (corr) route.correlation.assign(static_cast<const char*>(corr), corr_len);
      free(corr);
    }
    kind = DP_MSG_KIND_REQUEST;
    id = routes_.Add(std::move(route), static_cast<uint64_t>(platform::MonotonicMs()));
  }
  for (auto& h : handles_) {
    if (!h->names.count(name)) continue;
    h->inbox.push_back(InboxItem{
        std::make_unique<DpMessage>(kind, name, id, m->payload, static_cast<size_t>(m->payloadlen)),
        0});
    if (h->parked) h->loop.Wake();
  }
}

// ---- operations ----

bool BusClient::Reconnect() {
  Lock lock(mu_);
  if (!mosq_) return false;
  if (link_ == Link::kUp) return true;
  if (link_ == Link::kDown) next_attempt_ = Clock::now();
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLinkTimeoutMs);
  return AwaitUntil(lock, deadline, [this] { return link_ == Link::kUp; });
}

bool BusClient::Listen(PollHandle* handle, const char** names, int count) {
  if (!names || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    if (!IsValidName(names[i])) {
      KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: listen: name %d is empty, too long or null", i);
      return false;
    }
  }
  Lock lock(mu_);
  std::vector<std::string> topics;
  for (int i = 0; i < count; ++i) {
    handle->names.insert(names[i]);
    names_.insert(names[i]);
    topics.push_back(MessageTopic(names[i]));
  }
  if (link_ != Link::kUp) {
    KxLog(KX_LOG_NOTICE, 0, __FILE__, __LINE__, "bus: not connected; names are listened to once connected");
    return false;
  }
  int mid = 0;
  if (!SubscribeTopics(topics, &mid)) return false;
  sub_acks_[mid] = -1;
  FlushOutput(lock);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
  AwaitUntil(lock, deadline, [this, mid] { return sub_acks_[mid] >= 0; });
  bool ok = sub_acks_[mid] == 1;
  sub_acks_.erase(mid);
  if (!ok) KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: listen not confirmed by the service");
  return ok;
}

int BusClient::Poll(PollHandle* handle, int ms) {
  kxconn::EVT_LOOP& loop = handle->loop;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  // Announced before the timers are read: a timer armed meanwhile by another
  // thread then wakes the wait.
  loop.SetWaitingUntil(kxconn::EVT_LOOP::NowMs() + static_cast<uint64_t>(ms > 0 ? ms : 0) + 1);
  int64_t timer_ms = loop.MsUntilNextDue();
  if (timer_ms >= 0) {
    deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(timer_ms));
  }
  size_t batch = 0;
  std::vector<Finished> finished;
  {
    Lock lock(mu_);
    if (!mosq_) {
      loop.SetWaitingUntil(0);
      return -1;
    }
    AwaitPoll(lock, handle, std::min(deadline, NextAsyncDeadlineLocked()));
    batch = handle->inbox.size();
    finished = TakeFinishedLocked();
  }
  loop.SetWaitingUntil(0);
  return RunCallbacks(handle, batch, &finished);
}

// ---- driven by a loop of the caller's ----

void BusClient::GetWatch(PollHandle* handle, DpWatch* watch) {
  Lock lock(mu_);
  watch->fd = -1;
  watch->want_write = 0;
  watch->generation = socket_generation_;
  watch->due_ms = kMaxWaitMs;
  if (!mosq_) return;
  if (link_ != Link::kDown && !driving_) watch->fd = mosquitto_socket(mosq_);
  if (watch->fd >= 0) watch->want_write = mosquitto_want_write(mosq_) ? 1 : 0;
  if (HasWorkLocked(handle) || read_more_) {
    watch->due_ms = 0;
    return;
  }
  int ms = WaitMs(NextAsyncDeadlineLocked());
  if (driving_) ms = std::min(ms, kOtherDriverMs);
  int64_t timer_ms = handle->loop.MsUntilNextDue();
  if (timer_ms >= 0 && timer_ms < ms) ms = static_cast<int>(timer_ms);
  watch->due_ms = ms;
}

int BusClient::Step(PollHandle* handle, int ready) {
  size_t batch = 0;
  std::vector<Finished> finished;
  {
    Lock lock(mu_);
    if (!mosq_) return -1;
    if (!driving_) StepIo(ready);  // otherwise the driving thread reads
    batch = handle->inbox.size();
    finished = TakeFinishedLocked();
  }
  return RunCallbacks(handle, batch, &finished);
}

void BusClient::StepIo(int ready) {
  driving_ = true;
  int fd = link_ != Link::kDown ? mosquitto_socket(mosq_) : -1;
  // Bytes a capped read left behind get no new edge: read them unasked.
  if (fd >= 0 && ((ready & DP_READY_READ) || read_more_)) ReadAvailable(fd);
  if (fd < 0) read_more_ = false;
  if (fd >= 0 && (ready & DP_READY_WRITE) && mosquitto_socket(mosq_) == fd &&
      mosquitto_want_write(mosq_)) {
    mosquitto_loop_write(mosq_, 1);
  }
  if (link_ != Link::kDown && mosquitto_socket(mosq_) < 0) LinkLost();
  MaintainLink();
  if (link_ != Link::kDown && mosquitto_socket(mosq_) < 0) LinkLost();
  driving_ = false;
  cv_.notify_all();
  for (auto& h : handles_) {
    if (h->parked) h->loop.Wake();
  }
}

bool BusClient::HasWorkLocked(const PollHandle* handle) const {
  return !handle->inbox.empty() || !async_done_.empty() ||
         (!async_deadlines_.empty() && async_deadlines_.begin()->first <= Clock::now());
}

int BusClient::RunCallbacks(PollHandle* handle, size_t batch, std::vector<Finished>* finished) {
  int ran = 0;
  for (size_t i = 0; i < batch; ++i) {
    InboxItem item;
    {
      Lock lock(mu_);
      if (handle->inbox.empty()) break;
      item = std::move(handle->inbox.front());
      handle->inbox.pop_front();
    }
    if (item.msg) {
      handle->msg_cb(handle, item.msg->get(), handle->user);
    } else if (handle->status_cb) {
      handle->status_cb(handle, item.status, handle->user);
    }
    ++ran;
  }
  for (Finished& f : *finished) {
    if (f.pending->cb) f.pending->cb(handle, f.msg->get(), f.pending->user);
    ++ran;
  }
  ran += handle->loop.RunReady();
  return ran + handle->loop.RunDue();
}

// ---- asynchronous requests ----

void BusClient::FinishLocked(uint32_t id, Pending* p) {
  if (p->done) return;
  p->done = true;
  if (p->async) async_done_.push_back(id);
}

BusClient::Clock::time_point BusClient::NextAsyncDeadlineLocked() const {
  return async_deadlines_.empty() ? Clock::time_point::max() : async_deadlines_.begin()->first;
}

std::vector<BusClient::Finished> BusClient::TakeFinishedLocked() {
  std::vector<uint32_t> ids;
  ids.swap(async_done_);
  Clock::time_point now = Clock::now();
  for (auto it = async_deadlines_.begin(); it != async_deadlines_.end() && it->first <= now; ++it) {
    auto a = async_.find(it->second);
    if (a != async_.end() && !a->second->done) {
      a->second->done = true;
      ids.push_back(it->second);
    }
  }
  std::vector<Finished> out;
  for (uint32_t id : ids) {
    auto a = async_.find(id);
    if (a == async_.end()) continue;
    Finished f;
    f.pending = std::move(a->second);
    async_.erase(a);
    pending_.erase(id);
    async_deadlines_.erase({f.pending->deadline, id});
    f.msg = std::move(f.pending->reply);
    if (!f.msg) {
      KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: request %s got no reply", f.pending->name.c_str());
      f.msg = std::make_unique<DpMessage>(DP_MSG_KIND_FAILED, f.pending->name, id, nullptr, 0);
    }
    out.push_back(std::move(f));
  }
  return out;
}

uint32_t BusClient::PublishRequestLocked(const char* name, const char* data, int len,
                                         Pending* pending) {
  uint32_t id = next_correlation_++;
  while (id == 0 || pending_.count(id)) id = next_correlation_++;
  unsigned char corr[4];
  EncodeCorrelation(id, corr);
  mosquitto_property* props = nullptr;
  mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, reply_topic_.c_str());
  mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, corr, sizeof corr);
  pending_[id] = pending;
  bool sent = props && PublishLocked(MessageTopic(name), data, len, props);
  mosquitto_property_free_all(&props);
  if (!sent) {
    pending_.erase(id);
    return 0;
  }
  return id;
}

uint32_t BusClient::RequestAsync(const char* name, const char* data, int len, DpMsgCallback cb,
                                 void* user, int timeout_ms) {
  if (!IsValidName(name) || !ValidData(data, len)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: request: invalid name or data");
    return 0;
  }
  if (timeout_ms <= 0) timeout_ms = kDefaultRequestTimeoutMs;
  auto pending = std::make_unique<Pending>();
  pending->name = name;
  pending->async = true;
  pending->cb = cb;
  pending->user = user;
  Lock lock(mu_);
  if (!mosq_ || link_ != Link::kUp) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: not connected; request %s not sent", name);
    return 0;
  }
  uint32_t id = PublishRequestLocked(name, data, len, pending.get());
  if (id == 0) return 0;
  pending->deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  async_deadlines_.emplace(pending->deadline, id);
  async_[id] = std::move(pending);
  TryFlushLocked();
  return id;
}

bool BusClient::PublishLocked(const std::string& topic, const char* data, int len,
                              const mosquitto_property* props) {
  int rc = mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), len, data, 0, false, props);
  if (rc != MOSQ_ERR_SUCCESS) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: publish on %s failed: %s", topic.c_str(), ErrorText(rc));
    Wake();  // let the driver notice a broken connection
    return false;
  }
  return true;
}

bool BusClient::Send(const char* name, const char* data, int len) {
  if (!IsValidName(name) || !ValidData(data, len)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: send: invalid name or data");
    return false;
  }
  std::string topic = MessageTopic(name);
  Lock lock(mu_);
  if (!mosq_ || link_ != Link::kUp) {
    KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "bus: not connected; %s not sent", name);
    return false;
  }
  if (!PublishLocked(topic, data, len, nullptr)) return false;
  FlushOutput(lock);
  return true;
}

int BusClient::Request(const char* name, const char* data, int len, DpMsgCallback cb, void* user,
                       int timeout_ms) {
  if (!IsValidName(name) || !ValidData(data, len)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: request: invalid name or data");
    return 0;
  }
  if (timeout_ms <= 0) timeout_ms = kDefaultRequestTimeoutMs;
  Pending pending;
  pending.name = name;
  Lock lock(mu_);
  if (!mosq_ || link_ != Link::kUp) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: not connected; request %s not sent", name);
    return 0;
  }
  uint32_t id = PublishRequestLocked(name, data, len, &pending);
  if (id == 0) return 0;
  FlushOutput(lock);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  AwaitUntil(lock, deadline, [&pending] { return pending.done; });
  pending_.erase(id);
  PollHandle* first = handles_.empty() ? nullptr : handles_.front().get();
  lock.unlock();
  std::unique_ptr<DpMessage> msg = std::move(pending.reply);
  if (!msg) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: request %s got no reply", name);
    msg = std::make_unique<DpMessage>(DP_MSG_KIND_FAILED, pending.name, id, nullptr, 0);
  }
  if (cb) cb(first, msg->get(), user);
  return 1;
}

bool BusClient::Reply(const char* name, uint32_t id, const char* data, int len) {
  if (!ValidData(data, len)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: reply: invalid data");
    return false;
  }
  const char* label = name ? name : "";
  Lock lock(mu_);
  ReplyRoute route;
  if (!routes_.Take(id, &route)) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: reply to %s: no open request %u", label, id);
    return false;
  }
  if (!mosq_ || link_ != Link::kUp) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "bus: not connected; reply to %s not sent", label);
    return false;
  }
  mosquitto_property* props = nullptr;
  if (route.has_correlation) {
    mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, route.correlation.data(),
                                  static_cast<uint16_t>(route.correlation.size()));
  }
  bool sent = PublishLocked(route.topic, data, len, props);
  mosquitto_property_free_all(&props);
  if (sent) FlushOutput(lock);
  return sent;
}

void BusClient::Shutdown() {
  Lock lock(mu_);
  if (!mosq_) return;
  while (driving_) {
    Wake();
    cv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  driving_ = true;
  if (link_ == Link::kUp) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFlushTimeoutMs);
    while (mosquitto_want_write(mosq_) && Clock::now() < deadline) {
      if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
      struct pollfd pfd = {mosquitto_socket(mosq_), POLLOUT, 0};
      if (pfd.fd < 0 || poll(&pfd, 1, 10) < 0) break;
    }
    link_ = Link::kDown;  // an orderly leave is not a lost connection
    mosquitto_disconnect(mosq_);
  }
  link_ = Link::kDown;
  for (auto& p : pending_) p.second->done = true;
  pending_.clear();
  async_.clear();  // their callbacks never run
  async_deadlines_.clear();
  async_done_.clear();
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  handles_.clear();
  driving_ = false;
  cv_.notify_all();
}

}  // namespace dpclient
