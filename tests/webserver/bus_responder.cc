#include "bus_responder.h"

#include <chrono>

namespace webtest {

BusResponder::~BusResponder() { Stop(); }

bool BusResponder::Start(const std::vector<std::string>& names) {
  if (DpClient_Init("127.0.0.1", 5291) != 1 || DpClient_Start(0) != 1) return false;
  handle_ = DpClient_CreatePollHandle(OnMessage, this, OnStatus, nullptr, nullptr);
  if (!handle_) return false;
  std::vector<const char*> table;
  for (const std::string& n : names) table.push_back(n.c_str());
  if (!table.empty() &&
      DpClient_HdlAddListenMessage(handle_, table.data(), static_cast<int>(table.size())) != 1) {
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] {
    while (running_) DpClient_PollDpMessage(handle_, 10);
  });
  return true;
}

void BusResponder::Stop() {
  if (!handle_) return;
  running_ = false;
  if (thread_.joinable()) thread_.join();
  DpClient_Stop();
  handle_ = nullptr;
}

void BusResponder::Answer(const std::string& name, const std::string& reply) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_[name] = reply;
}

void BusResponder::Silence(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.erase(name);
}

namespace {

void OnReply(DpPollHandle, const _TagDpMsg* msg, void* user) {
  auto* out = static_cast<std::optional<std::string>*>(user);
  if (msg->type != DP_MSG_KIND_FAILED) *out = std::string(msg->data, msg->data_size);
}

}  // namespace

std::optional<std::string> BusResponder::Request(const std::string& name, const std::string& data,
                                                 int timeout_ms) {
  std::optional<std::string> reply;
  DpClient_SendDpRequest(name.c_str(), 0, data.data(), static_cast<int>(data.size()), OnReply,
                         &reply, timeout_ms);
  return reply;
}

bool BusResponder::Send(const std::string& name, const std::string& data) {
  return DpClient_SendDpMessage(name.c_str(), 0, data.data(), static_cast<int>(data.size())) != 0;
}

std::optional<BusResponder::Message> BusResponder::Take(const std::string& name, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = received_.begin(); it != received_.end(); ++it) {
        if (it->name != name) continue;
        Message m = *it;
        received_.erase(it);
        return m;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

void BusResponder::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
}

void BusResponder::OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  BusResponder* self = static_cast<BusResponder*>(user);
  std::optional<std::string> reply;
  {
    std::lock_guard<std::mutex> lock(self->mu_);
    self->received_.push_back(Message{msg->name, std::string(msg->data, msg->data_size)});
    auto it = self->answers_.find(msg->name);
    if (msg->type == DP_MSG_KIND_REQUEST && it != self->answers_.end()) reply = it->second;
  }
  if (reply) {
    DpClient_SendDpReply(msg->name, 0, msg->id, reply->data(), static_cast<int>(reply->size()));
  }
}

void BusResponder::OnStatus(DpPollHandle handle, unsigned int status, void*) {
  if (status == DP_STATUS_DISCONNECTED) DpClient_HdlReConnect(handle);
}

}  // namespace webtest
