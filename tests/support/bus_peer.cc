#include "bus_peer.h"

#include <algorithm>
#include <chrono>

namespace testsupport {

namespace {

// Longest wait for one poll: a poll stuck in a reconnect lasts a few seconds.
constexpr std::chrono::seconds kPollWait(10);

}  // namespace

BusPeer::~BusPeer() { Leave(); }

bool BusPeer::Join(const std::vector<std::string>& names, Client client) {
  Leave();
  names_ = names;
  name_table_.clear();
  for (const std::string& n : names_) name_table_.push_back(n.c_str());
  bus_ = std::make_unique<platform::DpBus>(client == Client::kOwn
                                               ? platform::DpBus::ClientRole::kOwner
                                               : platform::DpBus::ClientRole::kGuest);
  if (!bus_->Join("127.0.0.1", 5291, name_table_.data(), static_cast<int>(name_table_.size()),
                  OnMessage, client == Client::kOwn ? OnStatus : nullptr, this)) {
    bus_.reset();
    return false;
  }
  // Without names there is nothing to confirm: being connected is enough.
  const bool joined = names_.empty() ? bus_->Reconnect() : bus_->Listening();
  running_ = true;
  thread_ = std::thread(&BusPeer::Run, this);
  return joined;
}

void BusPeer::Leave() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (bus_ != nullptr) bus_->Leave();
  bus_.reset();
}

void BusPeer::Run() {
  while (running_) {
    bus_->Poll(10);
    std::lock_guard<std::mutex> lock(mu_);
    ++polls_;
    cv_.notify_all();
  }
}

void BusPeer::OnMessage(const _TagDpMsg* msg, void* user) {
  BusPeer* self = static_cast<BusPeer*>(user);
  const Message m{msg->name, msg->type, msg->id, std::string(msg->data, msg->data_size)};
  std::optional<std::string> reply;
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(self->mu_);
    self->received_.push_back(m);  // recorded before the requester can learn of it
    self->cv_.notify_all();
    if (m.kind != DP_MSG_KIND_REQUEST) return;
    auto it = self->answers_.find(m.name);
    if (it != self->answers_.end()) {
      reply = it->second;
    } else {
      responder = self->responder_;
    }
  }
  std::string answer;
  if (!reply && responder && responder(m, &answer)) reply = std::move(answer);
  if (reply) self->bus_->Reply(*msg, reply->data(), reply->size());
}

void BusPeer::OnStatus(unsigned int status, void* user) {
  if (status == DP_STATUS_DISCONNECTED) static_cast<BusPeer*>(user)->bus_->Reconnect();
}

void BusPeer::Answer(const std::string& name, const std::string& reply) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_[name] = reply;
}

void BusPeer::Silence(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.erase(name);
}

void BusPeer::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mu_);
  responder_ = std::move(responder);
}

bool BusPeer::ReplyTo(uint32_t id, const std::string& data) {
  return bus_ != nullptr && bus_->ReplyTo("late reply", id, data.data(), data.size());
}

BusPeer::Reply BusPeer::Request(const std::string& name, const std::string& data, int timeout_ms) {
  Reply reply;
  reply.ok = bus_ != nullptr &&
             bus_->Request(name.c_str(), data.data(), data.size(), timeout_ms, &reply.data) ==
                 platform::Bus::RequestResult::kReplied;
  return reply;
}

Json::Value BusPeer::Command(const std::string& type, const Json::Value& body,
                             const std::string& name) {
  Reply r = Request(name, RequestText(type, body));
  return r.ok ? ParseJsonText(r.data) : Json::Value();
}

bool BusPeer::Send(const std::string& name, const std::string& data) {
  return bus_ != nullptr && bus_->Send(name.c_str(), data.data(), data.size());
}

std::optional<BusPeer::Message> BusPeer::Take(const std::string& name, int timeout_ms,
                                              const std::string& contains) {
  std::unique_lock<std::mutex> lock(mu_);
  auto match = [&] {
    return std::find_if(received_.begin(), received_.end(), [&](const Message& m) {
      return m.name == name && (contains.empty() || m.data.find(contains) != std::string::npos);
    });
  };
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return match() != received_.end(); })) {
    return std::nullopt;
  }
  auto it = match();
  Message m = std::move(*it);
  received_.erase(it);
  return m;
}

bool BusPeer::WaitMessage(const std::string& name, int timeout_ms, std::string* data,
                          const std::string& contains) {
  std::optional<Message> m = Take(name, timeout_ms, contains);
  if (m && data != nullptr) *data = std::move(m->data);
  return m.has_value();
}

std::vector<BusPeer::Message> BusPeer::TakeAll(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Message> taken, kept;
  for (Message& m : received_) (m.name == name ? taken : kept).push_back(std::move(m));
  received_.swap(kept);
  return taken;
}

std::vector<BusPeer::Message> BusPeer::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void BusPeer::Poll(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  AwaitPoll();
}

void BusPeer::AwaitPoll() {
  std::unique_lock<std::mutex> lock(mu_);
  // The poll under way may have started before the call: wait for the next.
  const uint64_t target = polls_ + 2;
  cv_.wait_for(lock, kPollWait, [&] { return !running_ || polls_ >= target; });
}

void BusPeer::Drain(int ms) {
  Poll(ms);
  Clear();
}

void BusPeer::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Json::Value ParseJsonText(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  if (!reader.parse(text, v, false)) return Json::Value();
  return v;
}

std::string RequestText(const std::string& type, const Json::Value& body) {
  Json::Value req;
  req["type"] = type;
  if (!body.isNull()) req["body"] = body;
  Json::StyledWriter writer;
  return writer.write(req);
}
#pragma GCC diagnostic pop

}  // namespace testsupport
